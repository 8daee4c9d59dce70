// The profile editor's core: config.xml edited one profile at a time, every
// other byte kept, values packed from their meanings, faults found by the
// checks of --check-config, saving that never damages the file.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/station/profile_edit.h"
#include "app/station/window_profile_editor.h"
#include "base/digest_hex.h"
#include "base/windows1252.h"
#include "profiles/profile_document.h"
#include "profiles/profile_reader.h"
#include "profiles/profile_summary.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::ReadFileBytes;
using testing::TempFolder;

// Reads the file anew on each call and returns its bytes as they stand. The tests lean on what it
// holds: the Windows-1252 declaration that AsUtf8 replaces, and the six profiles with the names,
// limits and entries that the cases edit.
std::string Example() {
    return ReadFileBytes(std::string(MORVANE_EXAMPLES) + "/config.xml");
}

// Puts a carriage return before each line feed and copies all other bytes, so "a\nb" grows from 3
// to 4 bytes. Pass text with bare line feeds: an existing CRLF would come out as "\r\r\n".
std::string WithCrlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

// The example as a UTF-8 file that says so.
std::string AsUtf8(const std::string& text) {
    std::string utf8 = Windows1252ToUtf8(text);
    const std::string legacy = "encoding=\"windows-1252\"";
    // The declaration is plain ASCII, so it reads the same after the conversion and can still be
    // found. If the example declared another encoding, find would give npos and replace would
    // throw, rather than let a UTF-8 file pass with the wrong declaration.
    utf8.replace(utf8.find(legacy), legacy.size(), "encoding=\"UTF-8\"");
    return utf8;
}

struct Variant {
    const char* what;
    std::string bytes;
};

// All variants hold the same profiles in the same order, so one set of cases and expected values
// serves every byte form. The byte-order mark is three bytes in front of the declaration.
std::vector<Variant> Variants() {
    return {{"Windows-1252 with comments", Example()},
            {"CRLF", WithCrlf(Example())},
            {"UTF-8 declared", AsUtf8(Example())},
            {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + AsUtf8(Example())}};
}

// Goes through the reader and the file on disk, not through an open ProfileDocument, so it shows
// what a later start of the program would see. Position i belongs to profile i, which lets a list
// taken before a save be compared with one taken after it.
std::vector<std::string> Fingerprints(const std::string& path) {
    std::vector<std::string> prints;
    for (const auto& profile : LoadProfiles(path, 0)) {
        prints.push_back(profile->element_sha256);
    }
    return prints;
}

// A file read and saved without a change is the same file, and its backup
// is the file as it was.
TEST(ProfileEdit, RoundTripKeepsEveryByte) {
    for (const Variant& variant : Variants()) {
        SCOPED_TRACE(variant.what);
        TempFolder dir;
        const std::string path = dir.Write("config.xml", variant.bytes);
        std::string reason;
        auto document = ProfileDocument::Load(path, reason);
        ASSERT_TRUE(document) << reason;
        EXPECT_EQ(document->Count(), 6u);
        EXPECT_FALSE(document->Changed());
        // A value set to what it holds already changes nothing either.
        ProfileEdit same;
        same.name = "Climate chamber";
        // The interval is given as a meaning, "60 s", so this also shows that packing it again
        // gives the number already stored.
        same.values = {{"Interval", "60 s"}, {"TempUnit", "celsius"}, {"Limits/Min0", "18.0"}};
        EditOutcome outcome = ApplyProfileEdit(*document, same);
        // The streamed message is evaluated only when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(outcome.faults.empty()) << outcome.faults.front().key;
        EXPECT_FALSE(document->Changed());
        // Saving counts as done even with nothing changed, and it still writes the backup checked
        // below.
        ASSERT_EQ(document->Save().status, SaveStatus::kSaved);
        EXPECT_EQ(ReadFileBytes(path), variant.bytes);
        EXPECT_EQ(ReadFileBytes(path + ".bak"), variant.bytes);
    }
}

