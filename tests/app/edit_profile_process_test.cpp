// morvane --edit-profile as a process: exit 0 written, 1 a fault with
// nothing written, 2 usage; the faults named with their keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "profiles/profile_reader.h"

#include "tests/app/program_run.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::ProgramRun;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::TempFolder;

// Runs the program against a scratch copy of the example config.xml and judges it from outside: by
// its exit status, by the file's bytes afterwards and by text in its output. Each EditCase is one
// such run, and a single loop plays them all, so a new case needs only a new row. The password
// test stands apart because it needs a second input file and looks at what was stored.
struct EditCase {
    const char* what;
    // Passed on as separate arguments, so a value with spaces needs no quoting; a row may mix
    // "--set", "KEY=VALUE" with the joined "--set=KEY=VALUE".
    std::vector<std::string> args;
    int status;
    // Kept apart from status because 0 does not imply a write: the "nothing to change" row expects
    // 0 and an untouched file.
    bool written;
    // Each is searched for on its own, so their order does not matter, and an empty list checks no
    // text. The pointers are not owned: use string literals, since a temporary string's c_str()
    // would dangle.
    std::vector<const char*> output;  // lines the output holds
};

TEST(EditProfileCommand, ExitStatusesAndFaults) {
    // Read once, as both the starting content of each case and the reference its result is
    // compared with.
    const std::string example = ReadFileBytes(std::string(MORVANE_EXAMPLES) + "/config.xml");
    const EditCase cases[] = {
        {"written",
         {"--edit-profile", "Climate chamber", "--set", "Interval=5 min", "--set=Remark=B 2"},
         0,
         true,
         {"saved"}},
        {"copy", {"--edit-profile", "Climate chamber", "--copy-to", "Climate 2"}, 0, true, {}},
        {"faults named with their keys",
         {"--edit-profile", "Climate chamber", "--set", "Interval=5 parsecs", "--set",
          "SensorType=SKX", "--set", "Limits/Min0=99"},
         1,
         false,
         {"Interval: not a duration", "SensorType: not one of", "not changed"}},
        {"a check of --check-config",
         {"--edit-profile", "Climate chamber", "--set", "ProgrammedBy=" + std::string(40, 'x')},
         1,
         false,
         {"ProgrammedBy: "}},
        {"no such profile",
         {"--edit-profile", "Nobody", "--set", "Remark=x"},
         1,
         false,
         {"no profile named 'Nobody'"}},
        {"nothing to change",
         {"--edit-profile", "Climate chamber"},
         0,
         false,
         {"nothing to change"}},
        {"--set without =",
         {"--edit-profile", "Climate chamber", "--set", "Remark"},
         2,
         false,
         {"KEY=VALUE"}},
        {"--set without --edit-profile", {"--set", "Remark=x"}, 2, false, {"--edit-profile"}},
        {"--delete with --set",
         {"--edit-profile", "Climate chamber", "--delete", "--set", "Remark=x"},
         2,
         false,
         {}},
        {"entries removed as the file numbers them, and one added by its key",
         {"--edit-profile", "Climate chamber", "--remove", "AlarmZones/AlarmZone[1]", "--remove",
          "AlarmZones/AlarmZone[2]", "--set", "AlarmZones/AlarmZone[1]/Min=5", "--remove",
          "Limits/Min2"},
         0,
         true,
         {"saved"}},
        {"an entry beyond the model's",
         {"--edit-profile", "Climate chamber", "--set", "AlarmZones/AlarmZone[7]/Min=5"},
         1,
         false,
         {"AlarmZones/AlarmZone[7]/Min: KLV21 profiles hold at most 6 alarm zones"}},
        {"an entry the profile lacks",
         {"--edit-profile", "Climate chamber", "--remove", "Cts/SimulationEntry[3]"},
         1,
         false,
         {"Cts/SimulationEntry[3]: the profile has no simulation entry 3"}},
        {"--remove of a key that is no entry",
         {"--edit-profile", "Climate chamber", "--remove", "Remark"},
         2,
         false,
         {"--remove takes"}},
        {"--delete with --remove",
         {"--edit-profile", "Climate chamber", "--delete", "--remove", "Limits/Min2"},
         2,
         false,
         {}},
        {"--rename with --copy-to",
         {"--edit-profile", "Climate chamber", "--rename", "A", "--copy-to", "B"},
         2,
         false,
         {}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each pass, so an edit saved by one case cannot reach the next.
        TempFolder dir;
        const std::string path = dir.Write("config.xml", example);
        ProgramRun run = RunProgram(dir.Path(), c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        // Any differing byte counts as written; a rewrite with identical bytes would count as not
        // written.
        EXPECT_EQ(ReadFileBytes(path) != example, c.written) << run.output;
        for (const char* line : c.output) {
            EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
        }
    }
}

// The password comes from a file and is stored as its digest only.
TEST(EditProfileCommand, PasswordFromFileStoredAsDigest) {
    TempFolder dir;
    const std::string path =
        dir.Write("config.xml", ReadFileBytes(std::string(MORVANE_EXAMPLES) + "/config.xml"));
    // A password file others may read is refused, as for the logger password.
    std::filesystem::permissions(
        dir.Write("pw", "secret\n"),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ProgramRun run =
        RunProgram(dir.Path(), {"--edit-profile", "Climate chamber", "--set-password-file", "pw"});
    // Stops here on failure, because the search for the plain password below could also succeed on
    // a file that was never edited.
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string saved = ReadFileBytes(path);
    // Searches the whole file, not just the password element. The digest expected below is that of
    // the six letters alone, so the line feed ending the password file must not be hashed.
    EXPECT_EQ(saved.find("secret"), std::string::npos);
    // MD5 of "secret".
    EXPECT_NE(saved.find("<LoggerPassword>5ebe2294ecd0e0f08eab7690d2a6ee69</LoggerPassword>"),
              std::string::npos);
    // The password must not be echoed in the program's output either.
    EXPECT_EQ(run.output.find("secret"), std::string::npos);
}

// Values apply in order, an entry named twice is removed once, and a
// password file holds what can be typed or, on its first line, nothing.
TEST(EditProfileCommand, RepeatedOptionsAndPasswordFiles) {
    const std::string example = ReadFileBytes(std::string(MORVANE_EXAMPLES) + "/config.xml");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::optional<std::string> password_file;  // written as "pw" (mode 0600)
        int status;
        const char* output;
        std::function<void(const Profile&)> check;
    };
    const std::string zone = "AlarmZones/AlarmZone[1]";
    const Case cases[] = {
        {"--set of one key twice: the later wins",
         {"--edit-profile", "Climate chamber", "--set", "Remark=A", "--set", "Remark=B"},
         std::nullopt,
         0,
         "saved",
         [](const Profile& p) { EXPECT_EQ(p.remark.bytes, "B"); }},
        {"--remove of one zone twice removes it once",
         {"--edit-profile", "Climate chamber", "--remove", zone, "--remove", zone},
         std::nullopt,
         0,
         "saved",
         [](const Profile& p) {
             ASSERT_EQ(p.alarm_zones.size(), 1u);
             EXPECT_EQ(p.alarm_zones[0].zone, 2);
         }},
        {"a password with NUL",
         {"--edit-profile", "Climate chamber", "--set-password-file", "pw"},
         std::string("se\0cret\n", 8),
         1,
         "control character",
         nullptr},
        {"a password with ESC",
         {"--edit-profile", "Climate chamber", "--set-password-file", "pw"},
         "se\x1b[2Jcret\n",
         1,
         "control character",
         nullptr},
        {"a password with TAB",
         {"--edit-profile", "Climate chamber", "--set-password-file", "pw"},
         "se\tcret\n",
         1,
         "control character",
         nullptr},
        {"an empty first line removes the password",
         {"--edit-profile", "Climate chamber", "--set-password-file", "pw"},
         "\n",
         0,
         "saved",
         [](const Profile& p) { EXPECT_EQ(p.logger_password, ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        // The profile starts with a password, so that removing it is seen.
        std::string config = example;
        const std::string mark = "<SensorType>165</SensorType>";
        config.insert(config.find(mark) + mark.size(),
                      "<LoggerPassword>5ebe2294ecd0e0f08eab7690d2a6ee69</LoggerPassword>");
        const std::string path = dir.Write("config.xml", config);
        if (c.password_file) {
            std::filesystem::permissions(
                dir.Write("pw", *c.password_file),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        ProgramRun run = RunProgram(dir.Path(), c.args);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
        if (c.check) {
            std::string reason;
            ProfileList profiles = LoadProfiles(path, 0, reason);
            const Profile* profile = FindProfileByName(profiles, "Climate chamber");
            ASSERT_NE(profile, nullptr) << reason;
            c.check(*profile);
        } else {
            EXPECT_EQ(ReadFileBytes(path), config);
        }
    }
}

// --list-keys names every numbered key a logger takes: the three channels,
// the six alarm zones and the 15 simulation entries one block carries.
TEST(EditProfileCommand, ListKeysNamesEveryEntryALoggerTakes) {
    TempFolder dir;
    ProgramRun run = RunProgram(dir.Path(), {"--list-keys"});
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* key :
         {"Limits/ChannelName2\t", "AlarmZones/AlarmZone[6]/Event\t",
          "Cts/SimulationEntry[15]/MaxTemp\t", "Cts/SimulationEntry[7]/Display\t"}) {
        EXPECT_NE(run.output.find(key), std::string::npos) << key;
    }
    EXPECT_EQ(run.output.find("Cts/SimulationEntry[16]"), std::string::npos);
}

// Two editors at once on different profiles: the second waits for the
// first's save and edits the file it saved, so every edit that says "saved"
// is in the file afterwards.
TEST(EditProfileCommand, TwoEditsAtOnceBothSurvive) {
    const std::string example = ReadFileBytes(std::string(MORVANE_EXAMPLES) + "/config.xml");
    constexpr int kPairs = 20;
    for (int pair = 0; pair < kPairs; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        TempFolder dir;
        const std::string path = dir.Write("config.xml", example);
        const std::string first = "first " + std::to_string(pair);
        const std::string second = "second " + std::to_string(pair);
        ProgramRun a;
        ProgramRun b;
        std::thread one([&] {
            a = RunProgram(dir.Path(),
                           {"--edit-profile", "Climate chamber", "--set", "Remark=" + first});
        });
        std::thread two([&] {
            b = RunProgram(dir.Path(),
                           {"--edit-profile", "Cold chain, English", "--set", "Remark=" + second});
        });
        one.join();
        two.join();
        EXPECT_NE(a.output.find("saved"), std::string::npos) << a.output;
        EXPECT_NE(b.output.find("saved"), std::string::npos) << b.output;
        std::string reason;
        ProfileList profiles = LoadProfiles(path, 0, reason);
        ASSERT_NE(FindProfileByName(profiles, "Climate chamber"), nullptr) << reason;
        ASSERT_NE(FindProfileByName(profiles, "Cold chain, English"), nullptr) << reason;
        EXPECT_EQ(FindProfileByName(profiles, "Climate chamber")->remark.bytes, first);
        EXPECT_EQ(FindProfileByName(profiles, "Cold chain, English")->remark.bytes, second);
    }
}

// A name is compared as the reader will read it back: a blank at the end or
// two in a row would make a second profile of an existing name.
TEST(EditProfileCommand, ANameThatExistsOnceBlanksAreCondensedIsRefused) {
    const std::string example = ReadFileBytes(std::string(MORVANE_EXAMPLES) + "/config.xml");
    const EditCase cases[] = {
        {"rename with a blank at the end",
         {"--edit-profile", "Climate chamber", "--rename", "Cold chain, English "},
         1,
         false,
         {"Name: a profile named 'Cold chain, English' exists already"}},
        {"copy with two blanks in a row",
         {"--edit-profile", "Climate chamber", "--copy-to", "Cold  chain, English"},
         1,
         false,
         {"Name: a profile named 'Cold chain, English' exists already"}},
        {"copy with a blank in front",
         {"--edit-profile", "Climate chamber", "--copy-to", " Cold chain, English"},
         1,
         false,
         {"exists already"}},
        {"--set Name with a tab inside",
         {"--edit-profile", "Climate chamber", "--set", "Name=Cold\tchain, English"},
         1,
         false,
         {"Name: another profile has this name"}},
        {"a new name with blanks the file cannot keep",
         {"--edit-profile", "Climate chamber", "--copy-to", "Climate  two"},
         1,
         false,
         {"Name: blanks at the ends or several in a row cannot be kept"}},
        {"a new name of its own",
         {"--edit-profile", "Climate chamber", "--copy-to", "Climate two"},
         0,
         true,
         {"saved"}},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        const std::string path = dir.Write("config.xml", example);
        std::vector<std::string> args = c.args;
        for (std::string& arg : args) {
            if (size_t tab = arg.find("\\t"); tab != std::string::npos) {
                arg.replace(tab, 2, "\t");
            }
        }
        ProgramRun run = RunProgram(dir.Path(), args);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(ReadFileBytes(path) != example, c.written) << run.output;
        for (const char* line : c.output) {
            EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
        }
    }
}

}  // namespace
}  // namespace morvane
