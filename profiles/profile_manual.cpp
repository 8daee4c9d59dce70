#include "profiles/profile_manual.h"

#include <ostream>
#include <sstream>

#include "base/protocol_constants.h"
#include "profiles/profile.h"
#include "profiles/profile_fields.h"

namespace morvane {

namespace {

// Plain text as troff shows it: '-' is a hyphen only as "\-", a backslash
// is "\\", and a line may not start with a control character.
std::string Troff(const std::string& text) {
    std::string out = text.starts_with(".") || text.starts_with("'") ? "\\&" : "";
    for (char c : text) {
        if (c == '-') {
            out += "\\-";
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

// "(KLV21)", "(KLV20 and KLV21)" for the models every key of a group is for;
// nothing when the group has keys of every model.
std::string ModelsNote(int models) {
    if (models == kModelAll) {
        return "";
    }
    std::string names;
    for (int32_t type : {kLoggerTypeKlv20, kLoggerTypeKlv21, kLoggerTypeKlv23}) {
        if ((models & ModelMask(type)) == 0) {
            continue;
        }
        const std::string tag = LoggerModelTag(type);  // "(KLV21)"
        names += (names.empty() ? "" : " and ") + tag.substr(1, tag.size() - 2);
    }
    return " (" + names + ")";
}

}  // namespace

void WriteManualKeyEntries(std::ostream& out) {
    const std::vector<ProfileField>& fields = ProfileFields();
    for (size_t i = 0; i < fields.size();) {
        const FieldGroup group = fields[i].group;
        size_t end = i;
        int models = 0;
        for (; end < fields.size() && fields[end].group == group; ++end) {
            models |= fields[end].models;
        }
        out << ".SS " << FieldGroupTitle(group) << ModelsNote(models) << "\n";
        for (; i < end; ++i) {
            const ProfileField& field = fields[i];
            if (field.manual.empty()) {
                continue;  // the entry before covers it
            }
            const std::string name = ManualKeyName(field.key);
            const bool quoted = name.find('[') != std::string::npos;
            out << ".TP\n.B " << (quoted ? "\"" + name + "\"" : name) << "\n"
                << Troff(field.manual) << "\n";
        }
    }
}

bool InsertManualKeyEntries(const std::string& page, const std::string& marker, std::string& out) {
    std::istringstream lines(page);
    std::ostringstream result;
    bool found = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == marker) {
            WriteManualKeyEntries(result);
            found = true;
        } else {
            result << line << "\n";
        }
    }
    out = result.str();
    return found;
}

}  // namespace morvane