// One edit and what must come of it. The profile name and the values are UTF-8, as they are typed;
// the password and the texts in a Profile are Windows-1252 bytes.
struct FieldCase {
    const char* kind;
    const char* profile;
    std::vector<ProfileEdit::Value> values;
    // Kept apart from the values: an empty optional leaves the stored password alone.
    std::optional<std::string> password;
    // Receives the profile as read back from the saved file, not the one in the edited document.
    std::function<void(const Profile&)> check;
    const char* summary;  // in the summary (UTF-8), or nullptr
};

std::vector<FieldCase> FieldCases() {
    return {
        {"text",
         "Fridge 2-8 \xC2\xB0"
         "C",
         {{"Remark", "K\xC3\xBChl & <trocken>"}},
         {},
         [](const Profile& p) { EXPECT_EQ(p.remark.bytes, "K\xFChl & <trocken>"); },
         nullptr},
        {"flag",
         "Fridge 2-8 \xC2\xB0"
         "C",
         {{"AlarmLed", "off"}, {"EnableDisplay", "no"}},
         {},
         [](const Profile& p) {
             EXPECT_FALSE(p.alarm_led);
             EXPECT_FALSE(p.enable_display);
         },
         nullptr},
        {"code list",
         "Climate chamber",
         {{"SensorType", "SKD 30"},
          {"TempUnit", "fahrenheit"},
          {"TimeZone", "GMT+05:30"},
          {"Language", "german"},
          {"StartMode", "key"}},
         {},
         [](const Profile& p) {
             EXPECT_EQ(p.sensor_type, 164);
             EXPECT_EQ(p.temp_unit, 2);
             EXPECT_EQ(p.time_zone, 330);
             EXPECT_EQ(p.language, 7);
             EXPECT_EQ(p.start_mode, 255u);
         },
         "(GMT+05:30)"},
        {"packed duration",
         "Shipment PDF by mail",
         {{"Interval", "10 min"}, {"MaxMeasTime", "3 h"}, {"MaxMeasTimeEnabled", "1"}},
         {},
         [](const Profile& p) {
             EXPECT_EQ(p.interval, (2u << 14) | 10u);
             EXPECT_EQ(p.max_meas_time, (3u << 14) | 3u);
         },
         "10 Minute(s)"},
        {"float in tenths",
         "Standard report, German",
         {{"Limits/Min0", "-2.5"}, {"Limits/Max0", "7.20"}, {"Limits/ScaleMax", "30"}},
         {},
         [](const Profile& p) {
             EXPECT_EQ(p.limits[0].min_text, "-2.5");
             EXPECT_FLOAT_EQ(p.limits[0].max, 7.2f);
             EXPECT_FLOAT_EQ(p.scale_max, 30.0f);
         },
         "-2.5"},
        // Channel 2 of a one-channel profile: the keys are added after their
        // siblings; the probe makes the channels count.
        {"per-channel entries",
         "Fridge 2-8 \xC2\xB0"
         "C",
         {{"ExternalSensor", "1"},
          {"SensorType", "skb12"},
          {"Limits/Min1", "-30"},
          {"Limits/Max1", "-10"},
          {"Limits/ChannelName1", "Probe"}},
         {},
         [](const Profile& p) {
             ASSERT_EQ(p.limits.size(), 2u);
             EXPECT_EQ(p.limits[1].channel_name, "Probe");
             EXPECT_FLOAT_EQ(p.limits[1].min, -30.0f);
         },
         "Probe"},
        {"alarm zone entry",
         "Climate chamber",
         {{"AlarmZones/AlarmZone[2]/Delay", "20"}, {"AlarmZones/AlarmZone[3]/Zone", "3"}},
         {},
         [](const Profile& p) {
             ASSERT_EQ(p.alarm_zones.size(), 3u);
             EXPECT_EQ(p.alarm_zones[1].delay, 20);
             EXPECT_EQ(p.alarm_zones[2].zone, 3);
         },
         nullptr},
        {"password",
         "Standard report, German",
         {},
         std::string("Gr\xFC\xDF"
                     "e"),
         [](const Profile& p) {
             EXPECT_EQ(p.logger_password, Md5Hex("Gr\xFC\xDF"
                                                 "e"));
         },
         nullptr},
    };
}

