// Bad input through the real program: each case prepares a folder, runs
// morvane in it, and checks the message, the exit status, that the program
// ended (no hang) and that no file was changed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/app_test_support.h"
#include "tests/app/program_run.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::ConfigXml;
using testing::ProgramRun;
using testing::RunProgram;
using testing::TempFolder;

// A profile element with every key a programming run needs; `extra` goes
// inside it, `limits` inside Limits.
std::string Profile(const std::string& name, const std::string& extra = "",
                    const std::string& limits = "<Min0>2.0</Min0><Max0>8.0</Max0>",
                    const std::string& logger_type = "10", const std::string& temp_unit = "1") {
    // Texts go in unescaped, so a caller can pass markup or a character reference such as &#0;.
    // The whole element is one line, which keeps line numbers easy to predict. `limits` comes
    // before the fixed scale ends: a test that passes its own ScaleMax of 4000 produces two
    // ScaleMax elements, and the expected message relies on the first one being read.
    return "<Profile><Name>" + name + "</Name><LoggerType>" + logger_type +
           "</LoggerType><TempUnit>" + temp_unit + "</TempUnit><Interval>32783</Interval>" + extra +
           "<Limits>" + limits + "<ScaleMin>0</ScaleMin><ScaleMax>0</ScaleMax></Limits>" +
           "</Profile>\n";
}

std::string Config(const std::string& profiles, const std::string& declaration =
                                                    "<?xml version=\"1.0\" "
                                                    "encoding=\"windows-1252\"?>\n") {
    return declaration + "<KLV20MorvaneProfile>\n<Header/>\n<Profiles>\n" + profiles +
           "</Profiles>\n</KLV20MorvaneProfile>\n";
}

// A config.xml without faults, for cases whose fault lies elsewhere: whatever is refused then
// cannot be the profile's doing. It has static storage, so the setup lambdas use it without
// capturing it.
const std::string kGood = Config(Profile("Fridge"));

// One run of the program as a table row, filled in by position, so a change in the order of the
// fields means changing every table. RunCases works through a row as setup, copy of the
// `unchanged` files, run, then checks.
struct Case {
    const char* what;
    // Runs on the test's own thread before the program starts, and gets a fresh empty folder. It
    // must create every file listed in `unchanged`.
    std::function<void(const TempFolder&)> setup;
    std::vector<std::string> args;
    std::vector<std::string> expected;  // each must appear in the output
    // Exit status the run must end with. In these tables 2 goes with a refused command line or a
    // refused file that it names, 1 with a faulty config.xml, an unknown name for --summary or a
    // run that did not program everything, and 0 with faults that are only reported.
    int status;
    // These are read before and after the run, so list regular files only. A config.xml that is
    // missing, a folder or a FIFO stays out: it has no bytes to compare, and an ordinary open of a
    // FIFO for reading waits until someone writes.
    std::vector<std::string> unchanged;    // files that must keep their bytes
    // The default lets a row stop after `unchanged`. Rows use it to show that something did not
    // happen, for example that no "USB position" line appeared after a refusal.
    std::vector<std::string> absent = {};  // none may appear in the output
};

std::string Nested(int depth) {
    std::string xml = "<?xml version=\"1.0\"?>\n<KLV20MorvaneProfile><Header/><Profiles>";
    for (int i = 0; i < depth; ++i) {
        xml += "<a>";
    }
    return xml;  // never closed: the depth is refused before the parser sees it
}

// mkfifo fails when the name is already taken, so call this before anything else creates the file.
// ASSERT_EQ needs a function returning void and, on failure, leaves only this helper; the case
// still runs, with the failure recorded.
void Fifo(const TempFolder& dir, const std::string& name) {
    ASSERT_EQ(mkfifo(dir.File(name).c_str(), 0600), 0);
}

// Declared ahead so that the tables can come first and the runner after them.
void RunCases(const std::vector<Case>& cases);

