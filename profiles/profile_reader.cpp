#include "profiles/profile_reader.h"

#include <tinyxml.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <optional>
#include <string_view>

#include "base/file_utils.h"
#include "base/windows1252.h"
#include "base/zone_lock.h"

#include "base/digest_hex.h"
#include "profiles/element_span.h"
#include "profiles/profile_fields.h"

namespace morvane {

namespace {

const char kRootName[] = "KLV20MorvaneProfile";

// The value of a key: the value of the key element's first child node. An
// absent key, or one without content, gives the empty text.
std::string Text(const TiXmlElement* parent, const char* key) {
    if (parent == nullptr) {
        return {};
    }
    const TiXmlElement* element = parent->FirstChildElement(key);
    if (element == nullptr || element->FirstChild() == nullptr) {
        return {};
    }
    // The whole value: a character reference such as &#0; stays in the text
    // (and is then a profile fault) instead of cutting it short.
    return element->FirstChild()->ValueStr();
}

// The element `path` names below `parent` ("Limits", "Cts"); `parent` itself
// for the empty path, nullptr when one of its elements is absent.
const TiXmlElement* Section(const TiXmlElement* parent, std::string_view path) {
    while (parent != nullptr && !path.empty()) {
        size_t slash = path.find('/');
        std::string name(path.substr(0, slash));
        parent = parent->FirstChildElement(name.c_str());
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return parent;
}

std::string_view ParentPath(std::string_view key) {
    size_t slash = key.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : key.substr(0, slash);
}

std::string Leaf(std::string_view key) {
    size_t slash = key.rfind('/');
    return std::string(slash == std::string_view::npos ? key : key.substr(slash + 1));
}

// The entries a numbered key belongs to: the element of a repeated entry
// ("AlarmZones/AlarmZone[#]") or the section of numbered keys ("Limits/#").
std::string EntriesOf(const std::string& key) {
    size_t hash = key.find('#');
    size_t close = key.find(']', hash);
    if (close != std::string::npos) {
        return key.substr(0, close + 1);
    }
    return std::string(ParentPath(key)) + "/#";
}

std::string WithNumber(std::string text, int n) {
    text.replace(text.find('#'), 1, std::to_string(n));
    return text;
}

// Reads the keys of one kind of entry. Repeated elements are read as many as
// there are; numbered keys up to the first gap in the first of them ("Min#"
// for the channels).
void ReadEntries(const TiXmlElement* e, const std::vector<const ProfileField*>& members,
                 Profile& p) {
    const std::string& first = members.front()->key;
    size_t open = first.find("[#]");
    if (open != std::string::npos) {
        const std::string element = Leaf(first.substr(0, open));
        const TiXmlElement* section = Section(e, ParentPath(first.substr(0, open)));
        if (section == nullptr) {
            return;
        }
        int n = 1;
        for (const TiXmlElement* entry = section->FirstChildElement(element.c_str());
             entry != nullptr; entry = entry->NextSiblingElement(element.c_str()), ++n) {
            for (const ProfileField* field : members) {
                field->read(p, Text(entry, Leaf(field->key).c_str()), n);
            }
        }
        return;
    }
    const TiXmlElement* section = Section(e, ParentPath(first));
    if (section == nullptr) {
        return;  // a missing required element: empty values, the profile is kept
    }
    for (int n = 0;; ++n) {
        if (section->FirstChildElement(WithNumber(Leaf(first), n).c_str()) == nullptr) {
            break;  // the list ends at the first gap
        }
        for (const ProfileField* field : members) {
            field->read(p, Text(section, WithNumber(Leaf(field->key), n).c_str()), n);
        }
    }
}

bool ReadFor(const ProfileField& field, int32_t logger_type) {
    return field.read_models == kReadForEveryType ||
           (field.read_models & ModelMask(logger_type)) != 0;
}

// Every key of the key table the profile's LoggerType has; keys read for
// every type first, as LoggerType itself is one of them.
std::unique_ptr<Profile> ReadProfile(const TiXmlElement* e) {
    auto profile = std::make_unique<Profile>();
    Profile& p = *profile;
    const std::vector<ProfileField>& fields = ProfileFields();
    for (bool every_type : {true, false}) {
        std::vector<std::string> entries_read;
        for (const ProfileField& field : fields) {
            if (field.read == nullptr || (field.read_models == kReadForEveryType) != every_type ||
                !ReadFor(field, p.logger_type)) {
                continue;
            }
            if (field.key.find('#') == std::string::npos) {
                field.read(p, Text(Section(e, ParentPath(field.key)), Leaf(field.key).c_str()), 0);
                continue;
            }
            const std::string entries = EntriesOf(field.key);
            if (std::find(entries_read.begin(), entries_read.end(), entries) !=
                entries_read.end()) {
                continue;
            }
            entries_read.push_back(entries);
            std::vector<const ProfileField*> members;
            for (const ProfileField& member : fields) {
                if (member.read != nullptr && member.key.find('#') != std::string::npos &&
                    EntriesOf(member.key) == entries) {
                    members.push_back(&member);
                }
            }
            ReadEntries(e, members, p);
        }
    }
    return profile;
}

// A second count as local calendar time, compared field by field from the
// year down (std::tm fields in that order). Negative counts have no calendar
// time: any comparison with one is false.
bool LocalTime(int64_t seconds, std::tm& out) {
    if (seconds < 0) {
        return false;
    }
    std::time_t t = static_cast<std::time_t>(seconds);
    std::lock_guard lock(CLibraryZoneMutex());
    return localtime_r(&t, &out) != nullptr;
}

bool CalendarEarlier(const std::tm& a, const std::tm& b) {
    const int left[] = {a.tm_year, a.tm_mon, a.tm_mday, a.tm_hour, a.tm_min, a.tm_sec};
    const int right[] = {b.tm_year, b.tm_mon, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec};
    for (int i = 0; i < 6; ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i];
        }
    }
    return false;
}

// Moves value forward by whole days while its local calendar time is earlier
// than that of reference. Days that are certainly still earlier (the local
// offset never changes by more than a day at once) are skipped in one step.
void MoveForwardByDays(int32_t& value, int64_t reference) {
    constexpr int64_t kDay = 86400;
    std::tm target{};
    std::tm current{};
    if (!LocalTime(reference, target) || !LocalTime(value, current)) {
        return;
    }
    int64_t v = value;
    int64_t skip = (reference - v) / kDay - 3;
    if (skip > 0) {
        v += skip * kDay;
    }
    while (v <= INT32_MAX - kDay && LocalTime(v, current) && CalendarEarlier(current, target)) {
        v += kDay;
    }
    value = static_cast<int32_t>(v);
}

void AdjustStartStop(Profile& p, std::time_t now) {
    const int64_t start = p.start;  // as the file gives it
    if (p.UsesStart()) {
        MoveForwardByDays(p.start, static_cast<int64_t>(now));
    }
    if (p.UsesStop()) {
        const int64_t window = static_cast<int64_t>(p.stop) - start;
        MoveForwardByDays(p.stop, p.start);
        // A Stop one day after Start in the file lands on the moved Start's
        // date, at the same time of day: the measurement would end as it
        // begins. The window the file gives is kept instead.
        if (window > 0 && p.stop <= p.start && p.start + window <= INT32_MAX) {
            p.stop = static_cast<int32_t>(p.start + window);
        }
    }
}

// Where the element's bytes stand in the file; nothing when they cannot be
// found.
std::optional<ByteSpan> ElementBytes(std::string_view raw, const LineStarts& lines,
                                     const TiXmlElement& e, bool utf8) {
    std::optional<size_t> start = OffsetOfRowColumn(raw, lines, e.Row(), e.Column(), utf8);
    if (!start) {
        return std::nullopt;
    }
    return ElementSpan(raw, *start, e.ValueStr());
}

// Deeper nesting is refused before the parser, which recurses once per level,
// can run out of stack. Real profiles nest five levels.
constexpr int kMaxNesting = 256;

bool StartsWith(const std::string& text, std::string_view prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether the XML declaration names UTF-8 as the encoding.
bool DeclaresUtf8(const std::string& text) {
    if (!StartsWith(text, "<?xml")) {
        return false;
    }
    size_t end = text.find("?>");
    std::string declaration = text.substr(0, end == std::string::npos ? 0 : end);
    for (char& c : declaration) {
        c = Lower(c);
    }
    size_t at = declaration.find("encoding");
    if (at == std::string::npos) {
        return false;
    }
    size_t quote = declaration.find_first_of("\"'", at);
    if (quote == std::string::npos) {
        return false;
    }
    size_t close = declaration.find(declaration[quote], quote + 1);
    std::string name =
        declaration.substr(quote + 1, close == std::string::npos ? 0 : close - quote - 1);
    return name == "utf-8" || name == "utf8";
}

// Refuses what the parser cannot read or must not see; sets `utf8` when the
// file is UTF-8 (a byte-order mark or the declaration says so). Carriage
// returns become line feeds, as the parser's own file loading does.
std::string CheckProfileText(std::string& text, bool& utf8) {
    if (StartsWith(text, "\xFF\xFE") || StartsWith(text, "\xFE\xFF")) {
        return "starts with a UTF-16 byte-order mark; save it as UTF-8 or Windows-1252";
    }
    utf8 = StartsWith(text, "\xEF\xBB\xBF") || DeclaresUtf8(text);
    std::string normalized;
    normalized.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            normalized += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else {
            normalized += text[i];
        }
    }
    text.swap(normalized);
    // Element nesting, counted the way the parser walks it: comments, CDATA,
    // declarations and quoted attribute values are skipped.
    int depth = 0;
    int line = 1;
    auto skip_to = [&](size_t& i, std::string_view end) {
        size_t found = text.find(end, i);
        size_t stop = found == std::string::npos ? text.size() : found + end.size();
        for (; i < stop; ++i) {
            line += text[i] == '\n' ? 1 : 0;
        }
        --i;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            continue;
        }
        if (c != '<') {
            continue;
        }
        if (text.compare(i, 4, "<!--") == 0) {
            skip_to(i, "-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            skip_to(i, "]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            skip_to(i, "?>");
        } else if (text.compare(i, 2, "<!") == 0) {
            skip_to(i, ">");
        } else if (text.compare(i, 2, "</") == 0) {
            depth = depth > 0 ? depth - 1 : 0;
            skip_to(i, ">");
        } else {
            char quote = 0;
            size_t j = i + 1;
            for (; j < text.size(); ++j) {
                line += text[j] == '\n' ? 1 : 0;
                if (quote != 0) {
                    quote = text[j] == quote ? 0 : quote;
                } else if (text[j] == '"' || text[j] == '\'') {
                    quote = text[j];
                } else if (text[j] == '>') {
                    break;
                }
            }
            bool empty_element = j < text.size() && j > i + 1 && text[j - 1] == '/';
            if (!empty_element && ++depth > kMaxNesting) {
                return "line " + std::to_string(line) + ": elements nested deeper than " +
                       std::to_string(kMaxNesting) + " levels";
            }
            i = j;
        }
    }
    return {};
}