// Each kind of field is written, read back and summarised as meant, and
// every other profile keeps its bytes and fingerprint.
TEST(ProfileEdit, EachKindOfFieldIsWrittenAndReadBack) {
    for (const Variant& variant : Variants()) {
        for (const FieldCase& c : FieldCases()) {
            SCOPED_TRACE(std::string(variant.what) + ": " + c.kind);
            // Each pairing of variant and case gets its own folder and document, so no edit builds
            // on an earlier one.
            TempFolder dir;
            const std::string path = dir.Write("config.xml", variant.bytes);
            // Must be taken before the save, which replaces the file these are read from.
            const std::vector<std::string> before = Fingerprints(path);
            std::string reason;
            auto document = ProfileDocument::Load(path, reason);
            ASSERT_TRUE(document) << reason;
            ProfileEdit edit;
            edit.name = c.profile;
            edit.values = c.values;
            edit.password = c.password;
            EditOutcome outcome = ApplyProfileEdit(*document, edit);
            // Reports every fault rather than the first; the assertion on outcome.profile then
            // ends the test before the index is used.
            for (const EditFault& fault : outcome.faults) {
                ADD_FAILURE() << fault.key << ": " << fault.text;
            }
            ASSERT_TRUE(outcome.profile);
            ASSERT_EQ(document->Save().status, SaveStatus::kSaved);

            ProfileList profiles = LoadProfiles(path, 0);
            // An edit must neither add nor drop a profile, and the loop below indexes both lists
            // by the same position.
            ASSERT_EQ(profiles.size(), before.size());
            const std::vector<std::string> after = Fingerprints(path);
            for (size_t i = 0; i < profiles.size(); ++i) {
                if (i == *outcome.profile) {
                    // A changed fingerprint proves that the edit reached the file; without this, a
                    // save that wrote nothing would show only in the field checks.
                    EXPECT_NE(after[i], before[i]);
                    c.check(*profiles[i]);
                    if (c.summary != nullptr) {
                        // The summary is built in Windows-1252 and converted here, because the
                        // expected fragment is UTF-8.
                        EXPECT_NE(
                            Windows1252ToUtf8(BuildProfileSummary(*profiles[i])).find(c.summary),
                            std::string::npos);
                    }
                } else {
                    EXPECT_EQ(after[i], before[i]) << "profile " << i;
                }
            }
            // Outside the edited element not a byte moved.
            const std::string saved = ReadFileBytes(path);
            // The document in use already holds the edit, so the old element is taken from a
            // second one parsed from the original bytes. It is copied into a string because that
            // document ends with the lambda.
            const std::string old_element = [&] {
                std::string why;
                auto old = ProfileDocument::FromText(variant.bytes, path, why);
                return std::string(old->ElementBytes(*outcome.profile));
            }();
            size_t start = variant.bytes.find(old_element);
            ASSERT_NE(start, std::string::npos);
            EXPECT_EQ(saved.substr(0, start), variant.bytes.substr(0, start));
            // The new element may be longer or shorter than the old, so the part behind it is
            // measured from the end of the file. With 1000 bytes, a start of 300 and an old
            // element of 200, the last 500 bytes must match.
            size_t tail = variant.bytes.size() - start - old_element.size();
            EXPECT_EQ(saved.substr(saved.size() - tail),
                      variant.bytes.substr(variant.bytes.size() - tail));
            // The file keeps its encoding and line endings.
            EXPECT_EQ(saved.find("\r\n") != std::string::npos,
                      variant.bytes.find("\r\n") != std::string::npos);
            if (variant.bytes.find("\r\n") != std::string::npos) {
                // The first line feed must be the one in the first CRLF, so a bare one ahead of it
                // fails.
                EXPECT_EQ(saved.find_first_of("\n"), saved.find("\r\n") + 1);
            }
        }
    }
}

// Holds a single value, so a fault can be traced to one key.
struct FaultCase {
    const char* kind;
    const char* profile;
    ProfileEdit::Value value;
    const char* key;  // the key the fault is shown at
};

