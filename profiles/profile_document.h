#pragma once
// config.xml as bytes that the editor changes one profile at a time. Only the
// edited profile's element changes (or is added or removed); every other byte
// stays as it was, so untouched profiles keep their fingerprints, and a file
// saved without a change is the same file.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/element_span.h"
#include "profiles/profile.h"
#include "profiles/profile_file_save.h"
#include "profiles/xml_edit.h"

namespace morvane {

class ProfileDocument {
public:
    // Reads the file at `path`; nothing, with the reason, when it cannot be
    // read or holds no profile list whose elements can be located.
    static std::unique_ptr<ProfileDocument> Load(const std::string& path, std::string& reason);
    // The same from bytes in memory (the file at `path` is then expected to
    // hold them when saved).
    static std::unique_ptr<ProfileDocument> FromText(std::string raw, std::string path,
                                                     std::string& reason);

    const std::string& Text() const { return raw_; }
    const std::string& Path() const { return path_; }
    // The file is UTF-8 (else Windows-1252).
    bool Utf8() const { return utf8_; }
    bool Changed() const { return raw_ != original_; }
    // The bytes read (or last saved): what a save replaces.
    const std::string& Original() const { return original_; }
    size_t Count() const { return spans_.size(); }
    // The profiles' names as the reader gives them (Windows-1252).
    const std::string& Name(size_t profile) const { return names_[profile]; }
    // The index of the first profile named `name` (Windows-1252).
    std::optional<size_t> Find(const std::string& name) const;
    // The index of the first profile other than `except` whose name is
    // `name` as the reader reads it (blanks condensed).
    std::optional<size_t> FindAsRead(const std::string& name,
                                     std::optional<size_t> except = std::nullopt) const;
    // The element's bytes.
    std::string_view ElementBytes(size_t profile) const;

    // Sets the key below the profile element (`/` between nested keys,
    // "Name[2]" for the second of repeated keys) to `text` (UTF-8), written in
    // the file's encoding; a missing key is added after its siblings, a
    // missing repeated key only as the next one. False with the reason.
    bool SetValue(size_t profile, std::string_view key, std::string_view text, std::string& error);
    // The number of elements `key` names below the profile ("AlarmZones/AlarmZone":
    // the zones); 0 when its parent is absent.
    size_t CountKeys(size_t profile, std::string_view key) const;
    // Puts a copy of the element at `key` right after it, on a line of its own
    // with the same indentation. False with the reason.
    bool CopyKeyAfter(size_t profile, std::string_view key, std::string& error);
    // Puts `<name>text</name>` (text UTF-8) right after the element at `key`.
    bool InsertKeyAfter(size_t profile, std::string_view key, std::string_view name,
                        std::string_view text, std::string& error);
    // Removes the element at `key` with its line; false when it is absent.
    bool RemoveKey(size_t profile, std::string_view key, std::string& error);
    // Puts a copy of the profile right after it; its index is profile + 1.
    void CopyProfile(size_t profile);
    // Removes the profile's element with its line.
    void RemoveProfile(size_t profile);

    // The profile as the reader reads it from the current bytes, Start and
    // Stop as written; nothing, with the reason, when it cannot be read.
    std::unique_ptr<Profile> ReadProfile(size_t profile, std::string& reason) const;
    // The text under the key as the reader takes it (UTF-8); nothing when the
    // key is absent.
    std::optional<std::string> StoredText(size_t profile, std::string_view key) const;

    // Writes the current bytes over the file when it still holds the bytes
    // read; afterwards they are the bytes read. `held`: the lock on the file
    // the caller took before it was read (else the save takes it).
    SaveResult Save(const ProfileFileLock* held = nullptr);

private:
    ProfileDocument() = default;
    bool Locate(std::string& reason);
    // The element at `key` below the profile; nothing, with the reason, when absent.
    std::optional<ByteSpan> KeySpan(size_t profile, std::string_view key, std::string& error) const;
    void Apply(size_t profile, const ByteEdit& edit);
    // Windows-1252 texts are written as such, UTF-8 ones stay.
    bool Encode(std::string_view text, std::string& out, std::string& error) const;
    // A document of the profile's element alone, as the reader expects it.
    std::string Standalone(size_t profile) const;

    std::string path_;
    std::string original_;  // the bytes read (or last saved)
    std::string raw_;
    bool utf8_ = false;
    std::vector<ByteSpan> spans_;
    std::vector<std::string> names_;
};

}  // namespace morvane