// The path of an element below its profile element ("Limits/ChannelName0").
std::string FieldPath(const TiXmlNode* node, const TiXmlNode* profile) {
    std::vector<const std::string*> names;
    for (const TiXmlNode* n = node; n != nullptr && n != profile; n = n->Parent()) {
        names.push_back(&n->ValueStr());
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        path += path.empty() ? "" : "/";
        path += **it;
    }
    return path;
}

// A UTF-8 file's texts become Windows-1252, the code of the logger and the
// page. A text Windows-1252 cannot hold is noted with its field, under the
// profile element (the third level) it belongs to.
void ConvertNode(TiXmlNode* node, int level, const TiXmlElement* profile,
                 std::map<const TiXmlElement*, std::vector<std::string>>& unconvertible) {
    for (TiXmlNode* child = node->FirstChild(); child != nullptr; child = child->NextSibling()) {
        if (TiXmlText* text = child->ToText()) {
            bool complete = false;
            std::string converted = Utf8ToWindows1252(text->ValueStr(), &complete);
            if (!complete && profile != nullptr) {
                unconvertible[profile].push_back(FieldPath(node, profile));
            }
            text->SetValue(converted);
        } else if (TiXmlElement* element = child->ToElement()) {
            ConvertNode(element, level + 1, level + 1 == 3 ? element : profile, unconvertible);
        }
    }
}