// A fault at each kind of field is named at its key.
TEST(ProfileEdit, FaultsAreNamedAtTheirKey) {
    // Several of these are wrong only beside other data. 20000 s does not fit the 14 bits below
    // the unit, which end at 16383. A lower limit of 40 is a good number but lies above the upper
    // limit the profile already has. Limits count from 0, so Min3 is a fourth channel. With two
    // zones present, AlarmZone[5] would leave 3 and 4 out. 30 February has the right form but is
    // no date.
    const FaultCase cases[] = {
        {"text the encoding cannot hold",
         "Climate chamber",
         {"Remark", "ok \xE2\x9C\x93"},
         "Remark"},
        {"text too long for the logger",
         "Climate chamber",
         {"ProgrammedBy", std::string(40, 'x')},
         "ProgrammedBy"},
        {"text with blanks in a row", "Climate chamber", {"ReportTitle", "a  b"}, "ReportTitle"},
        {"control character", "Climate chamber", {"UserText", "a\x1b[2Jb"}, "UserText"},
        {"flag", "Climate chamber", {"AlarmLed", "maybe"}, "AlarmLed"},
        {"code list", "Climate chamber", {"SensorType", "SKX 99"}, "SensorType"},
        {"packed duration", "Climate chamber", {"Interval", "15 parsecs"}, "Interval"},
        {"duration out of range", "Climate chamber", {"Interval", "20000 s"}, "Interval"},
        {"float in tenths", "Climate chamber", {"Limits/Min0", "twelve"}, "Limits/Min0"},
        {"lower limit above upper", "Climate chamber", {"Limits/Min0", "40"}, "Limits/Min0"},
        {"channel beyond the last", "Climate chamber", {"Limits/Min3", "1"}, "Limits/Min3"},
        {"alarm zone leaving a gap",
         "Climate chamber",
         {"AlarmZones/AlarmZone[5]/Zone", "5"},
         "AlarmZones/AlarmZone[5]/Zone"},
        {"password typed as a value",
         "Climate chamber",
         {"LoggerPassword", "secret"},
         "LoggerPassword"},
        {"key of another model",
         "Fridge 2-8 \xC2\xB0"
         "C",
         {"Cts/Active", "1"},
         "Cts/Active"},
        {"time", "Climate chamber", {"Start", "2025-02-30 10:00"}, "Start"},
        {"unknown key", "Climate chamber", {"Colour", "red"}, "Colour"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string reason;
        // Parsed from memory and never saved, so no folder is needed. A new document for each case
        // keeps an edit from leaking into the next.
        auto document = ProfileDocument::FromText(Example(), "config.xml", reason);
        ASSERT_TRUE(document) << reason;
        ProfileEdit edit;
        edit.name = c.profile;
        edit.values = {c.value};
        EditOutcome outcome = ApplyProfileEdit(*document, edit);
        ASSERT_FALSE(outcome.faults.empty());
        bool named = false;
        for (const EditFault& fault : outcome.faults) {
            // One bad value may raise more than one fault; it is enough that one of them carries
            // the expected key.
            named |= fault.key == c.key;
        }
        EXPECT_TRUE(named) << outcome.faults.front().key << ": " << outcome.faults.front().text;
    }
}

struct RangeCase {
    const char* what;
    const char* profile;
    std::vector<ProfileEdit::Value> values;
    const char* key;
    const char* text;  // in the fault's text
};

// Every value has the range of the logger's field, and settings that
// contradict each other are faults at their keys: the checks that
// --check-config and programming use, reached here through the editor.
TEST(ProfileEdit, EveryValueHasTheRangeOfItsFieldAndContradictionsAreFaults) {
    const std::string zone1 = "AlarmZones/AlarmZone[1]/";
    const std::string zone2 = "AlarmZones/AlarmZone[2]/";
    const RangeCase cases[] = {
        {"zone Min beyond the 16-bit tenths",
         "Climate chamber",
         {{zone1 + "Min", "4000"}},
         "AlarmZones/AlarmZone[1]/Min",
         "-3276 to 3276"},
        {"zone Max beyond the 16-bit tenths",
         "Climate chamber",
         {{zone2 + "Max", "-3277"}},
         "AlarmZones/AlarmZone[2]/Max",
         "-3276 to 3276"},
        {"zone Leds beyond a byte",
         "Climate chamber",
         {{zone1 + "Leds", "300"}},
         "AlarmZones/AlarmZone[1]/Leds",
         "0 to 255"},
        {"zone Delay beyond 16 bits",
         "Climate chamber",
         {{zone1 + "Delay", "70000"}},
         "AlarmZones/AlarmZone[1]/Delay",
         "0 to 65535"},
        {"zone MaxExceedings beyond 16 bits",
         "Climate chamber",
         {{zone2 + "MaxExceedings", "65536"}},
         "AlarmZones/AlarmZone[2]/MaxExceedings",
         "0 to 65535"},
        {"zone Event beyond a byte",
         "Climate chamber",
         {{zone1 + "Event", "-1"}},
         "AlarmZones/AlarmZone[1]/Event",
         "0 to 255"},
        {"zone Min above its Max",
         "Climate chamber",
         {{zone2 + "Min", "20"}},
         "AlarmZones/AlarmZone[2]/Min",
         "above its Max"},
        {"zone channel beyond the channels",
         "Cold chain, English",
         {{"AlarmZoneChannel", "2"}},
         "AlarmZoneChannel",
         "measures 1"},
        {"ScaleMin above ScaleMax",
         "Climate chamber",
         {{"Limits/ScaleMin", "40"}},
         "Limits/ScaleMin",
         "above"},
        {"Stop before Start",
         "Climate chamber",
         {{"StartMode", "start-stop"}, {"Start", "2026-06-01 10:00"}, {"Stop", "2026-05-01 10:00"}},
         "Stop",
         "before"},
        {"activation energy of 0",
         "Climate chamber",
         {{"ActivationEnergy", "0"}},
         "ActivationEnergy",
         "above 0"},
        {"activation energy below 0",
         "Climate chamber",
         {{"ActivationEnergy", "-8.3"}},
         "ActivationEnergy",
         "above 0"},
        {"simulation Display over 4 bytes",
         "Climate chamber",
         {{"Cts/SimulationEntry[1]/Display", "VIALS"}},
         "Cts/SimulationEntry[1]/Display",
         "4 bytes"},
        {"ProductString over 32 bytes",
         "Climate chamber",
         {{"Cts/ProductString", std::string(33, 'p')}},
         "Cts/ProductString",
         "32 bytes"},
        {"limit finer than a tenth",
         "Climate chamber",
         {{"Limits/Max0", "27.09"}},
         "Limits/Max0",
         "finer than a tenth"},
        {"limits beyond the channel count",
         "Cold chain, English",
         {{"Limits/Min1", "1"}, {"Limits/Max1", "5"}},
         "Limits/Min1",
         "measures 1"},
        {"a model without the probe and the channels",
         "Climate chamber",
         {{"LoggerType", "klv23"}},
         "ExternalSensor",
         "no probe"},
        {"a model without the channels once the probe is off",
         "Climate chamber",
         {{"LoggerType", "klv23"}, {"ExternalSensor", "0"}},
         "Limits/Min2",
         "measures 1"},
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        auto document = ProfileDocument::FromText(Example(), "config.xml", reason);
        ASSERT_TRUE(document) << reason;
        ProfileEdit edit;
        edit.name = c.profile;
        edit.values = c.values;
        EditOutcome outcome = ApplyProfileEdit(*document, edit);
        std::string said;
        bool named = false;
        for (const EditFault& fault : outcome.faults) {
            said += fault.key + ": " + fault.text + "\n";
            named |= fault.key == c.key && fault.text.find(c.text) != std::string::npos;
        }
        EXPECT_TRUE(named) << said;
    }
    // The bounds themselves, and the values that stand for no bound, are kept.
    std::string reason;
    auto document = ProfileDocument::FromText(Example(), "config.xml", reason);
    ASSERT_TRUE(document) << reason;
    ProfileEdit edges;
    edges.name = "Climate chamber";
    edges.values = {{zone1 + "Min", "-3276"},   {zone1 + "Max", "3276"},  {zone1 + "Leds", "255"},
                    {zone1 + "Delay", "65535"}, {zone2 + "Min", "32768"}, {zone2 + "Max", "32767"},
                    {"Limits/Max0", "27.10"}};
    EditOutcome outcome = ApplyProfileEdit(*document, edges);
    EXPECT_TRUE(outcome.faults.empty())
        << outcome.faults.front().key << ": " << outcome.faults.front().text;
}

// Copy, rename and delete touch only the profile concerned; names stay unique.
TEST(ProfileEdit, CopyRenameAndDelete) {
    TempFolder dir;
    const std::string original = WithCrlf(Example());
    const std::string path = dir.Write("config.xml", original);
    const std::vector<std::string> before = Fingerprints(path);
    std::string reason;
    auto document = ProfileDocument::Load(path, reason);
    ASSERT_TRUE(document) << reason;

    ProfileEdit copy;
    copy.action = ProfileEdit::Action::kCopy;
    copy.name = "Climate chamber";
    copy.new_name = "Climate chamber B";
    copy.values = {{"Limits/ChannelName0", "Air B"}};
    EditOutcome outcome = ApplyProfileEdit(*document, copy);
    ASSERT_TRUE(outcome.faults.empty()) << outcome.faults.front().text;
    EXPECT_EQ(outcome.profile, 2u);

    ProfileEdit taken = copy;  // the name is now in use
    EXPECT_EQ(ApplyProfileEdit(*document, taken).faults.at(0).key, "Name");

    ProfileEdit rename;
    rename.action = ProfileEdit::Action::kRename;
    rename.name = "Shipment PDF by mail";
    rename.new_name = "Shipment";
    ASSERT_TRUE(ApplyProfileEdit(*document, rename).faults.empty());

    ProfileEdit remove;
    remove.action = ProfileEdit::Action::kDelete;
    remove.name = "Standard report, German";
    ASSERT_TRUE(ApplyProfileEdit(*document, remove).faults.empty());
    ASSERT_EQ(document->Save().status, SaveStatus::kSaved);

    ProfileList profiles = LoadProfiles(path, 0);
    std::vector<std::string> names;
    for (const auto& profile : profiles) {
        names.push_back(profile->name.bytes);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Fridge 2-8 \xB0"
                                               "C",
                                               "Climate chamber", "Climate chamber B", "Shipment",
                                               "Cold chain, English", "Export report, Chinese"}));
    EXPECT_EQ(profiles[0]->element_sha256, before[0]);
    EXPECT_EQ(profiles[1]->element_sha256, before[1]);
    EXPECT_EQ(profiles[4]->element_sha256, before[4]);
    EXPECT_EQ(profiles[5]->element_sha256, before[5]);
    EXPECT_EQ(profiles[2]->limits[0].channel_name, "Air B");
    EXPECT_EQ(profiles[2]->cts.entries.size(), 2u);
    // The copy sits on lines of its own, with CRLF like the rest.
    const std::string saved = ReadFileBytes(path);
    EXPECT_EQ(saved.find("</Profile><Profile>"), std::string::npos);
    for (size_t at = saved.find('\n'); at != std::string::npos; at = saved.find('\n', at + 1)) {
        ASSERT_EQ(saved[at - 1], '\r') << "at byte " << at;
    }
    EXPECT_EQ(ReadFileBytes(path + ".bak"), original);
}