// The rows cover what a path can turn out to be (missing, folder, FIFO, link, device) for each
// file the program is given, then bad contents and bad option values. Some go on to program the
// logger and expect its "USB position 1:" line. With ten loggers, 2 are reported as too many,
// which means 8 can be programmed at once.
TEST(BadInput, EachCaseEndsWithItsMessageAndDestroysNothing) {
    // The UTF-16 row gives its string an explicit length of 6, two bytes of mark and two
    // characters of two bytes, because a plain literal would end at the first zero byte.
    RunCases({
        {"config.xml nested 40 000 deep",
         [](const TempFolder& d) { d.Write("config.xml", Nested(40000)); },
         {"--check-config"},
         {"config.xml: line 2: elements nested deeper than 256 levels"},
         1,
         {"config.xml"}},
        {"config.xml is a folder",
         [](const TempFolder& d) { std::filesystem::create_directory(d.File("config.xml")); },
         {"--check-config"},
         {"config.xml: not a regular file (a folder)"},
         1,
         {}},
        {"config.xml is a FIFO nobody writes",
         [](const TempFolder& d) { Fifo(d, "config.xml"); },
         {"--check-config"},
         {"config.xml: not a regular file"},
         1,
         {}},
        {"config.xml missing",
         [](const TempFolder&) {},
         {"--check-config"},
         {"config.xml: not found in /"},  // the folder it was looked for in
         1,
         {}},
        {"config.xml in UTF-16",
         [](const TempFolder& d) { d.Write("config.xml", std::string("\xFF\xFE<\0?\0", 6)); },
         {"--check-config"},
         {"config.xml: starts with a UTF-16 byte-order mark"},
         1,
         {"config.xml"}},
        {"config.xml not well-formed",
         [](const TempFolder& d) {
             d.Write("config.xml",
                     "<?xml version=\"1.0\"?>\n<KLV20MorvaneProfile>\n<Header>\n"
                     "</Profiles>\n");
         },
         {"--check-config"},
         {"config.xml: line 4, column 1: Error reading end tag."},
         1,
         {"config.xml"}},
        {"config.xml with a DOCTYPE and no root",
         [](const TempFolder& d) { d.Write("config.xml", "<!DOCTYPE x>\n<other/>\n"); },
         {"--check-config"},
         {"config.xml: no KLV20MorvaneProfile element"},
         1,
         {"config.xml"}},
        {"--trace names the profile file (a typo)",
         [](const TempFolder& d) { d.Write("config.xml", kGood); },
         {"--once", "--simulate", "1", "--programmed-by", "Eve", "--trace", "config.xml"},
         {"--trace: config.xml: exists and is not a trace file"},
         2,
         {"config.xml"}},
        {"--trace through a symbolic link",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             // The link's target is the file at risk: opening trace.jsonl for writing would follow
             // the link and change this one. That is why precious.txt is listed as unchanged and
             // the link itself is not.
             d.Write("precious.txt", "keep me");
             std::filesystem::create_symlink(d.File("precious.txt"), d.File("trace.jsonl"));
         },
         {"--once", "--simulate", "1", "--programmed-by", "Eve", "--trace", "trace.jsonl"},
         {"--trace: trace.jsonl: a symbolic link"},
         2,
         {"config.xml", "precious.txt"}},
        {"--trace to a FIFO nobody reads",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             // An ordinary open of a FIFO for writing waits for a reader, and none ever comes.
             // Unlike the other --trace rows this one expects status 0 and a programmed logger, so
             // the trace must not hold up the run.
             Fifo(d, "trace.fifo");
         },
         {"--once", "--simulate", "1", "--programmed-by", "Eve", "--trace", "trace.fifo"},
         {"USB position 1:"},
         0,
         {"config.xml"}},
        {"--trace to a device",
         [](const TempFolder& d) { d.Write("config.xml", kGood); },
         {"--once", "--simulate", "1", "--programmed-by", "Eve", "--trace", "/dev/full"},
         {"--trace: /dev/full: not a regular file, pipe or terminal"},
         2,
         {"config.xml"}},
        {"--simulate names a FIFO",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             // The name is not a number, so --simulate takes it as a plan file. The plan must be
             // refused for being a FIFO, without waiting for a writer.
             Fifo(d, "plan.json");
         },
         {"--once", "--simulate", "plan.json", "--programmed-by", "Eve"},
         {"--simulate: cannot read plan.json: not a regular file"},
         2,
         {"config.xml"}},
        {"--password-file names a folder",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             std::filesystem::create_directory(d.File("secrets"));
         },
         {"--once", "--simulate", "1", "--programmed-by", "Eve", "--password-file", "secrets"},
         {"cannot read the password file secrets: not a regular file (a folder)"},
         2,
         {"config.xml"}},
        {"--password-file names a FIFO",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             Fifo(d, "pw");
         },
         {"--once", "--simulate", "1", "--programmed-by", "Eve", "--password-file", "pw"},
         {"cannot read the password file pw: not a regular file"},
         2,
         {"config.xml"}},
        {"morvane.ini linked to /dev/zero",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             // /dev/zero never reaches its end, so reading it as a settings file would not finish.
             // The row expects it to be recognised by its kind, and the run to go on with the
             // defaults to status 0.
             std::filesystem::create_symlink("/dev/zero", d.File("morvane.ini"));
         },
         {"--once", "--simulate", "1", "--programmed-by", "Eve"},
         {"morvane.ini: not a regular file; the settings are not read, every default is used",
          "USB position 1:"},
         0,
         {"config.xml"}},
        {"--once with ten loggers",
         [](const TempFolder& d) { d.Write("config.xml", kGood); },
         {"--once", "--simulate", "10", "--programmed-by", "Eve"},
         {"2 more loggers are connected than can be programmed at once"},
         1,
         {"config.xml"}},
        {"--programmed-by with an escape sequence",
         [](const TempFolder& d) { d.Write("config.xml", kGood); },
         {"--once", "--simulate", "1", "--programmed-by", "Eve\x1b]0;owned\x07"},
         {"--programmed-by must not hold control characters"},
         2,
         {"config.xml"}},
        {"a profile name with an escape sequence is shown escaped",
         [](const TempFolder& d) { d.Write("config.xml", Config(Profile("Cold\x1b[2J"))); },
         {"--list"},
         {"Cold\\x1B[2J"},
         0,
         {"config.xml"}},
        {"an unknown LoggerType gets a status line",
         [](const TempFolder& d) {
             // The type 99 goes in as the fourth argument, so `extra` and `limits` have to be
             // spelled out before it. The fault must show up in the status line of the USB
             // position, not just in --check-config.
             d.Write("config.xml",
                     Config(Profile("Odd", "", "<Min0>1</Min0><Max0>2</Max0>", "99")));
         },
         {"--once", "--simulate", "1", "--programmed-by", "Eve"},
         {"USB position 1:", "logger type (LoggerType) is not one this program knows"},
         1,
         {"config.xml"}},
    });
}

