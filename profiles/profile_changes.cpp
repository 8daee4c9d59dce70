#include "profiles/profile_changes.h"

#include <tinyxml.h>

#include <map>
#include <set>

#include "base/digest_hex.h"
#include "base/windows1252.h"
#include "profiles/profile_document.h"
#include "profiles/profile_fields.h"

namespace morvane {

namespace {

// The names of the elements that repeat below their parent (the alarm zones,
// the simulation entries): their keys always carry the number, so that a
// second zone added does not rename the first one's keys.
const std::set<std::string>& RepeatedNames() {
    static const std::set<std::string> kNames = [] {
        std::set<std::string> found;
        for (const ProfileField& field : ProfileFields()) {
            size_t mark = field.key.find("[#]");
            if (mark == std::string::npos) {
                continue;
            }
            size_t slash = field.key.rfind('/', mark);
            found.insert(field.key.substr(slash == std::string::npos ? 0 : slash + 1,
                                          mark - (slash == std::string::npos ? 0 : slash + 1)));
        }
        return found;
    }();
    return kNames;
}

bool IsPasswordKey(const std::string& key) {
    for (const ProfileField& field : ProfileFields()) {
        if (field.kind == FieldKind::kPassword && field.key == key) {
            return true;
        }
    }
    return false;
}

using KeyValues = std::vector<std::pair<std::string, std::string>>;

void Flatten(const TiXmlElement& parent, const std::string& prefix, bool utf8, KeyValues& out) {
    std::map<std::string, int> seen;
    for (const TiXmlElement* child = parent.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        std::string name = child->ValueStr();
        int number = ++seen[name];
        std::string key = prefix + name;
        if (RepeatedNames().count(name) != 0 || number > 1) {
            key += "[" + std::to_string(number) + "]";
        }
        if (child->FirstChildElement() != nullptr) {
            Flatten(*child, key + "/", utf8, out);
            continue;
        }
        const char* text = child->GetText();
        std::string value = text != nullptr ? text : "";
        out.emplace_back(key, utf8 ? value : Windows1252ToUtf8(value));
    }
}

// The keys of a profile element and their texts; nothing for an empty or
// unreadable element.
KeyValues KeysOf(std::string_view element, bool utf8) {
    KeyValues values;
    if (element.empty()) {
        return values;
    }
    TiXmlDocument document;
    std::string text(element);
    document.Parse(text.c_str(), nullptr, utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
    if (!document.Error() && document.RootElement() != nullptr) {
        Flatten(*document.RootElement(), "", utf8, values);
    }
    return values;
}

// The first profile of each name.
std::map<std::string, size_t> ByName(const ProfileDocument& document) {
    std::map<std::string, size_t> names;
    for (size_t i = 0; i < document.Count(); ++i) {
        names.emplace(document.Name(i), i);
    }
    return names;
}

}  // namespace

std::string ProfileFingerprint(std::string_view element) {
    std::string one;
    one.reserve(element.size());
    for (size_t i = 0; i < element.size(); ++i) {
        if (element[i] == '\r') {
            one += '\n';
            if (i + 1 < element.size() && element[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        one += element[i];
    }
    return Sha256Hex(one);
}

std::string ElementAsUtf8(std::string_view element, bool utf8) {
    return utf8 ? std::string(element) : Windows1252ToUtf8(std::string(element));
}

std::vector<KeyChange> DiffProfileKeys(std::string_view old_element, bool old_utf8,
                                       std::string_view new_element, bool new_utf8) {
    KeyValues before = KeysOf(old_element, old_utf8);
    KeyValues after = KeysOf(new_element, new_utf8);
    std::map<std::string, std::string> old_values(before.begin(), before.end());
    std::set<std::string> in_after;
    std::vector<KeyChange> changes;
    auto add = [&changes](const std::string& key, std::string old_value, std::string new_value) {
        if (IsPasswordKey(key)) {
            old_value = old_value.empty() ? "" : kPasswordChangedText;
            new_value = new_value.empty() ? "" : kPasswordChangedText;
        }
        changes.push_back({key, std::move(old_value), std::move(new_value)});
    };
    for (const auto& [key, value] : after) {
        in_after.insert(key);
        auto old = old_values.find(key);
        if (old == old_values.end()) {
            add(key, "", value);
        } else if (old->second != value) {
            add(key, old->second, value);
        }
    }
    for (const auto& [key, value] : before) {
        if (in_after.count(key) == 0) {
            add(key, value, "");
        }
    }
    return changes;
}

const char* ProfileChangeKindText(ProfileChangeKind kind) {
    switch (kind) {
        case ProfileChangeKind::kNew:
            return "new";
        case ProfileChangeKind::kChanged:
            return "changed";
        case ProfileChangeKind::kRenamed:
            return "renamed";
        case ProfileChangeKind::kDeleted:
            return "deleted";
        case ProfileChangeKind::kOutside:
            return "changed outside Morvane";
    }
    return "changed";
}

std::optional<ProfileChangeKind> ProfileChangeKindFrom(std::string_view text) {
    for (ProfileChangeKind kind :
         {ProfileChangeKind::kNew, ProfileChangeKind::kChanged, ProfileChangeKind::kRenamed,
          ProfileChangeKind::kDeleted, ProfileChangeKind::kOutside}) {
        if (text == ProfileChangeKindText(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

bool DiffProfileFiles(const std::string& before, const std::string& after,
                      const std::vector<ProfileRename>& renames, std::vector<ProfileDelta>& deltas,
                      std::string& reason) {
    deltas.clear();
    std::unique_ptr<ProfileDocument> old_file = ProfileDocument::FromText(before, "", reason);
    std::unique_ptr<ProfileDocument> new_file =
        old_file ? ProfileDocument::FromText(after, "", reason) : nullptr;
    if (!new_file) {
        return false;
    }
    const std::map<std::string, size_t> old_names = ByName(*old_file);
    const std::map<std::string, size_t> new_names = ByName(*new_file);
    std::set<std::string> old_done;
    std::set<std::string> new_done;
    auto delta = [&](ProfileChangeKind kind, const std::string& name,
                     std::optional<size_t> old_index, std::optional<size_t> new_index) {
        ProfileDelta d;
        d.kind = kind;
        d.name = name;
        std::string_view old_bytes = old_index ? old_file->ElementBytes(*old_index) : "";
        std::string_view new_bytes = new_index ? new_file->ElementBytes(*new_index) : "";
        d.fingerprint_before = old_index ? ProfileFingerprint(old_bytes) : "";
        d.fingerprint_after = new_index ? ProfileFingerprint(new_bytes) : "";
        d.element_after = ElementAsUtf8(new_bytes, new_file->Utf8());
        d.keys = DiffProfileKeys(old_bytes, old_file->Utf8(), new_bytes, new_file->Utf8());
        return d;
    };
    for (const ProfileRename& rename : renames) {
        auto old = old_names.find(rename.old_name);
        auto fresh = new_names.find(rename.new_name);
        if (old == old_names.end() || fresh == new_names.end() ||
            new_names.count(rename.old_name) != 0) {
            continue;
        }
        ProfileDelta d =
            delta(ProfileChangeKind::kRenamed, rename.new_name, old->second, fresh->second);
        d.previous_name = rename.old_name;
        deltas.push_back(std::move(d));
        old_done.insert(rename.old_name);
        new_done.insert(rename.new_name);
    }
    for (size_t i = 0; i < new_file->Count(); ++i) {
        const std::string& name = new_file->Name(i);
        if (new_names.at(name) != i || new_done.count(name) != 0) {
            continue;
        }
        auto old = old_names.find(name);
        if (old == old_names.end()) {
            deltas.push_back(delta(ProfileChangeKind::kNew, name, std::nullopt, i));
        } else if (ProfileFingerprint(old_file->ElementBytes(old->second)) !=
                   ProfileFingerprint(new_file->ElementBytes(i))) {
            deltas.push_back(delta(ProfileChangeKind::kChanged, name, old->second, i));
        }
    }
    for (size_t i = 0; i < old_file->Count(); ++i) {
        const std::string& name = old_file->Name(i);
        if (old_names.at(name) == i && old_done.count(name) == 0 && new_names.count(name) == 0) {
            deltas.push_back(delta(ProfileChangeKind::kDeleted, name, i, std::nullopt));
        }
    }
    return true;
}

}  // namespace morvane