// A file changed on disk between reading and saving is not overwritten.
TEST(ProfileEdit, FileChangedOnDiskIsRefused) {
    TempFolder dir;
    const std::string path = dir.Write("config.xml", Example());
    std::string reason;
    auto document = ProfileDocument::Load(path, reason);
    ASSERT_TRUE(document) << reason;
    ProfileEdit edit;
    edit.name = "Climate chamber";
    edit.values = {{"Remark", "edited here"}};
    ASSERT_TRUE(ApplyProfileEdit(*document, edit).faults.empty());
    // The other station's change lies outside every profile and does not collide with the edit,
    // yet it must still block the save.
    const std::string elsewhere = Example() + "<!-- edited at another station -->\n";
    dir.Write("config.xml", elsewhere);
    SaveResult result = document->Save();
    EXPECT_EQ(result.status, SaveStatus::kChangedOnDisk);
    EXPECT_NE(result.reason.find("changed on disk"), std::string::npos);
    // The foreign version stays byte for byte: nothing is merged into it or written over it.
    EXPECT_EQ(ReadFileBytes(path), elsewhere);
}

// A save that has to wait for another one compares the file only once it has
// the lock: what the other one saved meanwhile is not overwritten.
TEST(ProfileEdit, ASaveWaitsForTheLockAndThenSeesTheOtherSave) {
    TempFolder dir;
    const std::string path = dir.Write("config.xml", Example());
    std::string reason;
    auto document = ProfileDocument::Load(path, reason);
    ASSERT_TRUE(document) << reason;
    ProfileEdit edit;
    edit.name = "Climate chamber";
    edit.values = {{"Remark", "edited here"}};
    ASSERT_TRUE(ApplyProfileEdit(*document, edit).faults.empty());
    ProfileFileLock other;
    ASSERT_TRUE(other.Take(path, reason)) << reason;
    SaveResult result;
    std::thread saving([&] { result = document->Save(); });
    // The other save replaces the file while this one waits, then lets go.
    const std::string elsewhere = Example() + "<!-- saved at another station -->\n";
    const std::string temporary = dir.Write("other.tmp", elsewhere);
    ASSERT_EQ(rename(temporary.c_str(), path.c_str()), 0);
    other.Release();
    saving.join();
    EXPECT_EQ(result.status, SaveStatus::kChangedOnDisk) << result.reason;
    EXPECT_EQ(ReadFileBytes(path), elsewhere);
}