void ConvertTexts(TiXmlDocument& document,
                  std::map<const TiXmlElement*, std::vector<std::string>>& unconvertible) {
    ConvertNode(&document, 0, nullptr, unconvertible);
}

}  // namespace

ProfileList LoadProfiles(const std::string& file_name) {
    std::string reason;
    return LoadProfiles(file_name, std::time(nullptr), reason);
}

ProfileList LoadProfiles(const std::string& file_name, std::time_t now) {
    std::string reason;
    return LoadProfiles(file_name, now, reason);
}

ProfileList LoadProfiles(const std::string& file_name, std::string& reason) {
    return LoadProfiles(file_name, std::time(nullptr), reason);
}

namespace {

// The folder a path names a file in, as an absolute path.
std::string FolderOf(const std::string& file_name) {
    size_t slash = file_name.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : file_name.substr(0, slash);
    if (slash == 0) {
        return "/";
    }
    if (!file_name.empty() && file_name[0] == '/') {
        return folder;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        return folder.empty() ? std::string("the current folder") : folder;
    }
    return folder.empty() ? std::string(cwd) : std::string(cwd) + "/" + folder;
}

}  // namespace

ProfileList LoadProfiles(const std::string& file_name, std::time_t now, std::string& reason) {
    reason.clear();
    std::vector<uint8_t> bytes;
    if (!ReadWholeRegularFile(file_name, kProfileFileMaxBytes, bytes, reason)) {
        bool missing = reason == "not found";
        reason = file_name + ": " + reason;
        if (missing) {
            // Which folder was searched: morvane reads config.xml from the folder it starts in.
            reason += " in " + FolderOf(file_name);
        }
        return {};
    }
    std::string raw(bytes.begin(), bytes.end());
    bytes.clear();
    bytes.shrink_to_fit();
    return ReadProfileText(raw, file_name, now, reason);
}