// Works in two passes: the first prepares every folder and starts every program, the second
// collects and checks the results in table order. Checks use EXPECT, so one failing case does not
// hide the others.
void RunCases(const std::vector<Case>& cases) {
    // The cases run side by side, each in its own folder (and so with its own
    // single-instance lock), to keep the test short.
    std::vector<std::unique_ptr<TempFolder>> dirs;
    // before[k][i] holds the bytes of file i in the `unchanged` list of case k, so both passes
    // must go through that list in the same order.
    std::vector<std::vector<std::string>> before(cases.size());
    // Declared after `dirs` on purpose: locals are destroyed in reverse order, and a future from
    // std::async waits for its thread when destroyed. On an early exit the folders therefore
    // outlive the programs running in them.
    std::vector<std::future<ProgramRun>> runs;
    for (size_t i = 0; i < cases.size(); ++i) {
        dirs.push_back(std::make_unique<TempFolder>());
        cases[i].setup(*dirs[i]);
        for (const std::string& name : cases[i].unchanged) {
            // Read after setup has written the files and before the program starts; any later and
            // a change made by the program could end up in the reference copy.
            before[i].push_back(testing::ReadFileBytes(dirs[i]->File(name)));
        }
        // launch::async gives each run its own thread; without it the library may put a run off
        // until get(), and the cases would run one after another. The time of 30000 ms must be
        // passed here, although direct calls leave it out, because default arguments are lost when
        // a function is passed as a pointer.
        runs.push_back(std::async(std::launch::async, RunProgram, dirs[i]->Path(), cases[i].args,
                                  std::chrono::milliseconds(30000)));
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const TempFolder& dir = *dirs[k];
        // Adds the row's description to every failure below, since all rows share the same check
        // lines.
        SCOPED_TRACE(c.what);
        // Waits for this program to end, which must come before its files are compared. Cases that
        // finished earlier just keep their result until their turn.
        ProgramRun run = runs[k].get();
        EXPECT_EQ(run.status, c.status) << run.output;
        for (const std::string& text : c.expected) {
            EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
        }
        for (const std::string& text : c.absent) {
            EXPECT_EQ(run.output.find(text), std::string::npos) << text << "\n" << run.output;
        }
        // Nothing reaches the terminal raw.
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
        for (size_t i = 0; i < c.unchanged.size(); ++i) {
            EXPECT_EQ(testing::ReadFileBytes(dir.File(c.unchanged[i])), before[k][i])
                << c.unchanged[i];
        }
    }
}

