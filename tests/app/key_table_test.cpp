// The key table is the one description of the profile keys: every key of it
// reaches the reader, the summary, the window's form, --list-keys and the
// manual page. The walk goes through the table, so a key added to it is
// walked too.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/edit_profile_command.h"
#include "app/station/window_profile_editor.h"
#include "base/protocol_constants.h"
#include "base/string_table.h"
#include "profiles/profile.h"
#include "profiles/profile_entries.h"
#include "profiles/profile_fields.h"
#include "profiles/profile_manual.h"
#include "profiles/profile_reader.h"
#include "profiles/profile_summary.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::TempFolder;

// A profile element built from keys ("Limits/Min0", "AlarmZones/AlarmZone[1]/Min");
// a key without a value is an empty element.
class ProfileXml {
public:
    void Set(const std::string& key, std::optional<std::string> value) {
        Node* node = &root_;
        size_t start = 0;
        while (true) {
            size_t slash = key.find('/', start);
            std::string part =
                key.substr(start, slash == std::string::npos ? slash : slash - start);
            node = Child(*node, part);
            if (slash == std::string::npos) {
                break;
            }
            start = slash + 1;
        }
        node->value = std::move(value);
    }

    std::string File() const {
        return "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<KLV20MorvaneProfile>"
               "<Header/><Configurations><Configuration>" +
               Children(root_) + "</Configuration></Configurations></KLV20MorvaneProfile>\n";
    }

private:
    struct Node {
        std::string name;
        std::optional<std::string> value;
        std::vector<std::unique_ptr<Node>> children;
    };

    // The child a key part names; "AlarmZone[2]" is the second of that name.
    static Node* Child(Node& parent, const std::string& part) {
        std::string name = part;
        int wanted = 1;
        if (size_t open = part.find('['); open != std::string::npos) {
            name = part.substr(0, open);
            wanted = std::stoi(part.substr(open + 1));
        }
        int seen = 0;
        for (auto& child : parent.children) {
            if (child->name == name && ++seen == wanted) {
                return child.get();
            }
        }
        Node* added = nullptr;
        for (; seen < wanted; ++seen) {
            parent.children.push_back(std::make_unique<Node>());
            added = parent.children.back().get();
            added->name = name;
        }
        return added;
    }

    static std::string Children(const Node& node) {
        std::string xml;
        for (const auto& child : node.children) {
            std::string inner = child->value.value_or("") + Children(*child);
            xml += inner.empty() ? "<" + child->name + "/>"
                                 : "<" + child->name + ">" + inner + "</" + child->name + ">";
        }
        return xml;
    }

    Node root_;
};

// Profiles that show every row of the summary between them: a KLV21 and a
// KLV20 with a humidity probe, the internal channel, alarm zone, simulation
// entry and start-stop times; a KLV23 that mails its report and one that
// delivers it.
struct Base {
    const char* name;
    int32_t logger_type;
    std::vector<std::pair<std::string, std::string>> keys;
};

