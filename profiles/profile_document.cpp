#include "profiles/profile_document.h"

#include <tinyxml.h>

#include <charconv>

#include "base/file_utils.h"
#include "base/windows1252.h"
#include "profiles/html_escape.h"
#include "profiles/profile_reader.h"
#include "profiles/xml_edit.h"

namespace morvane {

namespace {

// One step of a key path: "AlarmZone[2]" is the second AlarmZone.
struct KeyStep {
    std::string name;
    size_t occurrence = 0;  // 0-based
};

// Turns "AlarmZones/AlarmZone[2]/Min" into the steps AlarmZones 0, AlarmZone 1 and Min 0. Steps
// are appended, so callers pass an empty vector. On failure the vector may already hold the steps
// before the bad one.
bool SplitKey(std::string_view key, std::vector<KeyStep>& steps, std::string& error) {
    size_t start = 0;
    // The comparison is <= so that an empty key or a trailing slash still yields one last, empty
    // part, which the name check below then refuses.
    while (start <= key.size()) {
        size_t slash = key.find('/', start);
        std::string_view part = key.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        KeyStep step;
        size_t bracket = part.find('[');
        step.name = std::string(part.substr(0, bracket));
        if (bracket != std::string_view::npos) {
            std::string_view number = part.substr(bracket + 1);
            size_t n = 0;
            auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
            // The number must stop exactly at the part's last character, and that must be ']', so
            // "[2]x" and "[2" are refused. A bare "Name[" fails in from_chars first, which keeps
            // the later tests from looking at an empty range.
            if (ec != std::errc() || end != number.data() + number.size() - 1 || *end != ']' ||
                n == 0) {
                error = "bad key '" + std::string(key) + "': [N] counts from 1";
                return false;
            }
            step.occurrence = n - 1;
        }
        // Names go into the file as tags without escaping, so characters that would break a tag
        // are refused here.
        if (step.name.empty() || step.name.find_first_of(" \t\r\n<>&\"'=") != std::string::npos) {
            error = "bad key '" + std::string(key) + "'";
            return false;
        }
        steps.push_back(std::move(step));
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return !steps.empty();
}

// Counts direct children only; elements of the same name deeper down do not count.
size_t CountNamed(std::string_view raw, ByteSpan parent, std::string_view name) {
    size_t count = 0;
    for (const ChildElement& child : ChildElements(raw, parent)) {
        count += child.name == name ? 1 : 0;
    }
    return count;
}

}  // namespace

std::unique_ptr<ProfileDocument> ProfileDocument::Load(const std::string& path,
                                                       std::string& reason) {
    std::vector<uint8_t> bytes;
    if (!ReadWholeRegularFile(path, kProfileFileMaxBytes, bytes, reason)) {
        reason = path + ": " + reason;
        return nullptr;
    }
    return FromText(std::string(bytes.begin(), bytes.end()), path, reason);
}

std::unique_ptr<ProfileDocument> ProfileDocument::FromText(std::string raw, std::string path,
                                                           std::string& reason) {
    std::unique_ptr<ProfileDocument> document(new ProfileDocument());
    document->path_ = std::move(path);
    document->raw_ = std::move(raw);
    // Taken before any edit, so Changed() starts out false and Save() has the bytes to compare the
    // file with.
    document->original_ = document->raw_;
    document->utf8_ = ProfileTextIsUtf8(document->raw_);
    if (!document->Locate(reason)) {
        return nullptr;
    }
    return document;
}

bool ProfileDocument::Locate(std::string& reason) {
    std::vector<std::optional<ByteSpan>> spans;
    ProfileList profiles = ReadProfileText(raw_, path_, std::nullopt, reason, &spans);
    if (profiles.empty()) {
        return false;
    }
    reason.clear();
    for (size_t i = 0; i < profiles.size(); ++i) {
        if (!spans[i]) {
            reason = path_ + ": profile " + std::to_string(i + 1) +
                     " cannot be located in the file's bytes; it is not edited";
            return false;
        }
        spans_.push_back(*spans[i]);
        names_.push_back(profiles[i]->name.bytes);
    }
    return true;
}

std::optional<size_t> ProfileDocument::Find(const std::string& name) const {
    for (size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<size_t> ProfileDocument::FindAsRead(const std::string& name,
                                                  std::optional<size_t> except) const {
    const std::string read = TextAsRead(name);
    for (size_t i = 0; i < names_.size(); ++i) {
        if (i != except && names_[i] == read) {
            return i;
        }
    }
    return std::nullopt;
}

std::string_view ProfileDocument::ElementBytes(size_t profile) const {
    return std::string_view(raw_).substr(spans_[profile].offset, spans_[profile].length);
}

// Splices in an edit that lies within the given profile's element. The profile's length changes by
// the difference and the profiles after it move by the same amount: replacing "0.0" with "32767"
// adds 2 to both. Spans below the profile that a caller worked out earlier may be stale afterwards
// and must be looked up again.
void ProfileDocument::Apply(size_t profile, const ByteEdit& edit) {
    // Signed, because an edit that shortens the text gives a negative difference.
    const auto delta =
        static_cast<ptrdiff_t>(edit.bytes.size()) - static_cast<ptrdiff_t>(edit.length);
    ApplyEdit(raw_, edit);
    spans_[profile].length =
        static_cast<size_t>(static_cast<ptrdiff_t>(spans_[profile].length) + delta);
    for (size_t i = profile + 1; i < spans_.size(); ++i) {
        spans_[i].offset = static_cast<size_t>(static_cast<ptrdiff_t>(spans_[i].offset) + delta);
    }
}

bool ProfileDocument::Encode(std::string_view text, std::string& out, std::string& error) const {
    // The profile's texts are Windows-1252 whatever the file's encoding: a
    // character outside it could be written but never programmed.
    bool complete = false;
    std::string converted = Utf8ToWindows1252(text, &complete);
    if (!complete) {
        error = "holds a character that Windows-1252 cannot hold";
        return false;
    }
    out = utf8_ ? std::string(text) : converted;
    return true;
}

bool ProfileDocument::SetValue(size_t profile, std::string_view key, std::string_view text,
                               std::string& error) {
    std::vector<KeyStep> steps;
    if (!SplitKey(key, steps, error)) {
        return false;
    }
    std::string encoded;
    if (!Encode(text, encoded, error)) {
        return false;
    }
    encoded = EscapeXmlText(encoded);
    ByteSpan parent = spans_[profile];
    for (size_t i = 0; i < steps.size(); ++i) {
        const KeyStep& step = steps[i];
        const bool leaf = i + 1 == steps.size();
        std::optional<ByteSpan> child = FindChildElement(raw_, parent, step.name, step.occurrence);
        if (!child) {
            if (step.occurrence != CountNamed(raw_, parent, step.name)) {
                error = "'" + std::string(key) + "': " + step.name + "[" +
                        std::to_string(step.occurrence + 1) + "] would leave a gap";
                return false;
            }
            const size_t parent_end = parent.offset + parent.length;
            const size_t before = raw_.size();
            Apply(profile, AppendChildElement(raw_, parent, step.name, leaf ? encoded : ""));
            // The parent grew by what was added; the new child is its last one.
            parent.length = parent_end - parent.offset + (raw_.size() - before);
            std::vector<ChildElement> children = ChildElements(raw_, parent);
            if (children.empty()) {
                error = "'" + std::string(key) + "' cannot be added";
                return false;
            }
            child = children.back().span;
            if (leaf) {
                break;
            }
        } else if (leaf) {
            if (!ChildElements(raw_, *child).empty()) {
                error = "'" + std::string(key) + "' holds other keys";
                return false;
            }
            Apply(profile, SetElementText(raw_, *child, step.name, encoded));
        }
        parent = *child;
    }
    if (key == "Name") {
        names_[profile] = TextAsRead(Utf8ToWindows1252(text));
    }
    return true;
}

// Narrows the span from the profile to the element, each step searching only inside the one
// before. The result holds until the next edit of raw_.
std::optional<ByteSpan> ProfileDocument::KeySpan(size_t profile, std::string_view key,
                                                 std::string& error) const {
    std::vector<KeyStep> steps;
    if (!SplitKey(key, steps, error)) {
        return std::nullopt;
    }
    std::optional<ByteSpan> span = spans_[profile];
    for (const KeyStep& step : steps) {
        span = FindChildElement(raw_, *span, step.name, step.occurrence);
        if (!span) {
            error = "'" + std::string(key) + "' is not in the profile";
            return std::nullopt;
        }
    }
    return span;
}

size_t ProfileDocument::CountKeys(size_t profile, std::string_view key) const {
    const size_t slash = key.rfind('/');
    std::string error;
    std::optional<ByteSpan> parent = spans_[profile];
    if (slash != std::string_view::npos) {
        parent = KeySpan(profile, key.substr(0, slash), error);
    }
    // Without a slash, npos + 1 wraps to 0 and the whole key is the name. The last part is
    // compared literally, so it must be given without "[N]".
    return parent ? CountNamed(raw_, *parent, key.substr(slash + 1)) : 0;
}

bool ProfileDocument::CopyKeyAfter(size_t profile, std::string_view key, std::string& error) {
    std::optional<ByteSpan> element = KeySpan(profile, key, error);
    if (!element) {
        return false;
    }
    const std::string copy = raw_.substr(element->offset, element->length);
    Apply(profile, InsertAfterElement(raw_, *element, copy));
    return true;
}

// The new element lands directly after the one at key, so repeated calls with the same key leave
// the last inserted one first.
bool ProfileDocument::InsertKeyAfter(size_t profile, std::string_view key, std::string_view name,
                                     std::string_view text, std::string& error) {
    std::vector<KeyStep> steps;
    std::string encoded;
    if (!SplitKey(name, steps, error) || steps.size() != 1 || !Encode(text, encoded, error)) {
        return false;
    }
    std::optional<ByteSpan> element = KeySpan(profile, key, error);
    if (!element) {
        return false;
    }
    const std::string tag(name);
    Apply(profile, InsertAfterElement(raw_, *element,
                                      "<" + tag + ">" + EscapeXmlText(encoded) + "</" + tag + ">"));
    return true;
}

// Later siblings of the same name move down one: once AlarmZone[2] is gone, the former
// AlarmZone[3] answers to [2].
bool ProfileDocument::RemoveKey(size_t profile, std::string_view key, std::string& error) {
    std::optional<ByteSpan> element = KeySpan(profile, key, error);
    if (!element) {
        return false;
    }
    Apply(profile, RemoveElement(raw_, *element));
    return true;
}

// Does not use Apply, which would count the inserted bytes as part of the source profile. The copy
// keeps the source's name, so Find() goes on returning the earlier of the two.
void ProfileDocument::CopyProfile(size_t profile) {
    const ByteSpan source = spans_[profile];
    const std::string copy(ElementBytes(profile));
    ByteEdit edit = InsertAfterElement(raw_, source, copy);
    // The copy sits at the end of the inserted bytes, behind any line break and indentation. With
    // an edit at 500 of 103 bytes and a copy of 100, it starts at 503.
    const size_t copy_offset = edit.offset + edit.bytes.size() - copy.size();
    // The copy belongs to no profile yet: shift the ones after the source.
    const size_t delta = edit.bytes.size();
    ApplyEdit(raw_, edit);
    // Shifting comes before the copy's span is inserted, because that span already holds its final
    // offset and must not be moved again.
    for (size_t i = profile + 1; i < spans_.size(); ++i) {
        spans_[i].offset += delta;
    }
    spans_.insert(spans_.begin() + static_cast<ptrdiff_t>(profile) + 1,
                  ByteSpan{copy_offset, copy.size()});
    names_.insert(names_.begin() + static_cast<ptrdiff_t>(profile) + 1, names_[profile]);
}

// The later profiles move up by the edit's length, which can exceed the element's own. Their
// indices drop by one, so indices held by a caller must be adjusted.
void ProfileDocument::RemoveProfile(size_t profile) {
    ByteEdit edit = RemoveElement(raw_, spans_[profile]);
    ApplyEdit(raw_, edit);
    for (size_t i = profile + 1; i < spans_.size(); ++i) {
        spans_[i].offset -= edit.length;
    }
    spans_.erase(spans_.begin() + static_cast<ptrdiff_t>(profile));
    names_.erase(names_.begin() + static_cast<ptrdiff_t>(profile));
}

std::string ProfileDocument::Standalone(size_t profile) const {
    // The UTF-8 byte order mark goes in front only when the file is UTF-8, as the profile's bytes
    // are inserted unconverted.
    std::string text = utf8_ ? "\xEF\xBB\xBF" : "";
    text += "<KLV20MorvaneProfile><Header/><Profiles>";
    text += ElementBytes(profile);
    text += "</Profiles></KLV20MorvaneProfile>";
    return text;
}

std::unique_ptr<Profile> ProfileDocument::ReadProfile(size_t profile, std::string& reason) const {
    ProfileList profiles = ReadProfileText(Standalone(profile), path_, std::nullopt, reason);
    // Standalone wraps a single element, so any other number of profiles means it did not read
    // back as one.
    if (profiles.size() != 1) {
        if (reason.empty()) {
            reason = path_ + ": the profile cannot be read back";
        }
        return nullptr;
    }
    return std::move(profiles.front());
}

// Parses the profile with TinyXML instead of searching the bytes, so entities such as &amp; come
// back as characters. A present but empty key gives an empty string, which callers can tell from
// an absent one.
std::optional<std::string> ProfileDocument::StoredText(size_t profile, std::string_view key) const {
    std::vector<KeyStep> steps;
    std::string error;
    if (!SplitKey(key, steps, error)) {
        return std::nullopt;
    }
    TiXmlDocument document;
    std::string text = Standalone(profile);
    document.Parse(text.c_str(), nullptr, utf8_ ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
    if (document.Error()) {
        return std::nullopt;
    }
    const TiXmlElement* element = document.RootElement();
    element = element ? element->FirstChildElement("Profiles") : nullptr;
    // The first element under Profiles is the profile itself, and the key's steps start below it.
    element = element ? element->FirstChildElement() : nullptr;
    for (const KeyStep& step : steps) {
        const TiXmlElement* found = element ? element->FirstChildElement(step.name) : nullptr;
        for (size_t n = 0; found != nullptr && n < step.occurrence; ++n) {
            found = found->NextSiblingElement(step.name);
        }
        element = found;
    }
    if (element == nullptr) {
        return std::nullopt;
    }
    std::string value = element->FirstChild() ? element->FirstChild()->ValueStr() : "";
    return utf8_ ? value : Windows1252ToUtf8(value);
}

SaveResult ProfileDocument::Save(const ProfileFileLock* held) {
    SaveResult result = SaveProfileFile(path_, original_, raw_, held);
    if (result.status == SaveStatus::kSaved) {
        original_ = raw_;
    }
    return result;
}

}  // namespace morvane
