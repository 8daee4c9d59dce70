// morvane --edit-profile as a process: exit 0 written, 1 a fault with
// nothing written, 2 usage; the faults named with their keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
}  // namespace morvane