struct SaveRefusal {
    const char* what;
    mode_t mode;
    bool by_other;  // the save runs as uid 65534, the file being ours
    const char* reason;
};

// A save made as `saver` (a child process that takes that uid); its status
// and reason.
SaveResult SaveAs(uid_t saver, const std::string& path, const std::string& expected) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(pipe_fds[0]);
        if (saver != geteuid() &&
            (setresgid(saver, saver, saver) != 0 || setresuid(saver, saver, saver) != 0)) {
            _exit(3);
        }
        SaveResult r = SaveProfileFile(path, expected, expected + "<!-- new -->");
        std::string text = std::to_string(static_cast<int>(r.status)) + r.reason;
        ssize_t written = write(pipe_fds[1], text.data(), text.size());
        _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 4);
    }
    close(pipe_fds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(pipe_fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    SaveResult result;
    if (!text.empty()) {
        result.status = static_cast<SaveStatus>(text[0] - '0');
        result.reason = text.substr(1);
    }
    return result;
}

// A file marked read-only, or another user's, is refused with a reason that
// names the owner; a save keeps the owner, group and mode of the file.
TEST(ProfileEdit, ReadOnlyAndOtherUsersFilesAreRefusedAndOwnerGroupModeKept) {
    const bool root = geteuid() == 0;
    constexpr uid_t kOther = 65534;
    const SaveRefusal cases[] = {
        {"read-only", 0444, false, "is read-only (mode 0444)"},
        {"another user's, not writable by the saver", 0644, true,
         "belongs to root (uid 0), another user, and is not writable by you"},
        {"another user's, writable by the saver", 0666, true,
         "belongs to root (uid 0), another user; a save would make it yours"},
    };
    for (const SaveRefusal& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.by_other && !root) {
            GTEST_SKIP() << "needs root to save as another user";
        }
        TempFolder dir;
        ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);
        const std::string path = dir.Write("config.xml", Example());
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        const uid_t saver = c.by_other ? kOther : geteuid();
        SaveResult result = SaveAs(saver, path, Example());
        EXPECT_EQ(result.status, SaveStatus::kFailed) << result.reason;
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
        EXPECT_TRUE(ReadFileBytes(path) == Example());
    }
    if (!root) {
        GTEST_SKIP() << "needs root to give the file another owner and group";
    }
    // Root saves a co-worker's file: it stays the co-worker's, with its group and mode.
    TempFolder dir;
    const std::string path = dir.Write("config.xml", Example());
    ASSERT_EQ(chown(path.c_str(), kOther, kOther), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    SaveResult saved = SaveProfileFile(path, Example(), Example() + "<!-- new -->");
    ASSERT_EQ(saved.status, SaveStatus::kSaved) << saved.reason;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kOther);
    EXPECT_EQ(info.st_gid, kOther);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFileBytes(path), Example() + "<!-- new -->");
}