std::vector<Base> Bases() {
    const std::vector<std::pair<std::string, std::string>> common = {
        {"Name", "Walk"},
        {"StartMode", "3"},
        {"Start", "1700000000"},
        {"Stop", "1700086400"},
        {"TempUnit", "1"},
        {"Interval", "32783"},
        {"MaxMeasTimeEnabled", "1"},
        {"MaxMeasTime", "5"},
        {"MaxMeasTimeType", "3"},
        {"Limits/Min0", "1.0"},
        {"Limits/Max0", "9.0"},
        {"Limits/ChannelName0", "inside"},
        {"Limits/ScaleMin", "-5.0"},
        {"Limits/ScaleMax", "15.0"},
        {"Limits/ScaleMinHum", "10.0"},
        {"Limits/ScaleMaxHum", "90.0"},
    };
    auto with = [&common](std::vector<std::pair<std::string, std::string>> more) {
        more.insert(more.begin(), common.begin(), common.end());
        return more;
    };
    const std::vector<std::pair<std::string, std::string>> probe = {
        {"ExternalSensor", "1"}, {"SensorType", std::to_string(kSensorSkd40)},
        {"InternalSensor", "1"}, {"Limits/Min1", "20.0"},
        {"Limits/Max1", "80.0"}, {"Limits/Min2", "2.0"},
        {"Limits/Max2", "8.0"},
    };
    std::vector<std::pair<std::string, std::string>> klv21 = probe;
    klv21.insert(klv21.end(), {{"AlarmZoneChannel", "1"},
                               {"AlarmZones/AlarmZone[1]/Zone", "1"},
                               {"Cts/Active", "1"},
                               {"Cts/ProductString", "Walked product"},
                               {"Cts/SimulationEntry[1]/Display", "ab"}});
    return {
        {"KLV21", kLoggerTypeKlv21, with(klv21)},
        {"KLV20", kLoggerTypeKlv20, with(probe)},
        {"KLV23 mail", kLoggerTypeKlv23, with({{"FileTransfer/FileProcessing", "0"}})},
        {"KLV23 deliver", kLoggerTypeKlv23, with({{"FileTransfer/FileProcessing", "1"}})},
    };
}

// The key as the profile holds its first entry ('#' the entry's number).
std::string FirstKey(const ProfileField& field) {
    std::string key = field.key;
    if (size_t hash = key.find('#'); hash != std::string::npos) {
        key.replace(hash, 1, key.find('[') != std::string::npos ? "1" : "0");
    }
    return key;
}

// A value of the field's kind that differs from what an empty element gives.
std::string WalkValue(const ProfileField& field) {
    switch (field.kind) {
        case FieldKind::kText:
            return "Walked 7";
        case FieldKind::kFlag:
            return "1";
        case FieldKind::kChoice:
            return std::to_string(field.choices.back().code);
        case FieldKind::kInteger:
            return std::to_string(field.max);
        case FieldKind::kDecimal:
            return "12.5";
        case FieldKind::kDuration:
            return std::to_string((kDurationUnitMinutes << 14) | 15);
        case FieldKind::kSplitDuration:
            return "7";
        case FieldKind::kTime:
            return "1700000123";
        case FieldKind::kPassword:
            return "0123456789abcdef0123456789abcdef";
    }
    return {};
}

bool ReadFor(const ProfileField& field, int32_t logger_type) {
    return field.read_models == kReadForEveryType ||
           (field.read_models & ModelMask(logger_type)) != 0;
}

std::string Xml(const Base& base, const std::string& key, std::optional<std::string> value) {
    ProfileXml xml;
    xml.Set("LoggerType", std::to_string(base.logger_type));
    for (const auto& [k, v] : base.keys) {
        xml.Set(k, v);
    }
    xml.Set(key, std::move(value));
    return xml.File();
}

Profile Read(const std::string& file) {
    std::string reason;
    ProfileList list = ReadProfileText(file, "config.xml", std::nullopt, reason);
    EXPECT_EQ(list.size(), 1u) << reason;
    return list.empty() ? Profile() : *list.front();
}