// morvane.ini: every fault is said once at start, naming the file, the line,
// the key, the value and what is used instead.
TEST(BadInput, SettingsFaultsAreSaidOnceAtStart) {
    // Each row expects status 0: a faulty setting is reported and the program carries on. Rows
    // that program a logger also switch the records off in the ini file.
    RunCases({
        {"morvane.ini: a download limit that is not a number",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             d.Write("morvane.ini", "[Update]\nMaxDownloadMiB=abc\n[Records]\nEnabled=0\n");
         },
         {"--once", "--simulate", "1", "--programmed-by", "Eve"},
         {"morvane: morvane.ini: line 2: [Update] MaxDownloadMiB=abc is not a whole number from 1 "
          "to 1024; the default 64 is used\n",
          "USB position 1:"},
         0,
         {"config.xml", "morvane.ini"}},
        {"morvane.ini: a firmware address that is not http(s), said at start",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             d.Write("morvane.ini",
                     "[Update]\nFirmwareBaseUrl=file:///etc/\n[Records]\nEnabled=0\n");
         },
         {"--once", "--simulate", "1", "--programmed-by", "Eve"},
         {"morvane.ini: line 2: [Update] FirmwareBaseUrl=file:///etc/ is not an http:// or "
          "https:// address; the firmware check is off"},
         0,
         {"config.xml", "morvane.ini"}},
        {"morvane.ini with a byte-order mark: the first section is read",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             d.Write("morvane.ini", "\xEF\xBB\xBF[Records]\r\nEnabled=nein\r\n");
         },
         {"--check-config"},
         {"morvane.ini: line 2: [Records] Enabled=nein is neither 1 nor 0"},
         0,
         {"morvane.ini"}},
        {"morvane.ini: a key given twice",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             d.Write("morvane.ini", "[Programming]\nParallel=0\nParallel=1\n");
         },
         {"--check-config"},
         {"morvane.ini: line 3: [Programming] Parallel is given again (first on line 2); the last "
          "one is used"},
         0,
         {"morvane.ini"}},
    });
}

// Options that contradict each other are a usage error, never resolved on a
// guess.
TEST(BadInput, ContradictingOptionsAreAUsageError) {
    // Several rows write no config.xml, so the refusal must not depend on one being there.
    // "Usage:" and "Fridge" in the absent lists show that neither of the two options was carried
    // out before the refusal.
    RunCases({
        {"--help with --records",
         [](const TempFolder&) {},
         {"--help", "--records"},
         {"morvane: --help and --records exclude each other"},
         2,
         {},
         {"Usage:"}},
        {"--once with --check-config",
         [](const TempFolder& d) { d.Write("config.xml", kGood); },
         {"--once", "--check-config"},
         {"morvane: --once does not go with --check-config"},
         2,
         {},
         {"Fridge"}},
        {"--list with --summary",
         [](const TempFolder& d) { d.Write("config.xml", kGood); },
         {"--list", "--summary", "Fridge"},
         {"morvane: --list and --summary exclude each other"},
         2,
         {}},
        {"--version with --terminal",
         [](const TempFolder&) {},
         {"--version", "--terminal"},
         {"morvane: --terminal does not go with --version"},
         2,
         {}},
        {"--records with --simulate",
         [](const TempFolder&) {},
         {"--records", "--simulate", "1"},
         {"morvane: --simulate does not go with --records"},
         2,
         {}},
        {"--devices with --once",
         [](const TempFolder&) {},
         {"--devices", "--once"},
         {"morvane: --once does not go with --devices"},
         2,
         {}},
        {"--profile given twice",
         [](const TempFolder& d) { d.Write("config.xml", kGood); },
         {"--once", "--profile", "Fridge", "--profile", "Other", "--programmed-by", "Eve"},
         {"morvane: --profile is given twice"},
         2,
         {"config.xml"}},
    });
}

