// Alarm zones, simulation entries and channels added and removed in
// config.xml's bytes: each entry whole, laid out as its neighbours, the
// simulation count following, the model's limits kept, and every byte outside
// the edited profile unchanged.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "profiles/profile_document.h"
#include "profiles/profile_entries.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

std::string Example() {
    return testing::ReadFileBytes(std::string(MORVANE_EXAMPLES) + "/config.xml");
}

std::string WithCrlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

const EntryGroup& Group(const std::string& pattern) {
    for (const EntryGroup& group : EntryGroups()) {
        if (group.pattern == pattern) {
            return group;
        }
    }
    throw std::runtime_error("no group " + pattern);
}

const char kZones[] = "AlarmZones/AlarmZone[#]";
const char kSimulation[] = "Cts/SimulationEntry[#]";
const char kChannels[] = "Limits/Min#";

struct Change {
    const char* what;
    const char* profile;
    // Adds to the group (a pattern) or removes the entry (a key); `times` over.
    bool add;
    const char* key;
    int model;
    int times;
    const char* fault;  // empty: done
    std::function<void(const Profile&, std::string_view element)> check;
};

std::vector<Change> Changes() {
    return {
        {"a third alarm zone, laid out as the second", "Climate chamber", true, kZones, kModelKlv21,
         1, "",
         [](const Profile& p, std::string_view element) {
             ASSERT_EQ(p.alarm_zones.size(), 3u);
             EXPECT_EQ(p.alarm_zones[2].zone, 3);
             EXPECT_EQ(p.alarm_zones[2].min, 32768);
             EXPECT_EQ(p.alarm_zones[2].max, 32767);
             EXPECT_EQ(p.alarm_zones[1].delay, 10);  // its neighbour unchanged
             EXPECT_NE(element.find("          <Zone>3</Zone><MaxExceedings>0</MaxExceedings>"),
                       std::string_view::npos);
         }},
        {"the first alarm zone of a profile without any", "Cold chain, English", true, kZones,
         kModelKlv21, 1, "",
         [](const Profile& p, std::string_view) {
             ASSERT_EQ(p.alarm_zones.size(), 1u);
             EXPECT_EQ(p.alarm_zones[0].zone, 1);
             EXPECT_EQ(p.alarm_zones[0].min, 32768);
         }},
        {"the first zone removed: the second moves up", "Climate chamber", false,
         "AlarmZones/AlarmZone[1]", kModelKlv21, 1, "",
         [](const Profile& p, std::string_view) {
             ASSERT_EQ(p.alarm_zones.size(), 1u);
             EXPECT_EQ(p.alarm_zones[0].zone, 2);
         }},
        {"a simulation entry added: the count follows", "Climate chamber", true, kSimulation,
         kModelKlv21, 1, "",
         [](const Profile& p, std::string_view) {
             ASSERT_EQ(p.cts.entries.size(), 3u);
             EXPECT_EQ(p.cts.simulation_entries, 3);
         }},
        {"a simulation entry removed: the count follows", "Climate chamber", false,
         "Cts/SimulationEntry[1]", kModelKlv21, 1, "",
         [](const Profile& p, std::string_view) {
             ASSERT_EQ(p.cts.entries.size(), 1u);
             EXPECT_EQ(p.cts.simulation_entries, 1);
         }},
        {"a second channel, after the first channel's keys", "Standard report, German", true,
         kChannels, kModelKlv20, 1, "",
         [](const Profile& p, std::string_view element) {
             ASSERT_EQ(p.limits.size(), 2u);
             EXPECT_EQ(p.limits[1].min_text, "0.0");
             EXPECT_LT(element.find("<ChannelName1>"), element.find("<ScaleMin>"));
             EXPECT_GT(element.find("<Min1>"), element.find("<ChannelName0>"));
         }},
        {"the last channel removed", "Climate chamber", false, "Limits/ChannelName2", kModelKlv21,
         1, "",
         [](const Profile& p, std::string_view element) {
             EXPECT_EQ(p.limits.size(), 2u);
             for (const char* key : {"<Min2>", "<Max2>", "<ChannelName2>"}) {
                 EXPECT_EQ(element.find(key), std::string_view::npos) << key;
             }
         }},
        {"a seventh alarm zone", "Climate chamber", true, kZones, kModelKlv21, 5,
         "KLV21 profiles hold at most 6 alarm zones", nullptr},
        {"an alarm zone on KLV20", "Standard report, German", true, kZones, kModelKlv20, 1,
         "KLV20 profiles have no alarm zones", nullptr},
        {"a second channel on KLV23", "Shipment PDF by mail", true, kChannels, kModelKlv23, 1,
         "KLV23 profiles hold at most 1 channel", nullptr},
        {"a channel before the last", "Climate chamber", false, "Limits/Min1", kModelKlv21, 1,
         "only the last channel (2) can be removed: the later ones would measure other channels",
         nullptr},
        {"the only channel", "Standard report, German", false, "Limits/Min0", kModelKlv20, 1,
         "a profile keeps one channel at least", nullptr},
        {"a zone the profile lacks", "Climate chamber", false, "AlarmZones/AlarmZone[3]",
         kModelKlv21, 1, "the profile has no alarm zone 3", nullptr},
        {"a key inside a zone", "Climate chamber", false, "AlarmZones/AlarmZone[1]/Min",
         kModelKlv21, 1, "names no alarm zone, simulation entry or channel", nullptr},
    };
}