// A summary row as BuildProfileSummary writes it, striped or not.
bool SummaryShows(const std::string& summary, const std::string& label, const std::string& cell) {
    for (const char* stripe : {"", " class='column'"}) {
        const std::string td = std::string("<td width='50%'") + stripe + ">";
        std::string html = td;
        html += label;
        html += "</td>";
        html += td;
        html += cell;
        html += "</td></tr>";
        if (summary.find(html) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool RowApplies(const SummaryRow& row, const Profile& p) {
    return (row.models == 0 || (row.models & ModelMask(p.logger_type)) != 0) &&
           (row.shown == nullptr || row.shown(p)) && (row.entries == nullptr || row.entries(p) > 0);
}

bool IsUnitKey(const std::string& key) {
    const std::vector<ProfileField>& fields = ProfileFields();
    return std::any_of(fields.begin(), fields.end(),
                       [&key](const ProfileField& f) { return f.unit_key == key; });
}

TEST(KeyTable, EveryKeyReachesTheReaderTheSummaryTheFormTheKeyListAndTheManual) {
    std::ostringstream listed;
    RunProfileKeys(listed);
    std::ostringstream manual;
    WriteManualKeyEntries(manual);
    const std::vector<Base> bases = Bases();
    TempFolder dir;

    for (const ProfileField& field : ProfileFields()) {
        SCOPED_TRACE(field.key);
        const std::string key = FirstKey(field);
        const std::string value = WalkValue(field);
        ASSERT_NE(field.read, nullptr) << "the reader does not take the key";
        const Base* home = nullptr;
        for (const Base& base : bases) {
            if ((field.models & ModelMask(base.logger_type)) != 0 &&
                ReadFor(field, base.logger_type)) {
                home = &base;
                break;
            }
        }
        ASSERT_NE(home, nullptr) << "no profile of a model the key is for";

        // The reader: the key's text reaches the profile through the key's
        // binding, and nothing else changes.
        const std::string file = Xml(*home, key, value);
        const Profile read = Read(file);
        Profile expected = Read(Xml(*home, key, std::nullopt));
        const int index = key == field.key ? 0 : (key.find('[') != std::string::npos ? 1 : 0);
        if (field.key == "LoggerType") {
            EXPECT_EQ(read.logger_type, field.choices.back().code);
        } else {
            EXPECT_FALSE(read == expected) << "the walked value " << value << " changed nothing";
            field.read(expected, value, index);
            expected.element_sha256 = read.element_sha256;  // of other bytes, by design
            EXPECT_TRUE(read == expected) << "read other than its binding stores it";
        }

        // The summary: each of the key's rows, wherever it applies.
        for (const SummaryRow& row : field.summary) {
            bool applied = false;
            for (const Base& base : bases) {
                if ((field.models & ModelMask(base.logger_type)) == 0 ||
                    !ReadFor(field, base.logger_type)) {
                    continue;
                }
                const Profile p = Read(Xml(base, key, value));
                if (!RowApplies(row, p)) {
                    continue;
                }
                applied = true;
                std::string label = LoadString(row.label_id);
                if (size_t at = label.find("%d"); at != std::string::npos) {
                    label.replace(at, 2, "1");
                }
                const std::string cell =
                    row.value(p, 0) + " " + (row.unit != nullptr ? row.unit(p, 0) : "");
                EXPECT_TRUE(SummaryShows(BuildProfileSummary(p), label, cell))
                    << base.name << ": no row " << label << " = " << cell;
            }
            EXPECT_TRUE(applied) << "a summary row no profile shows";
        }

        // The window's form shows the key with its value as typed (a unit key
        // is typed with its duration).
        if (!IsUnitKey(field.key)) {
            const std::string path = dir.Write("config.xml", file);
            WindowProfileEditor editor;
            std::string reason;
            ASSERT_TRUE(
                editor.Open(path, WindowProfileEditor::Mode::kEdit, read.name.bytes, reason))
                << reason;
            std::string unit;
            if (field.kind == FieldKind::kSplitDuration) {
                for (const auto& [k, v] : home->keys) {
                    unit = k == field.unit_key ? v : unit;
                }
            }
            const std::string shown = field.kind == FieldKind::kPassword
                                          ? std::string()
                                          : FieldMeaning(field, value, unit);
            bool found = false;
            for (const std::vector<std::string>& row : editor.FormRows()) {
                found = found || (row.size() > 4 && row[1] == key && row[4] == shown);
            }
            EXPECT_TRUE(found) << "the form has no field " << key << " showing '" << shown << "'";
        }

        // --list-keys and the manual page.
        EXPECT_NE(("\n" + listed.str()).find("\n" + key + "\t"), std::string::npos)
            << "--list-keys does not list " << key;
        const std::string heading = ManualKeyName(field.key);
        const std::string entry = heading.find('[') != std::string::npos
                                      ? ".B \"" + heading + "\"\n"
                                      : ".B " + heading + "\n";
        EXPECT_NE(manual.str().find(entry), std::string::npos)
            << "the manual page has no entry " << heading;
    }
}

}  // namespace
}  // namespace morvane