// Dates and forms that cannot be meant are usage errors, and a long bad
// value is echoed by its start only.
TEST(BadInput, ImpossibleDatesEmptyFormatsAndLongValues) {
    const std::string long_value(100 * 1024, 'x');
    RunCases({
        {"a day February does not have",
         [](const TempFolder&) {},
         {"--records", "--since", "2026-02-30"},
         {"--since takes a date YYYY-MM-DD", "not '2026-02-30'"},
         2,
         {}},
        {"February 29 of a year that has none",
         [](const TempFolder&) {},
         {"--records", "--since", "2025-02-29T10:00"},
         {"--since takes a date"},
         2,
         {}},
        {"--until before --since",
         [](const TempFolder&) {},
         {"--report", "--output", "r.pdf", "--since", "2026-03-02", "--until", "2026-03-01"},
         {"--until 2026-03-01 is not after --since 2026-03-02"},
         2,
         {},
         {"r.pdf:"}},
        {"an empty --format",
         [](const TempFolder&) {},
         {"--records", "--format", ""},
         {"--format takes table, csv or json, not ''"},
         2,
         {}},
        {"a 100 KB value",
         [](const TempFolder& d) { d.Write("config.xml", kGood); },
         {"--edit-profile", "Fridge", "--set", "Interval=" + long_value},
         {"Interval: not a duration", "... (102400 bytes)"},
         1,
         {"config.xml"},
         {std::string(1000, 'x')}},
        {"a 100 KB option",
         [](const TempFolder&) {},
         {"--" + long_value},
         {"unknown option", "(102402 bytes)"},
         2,
         {},
         {std::string(1000, 'x')}},
    });
}

// The logger password and the operator's name are refused at start when the
// logger could not use them; serial numbers show unsigned.
TEST(BadInput, LoggerPasswordNameAndSerialNumber) {
    // The omega in the name row is written as its UTF-8 bytes, and the literal is split before "B"
    // because a hex escape takes in every hex digit that follows, so \xA9B would be read as one
    // number.
    RunCases({
        {"an empty password file",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             // A line end alone counts as an empty password, so the line end is not part of the
             // password.
             d.Write("pw", "\n");
             // Owner-only access, so that the mode check, which the next row sets off, has nothing
             // to object to and the empty password is what gets reported.
             chmod(d.File("pw").c_str(), 0600);
         },
         {"--once", "--simulate", "1", "--programmed-by", "Eve", "--password-file", "pw"},
         {"the logger password in the password file pw is empty"},
         2,
         {"config.xml"}},
        {"a password file that others can read",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             d.Write("pw", "secret\n");
             // 0644 lets group and others read the file, which is enough for a refusal even though
             // the password itself is usable. The absent list checks that the password is not
             // printed and that no logger was started.
             chmod(d.File("pw").c_str(), 0644);
         },
         {"--once", "--simulate", "1", "--programmed-by", "Eve", "--password-file", "pw"},
         {"the password file pw has mode 0644: group or others can read or change it"},
         2,
         {"config.xml"},
         {"secret", "USB position"}},
        {"--programmed-by with a character Windows-1252 cannot hold",
         [](const TempFolder& d) { d.Write("config.xml", kGood); },
         {"--once", "--simulate", "1", "--programmed-by",
          "A\xCE\xA9"
          "B"},
         {"--programmed-by holds a character that Windows-1252 cannot hold"},
         2,
         {"config.xml"},
         {"USB position"}},
        {"a serial number of 2^31 and more",
         [](const TempFolder& d) {
             d.Write("config.xml", kGood);
             // Both numbers are above 2147483647, the largest signed 32-bit value. Printed as
             // signed they would come out as -1294967296 and -1, which the absent text "#-"
             // catches.
             d.Write("plan.json", R"([{"serial": 3000000000}, {"serial": 4294967295}])");
             d.Write("morvane.ini", "[Records]\nEnabled=0\n");
         },
         {"--once", "--simulate", "./plan.json", "--programmed-by", "Eve"},
         {"Logger #3000000000 has been programmed", "Logger #4294967295 has been programmed"},
         0,
         {"config.xml"},
         {"#-"}},
    });
}