TEST(ProfileEntries, AddedAndRemovedWholeAndOnlyInTheirProfile) {
    for (const std::string& file : {Example(), WithCrlf(Example())}) {
        const bool crlf = file.find("\r\n") != std::string::npos;
        for (const Change& change : Changes()) {
            SCOPED_TRACE(std::string(change.what) + (crlf ? " (CRLF)" : ""));
            std::string reason;
            auto document = ProfileDocument::FromText(file, "config.xml", reason);
            ASSERT_TRUE(document) << reason;
            const size_t profile = *document->Find(change.profile);
            std::string error;
            bool done = true;
            for (int i = 0; i < change.times && done; ++i) {
                done = change.add
                           ? AddEntry(*document, profile, Group(change.key), change.model, error)
                           : RemoveEntry(*document, profile, change.key, error);
            }
            if (*change.fault != '\0') {
                EXPECT_FALSE(done);
                EXPECT_EQ(error, change.fault);
                continue;
            }
            ASSERT_TRUE(done) << error;
            // Outside the profile's element every byte is as it was.
            const std::string& text = document->Text();
            const std::string_view element = document->ElementBytes(profile);
            const size_t start = static_cast<size_t>(element.data() - text.data());
            const std::string old_element = [&] {
                auto original = ProfileDocument::FromText(file, "config.xml", reason);
                return std::string(original->ElementBytes(profile));
            }();
            EXPECT_EQ(text.substr(0, start), file.substr(0, start));
            EXPECT_EQ(text.substr(start + element.size()), file.substr(start + old_element.size()));
            if (crlf) {
                for (size_t at = text.find('\n'); at != std::string::npos;
                     at = text.find('\n', at + 1)) {
                    ASSERT_EQ(text[at - 1], '\r') << "a line break that is not CRLF";
                }
            }
            std::unique_ptr<Profile> read = document->ReadProfile(profile, reason);
            ASSERT_TRUE(read) << reason;
            change.check(*read, element);
        }
    }
}

// A key of the entry after the last adds that entry whole; a key further on
// adds nothing.
TEST(ProfileEntries, AKeyOfTheNextEntryAddsItWhole) {
    std::string reason;
    auto document = ProfileDocument::FromText(Example(), "config.xml", reason);
    ASSERT_TRUE(document) << reason;
    const size_t profile = *document->Find("Climate chamber");
    std::string error;
    EXPECT_TRUE(
        AddEntryForKey(*document, profile, "Cts/SimulationEntry[4]/MinTemp", kModelKlv21, error));
    EXPECT_EQ(EntryCount(*document, profile, Group(kSimulation)), 2);
    EXPECT_TRUE(
        AddEntryForKey(*document, profile, "Cts/SimulationEntry[3]/MinTemp", kModelKlv21, error));
    EXPECT_TRUE(AddEntryForKey(*document, profile, "Limits/Max1", kModelKlv21, error));
    std::unique_ptr<Profile> read = document->ReadProfile(profile, reason);
    ASSERT_TRUE(read) << reason;
    ASSERT_EQ(read->cts.entries.size(), 3u);
    EXPECT_EQ(read->cts.simulation_entries, 3);
    EXPECT_EQ(read->cts.entries[2].min_temp, 0);
    EXPECT_EQ(read->limits.size(), 3u);
}

}  // namespace
}  // namespace morvane
