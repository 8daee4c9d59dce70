#pragma once
// What changed between two versions of config.xml, profile by profile: the
// trail of profile changes is made of these. A profile's fingerprint is the
// SHA-256 of its element's bytes with every line ending made "\n", so that a
// file only converted between CRLF and LF keeps its fingerprints.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Lower-case hexadecimal SHA-256 of the element's bytes, line endings made one.
std::string ProfileFingerprint(std::string_view element);

// Texts of a password key stand in the trail as this, never as the digest.
inline constexpr const char* kPasswordChangedText = "changed";

struct KeyChange {
    std::string key;        // as --set names it ("Limits/Min0", "AlarmZones/AlarmZone[2]/Max")
    std::string old_value;  // UTF-8; empty when the key was absent
    std::string new_value;
};

// Every key (leaf element below the profile element) whose text differs
// between the two elements, in the order of the newer one, then those only
// the older one has. Either element may be empty (a new or a removed
// profile). A password key shows kPasswordChangedText on both sides. `*_utf8`:
// how each element is encoded (else Windows-1252); the values come out as UTF-8.
std::vector<KeyChange> DiffProfileKeys(std::string_view old_element, bool old_utf8,
                                       std::string_view new_element, bool new_utf8);

// The element's bytes as UTF-8 (as the trail keeps them).
std::string ElementAsUtf8(std::string_view element, bool utf8);

enum class ProfileChangeKind { kNew, kChanged, kRenamed, kDeleted, kOutside };

// The trail's text of a kind: "new", "changed", "renamed", "deleted",
// "changed outside Morvane".
const char* ProfileChangeKindText(ProfileChangeKind kind);
std::optional<ProfileChangeKind> ProfileChangeKindFrom(std::string_view text);

// One profile's change between two versions of the file.
struct ProfileDelta {
    ProfileChangeKind kind = ProfileChangeKind::kChanged;
    std::string name;                // Windows-1252, as the reader gives it; the newer name
    std::string previous_name;       // a rename's old name, else empty
    std::string fingerprint_before;  // empty for a new profile
    std::string fingerprint_after;   // empty for a deleted one
    std::string element_after;       // the element in the newer file, as UTF-8
    std::vector<KeyChange> keys;
};

// A profile of the older file that is the newer file's `new_name`.
struct ProfileRename {
    std::string old_name;
    std::string new_name;
};

// The profiles that differ between `before` and `after` (the bytes of
// config.xml), matched by name; `renames` tells which names were changed.
// False with the reason when either file cannot be read.
bool DiffProfileFiles(const std::string& before, const std::string& after,
                      const std::vector<ProfileRename>& renames, std::vector<ProfileDelta>& deltas,
                      std::string& reason);

}  // namespace morvane