// Text from a profile or the command line reaches the terminal escaped.
TEST(BadInput, ProfileAndCommandLineTextReachesTheTerminalEscaped) {
    // Expected texts hold a doubled backslash, so they match the four visible characters \x1B in
    // the output. RunCases also checks every output for a raw escape byte.
    RunCases({
        {"--summary of a profile with an escape sequence",
         [](const TempFolder& d) {
             // The raw control bytes 0x1B and 0x07 are written into the XML itself. Both must come
             // out escaped, while the printable "]0;owned" between them stays as it is.
             d.Write("config.xml",
                     Config(Profile("Fridge", "<ReportTitle>T\x1b]0;owned\x07</ReportTitle>")));
         },
         {"--summary", "Fridge"},
         {"T\\x1B]0;owned\\x07"},
         0,
         {"config.xml"}},
        {"--summary of a name with an escape sequence",
         [](const TempFolder& d) { d.Write("config.xml", kGood); },
         {"--summary", "No\x1b[2J"},
         {"no profile named 'No\\x1B[2J'"},
         1,
         {"config.xml"}},
        {"--profile naming no profile, with an escape sequence",
         [](const TempFolder& d) { d.Write("config.xml", kGood); },
         {"--once", "--simulate", "1", "--programmed-by", "Eve", "--profile", "X\x1b[2J"},
         {"config.xml has no configuration named \"X\\x1B[2J\""},
         2,
         {"config.xml"}},
        {"an unknown option with an escape sequence",
         [](const TempFolder&) {},
         {"--\x1b[2J"},
         {"unknown option '--\\x1B[2J'"},
         2,
         {}},
        {"--check-config warns of a second profile of the same name",
         [](const TempFolder& d) {
             d.Write("config.xml",
                     Config(Profile("Fridge") + Profile("Other") + Profile("Fridge")));
         },
         {"--check-config"},
         {"Fridge (config.xml, line 7): OK\n  warning: profile 1 has the same name; --profile "
          "and --summary always choose that one\n"},
         0,
         {"config.xml"}},
    });
}