// The window's form on a new profile: an entry removed and one added go to
// the copy alone, and what was typed into a later entry follows it up.
TEST(ProfileEdit, EntriesChangedInTheFormGoToTheNewCopyOnly) {
    TempFolder dir;
    const std::string path = dir.Write("config.xml", Example());
    WindowProfileEditor editor;
    std::string reason;
    ASSERT_TRUE(editor.Open(path, WindowProfileEditor::Mode::kNew, "Climate chamber", reason))
        << reason;
    std::string error;
    // In a message, \x1E parts the pieces and \x1F parts a key from its value; the first piece is
    // the command. The rest is what was typed so far, sent along so that it survives the change of
    // entries. The literals break after \x1E where a "C" follows, as that is a hex digit too.
    ASSERT_TRUE(editor.ChangeEntry(
        ParseEditorMessage("remove Cts/SimulationEntry[1]\x1E"
                           "Cts/SimulationEntry[2]/MinTemp\x1F-7\x1E"
                           "Cts/SimulationEntry[1]/MinTemp\x1F-9\x1ERemark\x1Fmine"),
        error))
        << error;
    // Entry 2 moved into place 1 with its -7, the -9 typed for the removed entry is gone, and the
    // remark, tied to no entry, is untouched.
    EXPECT_EQ(editor.TypedValues(), "Cts/SimulationEntry[1]/MinTemp\x1F-7\x1ERemark\x1Fmine");
    // [#] stands for the next free number; the profile has two zones, so this one becomes the
    // third.
    ASSERT_TRUE(editor.ChangeEntry(ParseEditorMessage("add AlarmZones/AlarmZone[#]"), error))
        << error;
    // Min0 belongs to the first of two channels. The refusal leaves the form as it was, so the
    // Apply below still works on the earlier changes.
    EXPECT_FALSE(editor.ChangeEntry(ParseEditorMessage("remove Limits/Min0"), error));
    EXPECT_EQ(error,
              "only the last channel (2) can be removed: the later ones would measure "
              "other channels");

    WindowProfileEditor::Outcome outcome =
        editor.Apply(ParseEditorMessage("save\x1E"
                                        "Cts/SimulationEntry[1]/MinTemp\x1F-7"));
    ASSERT_TRUE(outcome.faults.empty()) << outcome.faults.front().text;
    ASSERT_TRUE(outcome.profile);
    EXPECT_EQ(outcome.name, "Copy of Climate chamber");
    // The source has two entries; one was removed. The separate count in simulation_entries must
    // follow, or the profile would contradict itself.
    ASSERT_EQ(outcome.profile->cts.entries.size(), 1u);
    EXPECT_EQ(outcome.profile->cts.simulation_entries, 1);
    EXPECT_EQ(outcome.profile->cts.entries[0].min_temp, -7);
    EXPECT_EQ(outcome.profile->alarm_zones.size(), 3u);
    // Looks the source up by name in the document that now also holds the copy, then checks that
    // it still has both of its entries and only its two zones.
    const size_t original = *outcome.document->Find("Climate chamber");
    auto kept = outcome.document->ReadProfile(original, reason);
    ASSERT_TRUE(kept) << reason;
    EXPECT_EQ(kept->cts.entries.size(), 2u);
    EXPECT_EQ(kept->alarm_zones.size(), 2u);
}

}  // namespace
}  // namespace morvane