bool ProfileTextIsUtf8(std::string_view raw) {
    std::string head(raw.substr(0, std::min<size_t>(raw.size(), 512)));
    return StartsWith(head, "\xEF\xBB\xBF") || DeclaresUtf8(head);
}

ProfileList ReadProfileText(const std::string& raw, const std::string& file_name,
                            std::optional<std::time_t> now, std::string& reason,
                            std::vector<std::optional<ByteSpan>>* spans) {
    ProfileList profiles;
    reason.clear();
    if (spans != nullptr) {
        spans->clear();
    }
    std::string text = raw;
    bool utf8 = false;
    if (std::string error = CheckProfileText(text, utf8); !error.empty()) {
        reason = file_name + ": " + error;
        return profiles;
    }
    TiXmlDocument document;
    // Every byte (every character in UTF-8) but a line break counts one
    // column, so that an element's position leads back to its bytes.
    document.SetTabSize(1);
    // Legacy mode: bytes are taken as they stand, not decoded as UTF-8. A file
    // that says it is UTF-8 is parsed as such and its texts converted below.
    document.Parse(text.c_str(), nullptr, utf8 ? TIXML_ENCODING_UTF8 : TIXML_ENCODING_LEGACY);
    if (document.Error()) {
        // Row 0: the parser could not tell where (a file that ends too early).
        reason =
            file_name + ": " +
            (document.ErrorRow() > 0 ? "line " + std::to_string(document.ErrorRow()) + ", column " +
                                           std::to_string(document.ErrorCol()) + ": "
                                     : std::string()) +
            document.ErrorDesc();
        return profiles;
    }
    std::map<const TiXmlElement*, std::vector<std::string>> unconvertible;
    if (utf8) {
        ConvertTexts(document, unconvertible);
    }
    const TiXmlElement* root = document.FirstChildElement(kRootName);
    if (root == nullptr) {
        reason = file_name + ": no " + kRootName + " element";
        return profiles;
    }
    // The first child of the root is a header that is not read; the second
    // one holds the profiles, whatever its name.
    const TiXmlElement* header = root->FirstChildElement();
    const TiXmlElement* list = header ? header->NextSiblingElement() : nullptr;
    if (list == nullptr) {
        reason =
            file_name + ": no list of configurations (the second element in " + kRootName + ")";
        return profiles;
    }
    const LineStarts lines(raw);
    for (const TiXmlElement* e = list->FirstChildElement(); e != nullptr;
         e = e->NextSiblingElement()) {
        std::unique_ptr<Profile> profile = ReadProfile(e);
        profile->line = e->Row();
        std::optional<ByteSpan> span = ElementBytes(raw, lines, *e, utf8);
        if (span) {
            profile->element_sha256 =
                ElementFingerprint(std::string_view(raw).substr(span->offset, span->length));
        }
        if (spans != nullptr) {
            spans->push_back(span);
        }
        if (auto found = unconvertible.find(e); found != unconvertible.end()) {
            profile->unconvertible_fields = found->second;
        }
        if (now) {
            AdjustStartStop(*profile, *now);
        }
        profiles.push_back(std::move(profile));
    }
    if (profiles.empty()) {
        reason = file_name + ": the list of configurations is empty";
    }
    return profiles;
}

std::string TextAsRead(std::string_view text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        // The parser's white space: the C locale's isspace.
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            blank = !out.empty();
            continue;
        }
        if (blank) {
            out += ' ';
            blank = false;
        }
        out += c;
    }
    return out;
}

Profile* FindProfileByName(const ProfileList& profiles, const std::string& name) {
    for (const auto& profile : profiles) {
        if (profile->name.bytes == name) {
            return profile.get();
        }
    }
    return nullptr;
}

}  // namespace morvane