// --check-config on a file of broken profiles lists each fault with its field.
TEST(BadInput, CheckConfigListsEveryProfileFault) {
    TempFolder dir;
    std::string profiles =
        Profile("Unit 3", "", "<Min0>1</Min0><Max0>2</Max0>", "10", "3") +
        Profile("NaN limit", "", "<Min0>nan</Min0><Max0>2</Max0>") +
        Profile("Huge limit", "", "<Min0>1</Min0><Max0>1e999</Max0>") +
        Profile("Min above Max", "", "<Min0>9</Min0><Max0>2</Max0>") +
        Profile("Long title", "<ReportTitle>" + std::string(256, 't') + "</ReportTitle>") +
        Profile("Long channel", "",
                "<Min0>1</Min0><Max0>2</Max0><ChannelName0>" + std::string(256, 'c') +
                    "</ChannelName0>") +
        Profile("Long password", "<LoggerPassword>" + std::string(33, 'p') + "</LoggerPassword>") +
        Profile("Bad type", "", "<Min0>1</Min0><Max0>2</Max0>", "99") +
        Profile("Zero in text", "<Remark>a&#0;b</Remark>") +
        Profile("Big scale", "", "<Min0>1</Min0><Max0>2</Max0><ScaleMax>4000</ScaleMax>") +
        Profile("Missing language", "<Language>7</Language><Layout>Nowhere</Layout>") +
        // Values that would reach the logger wrapped: Min 4000 as -2553.6, Leds 300 as 44.
        Profile("Wrapped zone",
                "<ActivationEnergy>83.1</ActivationEnergy><AlarmZoneChannel>1</AlarmZoneChannel>"
                "<AlarmZones><AlarmZone><Zone>1</Zone><MaxExceedings>3</MaxExceedings>"
                "<Delay>70000</Delay><Leds>300</Leds><Max>32767</Max><Min>4000</Min>"
                "<Event>1</Event></AlarmZone></AlarmZones>",
                "<Min0>2.0</Min0><Max0>8.0</Max0>", "11") +
        Profile("Good");
    dir.Write("config.xml", Config(profiles));
    ProgramRun run = RunProgram(dir.Path(), {"--check-config"});
    EXPECT_EQ(run.status, 1) << run.output;
    // Each profile with its line in config.xml (the first is on line 5), each
    // fault with its field and value.
    const char* expected[] = {
        "Unit 3 (config.xml, line 5): 1 fault\n  TempUnit = \"3\": The configuration's "
        "temperature unit (TempUnit) is neither 1 (Celsius) nor 2 (Fahrenheit)\n",
        "NaN limit (config.xml, line 6): 1 fault\n  Limits/Min0 = \"nan\": A channel limit (Min "
        "or Max) is not a number the logger can hold\n",
        "Huge limit (config.xml, line 7): 1 fault\n  Limits/Max0 = \"1e999\": A channel limit "
        "(Min or Max) is not a number the logger can hold\n",
        "Min above Max (config.xml, line 8): 1 fault\n  Limits/Min0 = \"9\": A channel's lower "
        "limit (Min) is above its upper limit (Max)\n",
        "Long title (config.xml, line 9): 1 fault\n  ReportTitle = \"tttttttttttttttttttttttttttt"
        "tttttttttttt...\": The report title is longer than 255 bytes\n",
        "Long channel (config.xml, line 10): 1 fault\n  Limits/ChannelName0 = \"cccccccccccccccc"
        "cccccccccccccccccccccccc...\": A channel name is longer than 255 bytes\n",
        "Long password (config.xml, line 11): 1 fault\n  LoggerPassword: The logger password is "
        "longer than 32 bytes\n",
        "Bad type (config.xml, line 12): 1 fault\n  LoggerType = \"99\": The configuration's "
        "logger type (LoggerType) is not one this program knows\n",
        "Zero in text (config.xml, line 13): 1 fault\n  Remark = \"a\\x00b\": A text of the "
        "configuration holds control characters\n",
        "Big scale (config.xml, line 14): 1 fault\n  Limits/ScaleMax = \"4000\": A scale end is "
        "not a number the logger can hold (-3276.8 to 3276.7)\n",
        // No file of that language or layout at all: said so, apart from "cannot be read".
        "Missing language (config.xml, line 15): OK\n  warning: Language = \"7\": no language "
        "package for language 7\n  warning: Layout = \"Nowhere\": no layout named \"Nowhere\"\n",
        "Wrapped zone (config.xml, line 16): 3 faults\n"
        "  AlarmZones/AlarmZone[1]/Leds = \"300\": Leds takes 0 to 255 (the logger keeps one "
        "byte)\n"
        "  AlarmZones/AlarmZone[1]/Delay = \"70000\": Delay takes 0 to 65535 (the logger keeps 16 "
        "bits)\n"
        "  AlarmZones/AlarmZone[1]/Min = \"4000\": Min takes -3276 to 3276 whole degrees",
        "Good (config.xml, line 17): OK\n",
    };
    for (const char* text : expected) {
        EXPECT_NE(run.output.find(text), std::string::npos) << text << "\n" << run.output;
    }
}

// The shipped examples are what a newcomer checks first: no fault, no warning.
TEST(BadInput, TheExamplesPassCheckConfigWithoutAWarning) {
    // Runs directly in the examples folder, not in a temporary copy, so the files are checked
    // exactly as they are.
    ProgramRun run = RunProgram(MORVANE_EXAMPLES, {"--check-config"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("warning"), std::string::npos) << run.output;
    // This also matches the word "default", so a settings message such as "the default 64 is used"
    // would fail the test too.
    EXPECT_EQ(run.output.find("fault"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace morvane
