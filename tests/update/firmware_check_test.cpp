// The firmware check against a server on 127.0.0.1, with real files and a
// real shell script as the firmware updater.
#include "update/firmware_check.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/support/scoped_process_locale.h"
#include "tests/update/test_http_server.h"
#include "tests/update/test_support.h"
#include "update/updater_signature.h"

namespace morvane {
namespace {

using test::HttpAnswer;
using testing::TempFolder;

// Tests publish an index, packages and a signed shell script, queue the operator's answers, run
// one or more checks and then compare the returned end with the server's request log, the messages
// shown, the folders and the marker file the script writes. The fixture's state_ lasts for one
// test, so an answer given in one check steers the next, while settings_ may change in between.
// Answers must be queued before the check that asks for them. The runner tests start scripts of
// their own to see what a child process receives, and the last fixture swaps the built-in server
// for a Python one.
constexpr const char* kIndex =
    "; published firmware\r\n"
    "[KLV 20]\r\n"
    "CurrentPackage1=KLV20FW_1.27.pkg\r\n"
    "[KLV 21]\r\n"
    "CurrentPackage1=KLV21FW_1.30.pkg\r\n";

// Appends its argument count and arguments to the marker file, one a line,
// after a short pause (so that a caller that does not wait would notice).
HttpAnswer Answer(int status, const std::string& body) {
    HttpAnswer answer;
    answer.status = status;
    answer.body = body;
    return answer;
}

// The script appends, so the marker keeps a record of every run: one run with "/AUTO" leaves
// "1\n/AUTO\n" and two runs leave that text twice. printf repeats its format for each argument,
// which gives one line apiece. The marker path stands in single quotes, so it must not contain one
// itself.
std::string UpdaterScript(const std::string& marker) {
    return "#!/bin/sh\nsleep 0.2\nprintf '%s\\n' \"$#\" \"$@\" >> '" + marker + "'\n";
}

class FirmwareCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_.firmware_base_url = server_.BaseUrl();
        settings_.firmware_package_folder = packages_.Path();
        settings_.updater_public_key = key_.PublicHex();
        marker_ = work_.File("updater-ran");
        updater_ = UpdaterScript(marker_);
        dialogs_.default_answer = kDialogNo;  // an offer nobody scripted is declined
    }

    FirmwareCheckServices Services() {
        return {settings_, state_, dialogs_, windows_, runner_, main_window_, clock_, temp_.Path()};
    }
    FirmwareCheckEnd Check(int firmware_number, int logger_type) {
        return CheckFirmwareUpdate(firmware_number, logger_type, Services());
    }
    // The index, both packages, the updater and their signatures on the server.
    void PublishAll() {
        server_.SetFile("FwUpdater.ini", kIndex);
        Publish(server_, "KLV20FW_1.27.pkg", std::string(100000, '\x20'));
        Publish(server_, "KLV21FW_1.30.pkg", std::string(5000, '\x21'));
        Publish(server_, "Firmware-Updater.exe", updater_);
    }
    // A file and its signature on a server.
    // A package's signature covers its model, version and name too.
    void Publish(test::TestHttpServer& server, const std::string& name, const std::string& body) {
        server.SetFile(name, body);
        server.SetFile(name + ".sig", SignatureOf(name, body));
    }
    std::string SignatureOf(const std::string& name, const std::string& body) {
        if (name == "KLV20FW_1.27.pkg") {
            return key_.SignKlv20Package(body);
        }
        if (name == "KLV21FW_1.30.pkg") {
            return key_.SignPackage("KLV 21", 1300, name, body);
        }
        return key_.Sign(body);
    }
    // A signed package already in the package folder.
    void SignedOnDisk(const std::string& folder, const std::string& name = "KLV20FW_1.27.pkg") {
        test::WriteText(folder + "/" + name, "on disk");
        test::WriteText(folder + "/" + name + ".sig", SignatureOf(name, "on disk"));
    }
    std::string Marker() { return test::ReadText(marker_); }

    test::TestHttpServer server_;
    // packages_ is the configured package folder, temp_ receives the downloaded index, and work_
    // holds what the check should not touch, such as the marker.
    TempFolder packages_, temp_, work_;
    test::SigningKey key_;
    UpdateSettings settings_;
    // googletest builds a new fixture for each test, so no "skip all" or "update all" answer leaks
    // from one test into another.
    FirmwareUpdateState state_;
    testing::ScriptedDialogs dialogs_;
    test::RecordingWindowFactory windows_;
    PosixProcessRunner runner_;
    test::RecordingMainWindow main_window_;
    test::ShortPauseClock clock_;
    std::string marker_;
    std::string updater_;
};

TEST_F(FirmwareCheckTest, OtherModelsAndAMissingBaseUrlFetchNothing) {
    PublishAll();
    // Firmware 1000 is older than both published versions, so only the logger type can be the
    // reason for ending here.
    for (int type : {12, 268, 0, 9}) {
        EXPECT_EQ(Check(1000, type), FirmwareCheckEnd::kNotApplicable) << type;
    }
    // The type is now one that has a package, which leaves the empty base URL as the only reason
    // to stop.
    settings_.firmware_base_url.clear();
    EXPECT_EQ(Check(1000, kLoggerTypeKlv20), FirmwareCheckEnd::kNotApplicable);
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_TRUE(dialogs_.messages.empty());
}

// Two kinds of failure are kept apart: an answer that is no index at all (a web page, a 404) ends
// as kIndexFailed, while a readable index without a usable package name for this model ends as
// kNoPackage. A name containing a path or consisting of ".." counts as unusable, since it could
// lead out of the package folder.
TEST_F(FirmwareCheckTest, UnusableIndexEndsQuietly) {
    HttpAnswer page = Answer(200, "<html><body>Maintenance</body></html>");
    HttpAnswer not_found = Answer(404, "File not found");
    struct Case {
        const char* what;
        HttpAnswer answer;
        FirmwareCheckEnd end;
    } cases[] = {
        {"no section", Answer(200, "[KLV 21]\nCurrentPackage1=KLV21FW_1.30.pkg\n"),
         FirmwareCheckEnd::kNoPackage},
        {"no key", Answer(200, "[KLV 20]\nCurrentPackage2=KLV20FW_1.27.pkg\n"),
         FirmwareCheckEnd::kNoPackage},
        {"empty value", Answer(200, "[KLV 20]\nCurrentPackage1=\n"), FirmwareCheckEnd::kNoPackage},
        {"web page", page, FirmwareCheckEnd::kIndexFailed},
        {"404 with a plain body", not_found, FirmwareCheckEnd::kIndexFailed},
        {"path in the name", Answer(200, "[KLV 20]\nCurrentPackage1=../../KLV20FW_1.27.pkg\n"),
         FirmwareCheckEnd::kNoPackage},
        {"dot dot", Answer(200, "[KLV 20]\nCurrentPackage1=..\n"), FirmwareCheckEnd::kNoPackage},
    };
    for (const auto& c : cases) {
        // A server per row keeps the request list down to that row's own requests.
        test::TestHttpServer own;
        own.Set("FwUpdater.ini", c.answer);
        settings_.firmware_base_url = own.BaseUrl();
        EXPECT_EQ(Check(1000, kLoggerTypeKlv20), c.end) << c.what;
        // Exactly one GET: the index is neither asked for with HEAD first nor tried again, and
        // nothing is fetched on the strength of a bad index.
        EXPECT_EQ(own.Requests(), std::vector<std::string>{"GET FwUpdater.ini"}) << c.what;
    }
    EXPECT_TRUE(dialogs_.messages.empty());
    // The index is fetched without a download window, so the operator sees nothing of these
    // failures.
    EXPECT_EQ(windows_.created, 0);
    EXPECT_TRUE(std::filesystem::is_empty(packages_.Path()));
}

TEST_F(FirmwareCheckTest, IndexCopyReplacesAPlantedLink) {
    PublishAll();
    test::WriteText(work_.File("victim"), "keep me");
    std::filesystem::create_symlink(work_.File("victim"), temp_.File("FwUpdater.ini"));
    // With the package present and the logger already at 1270, the check ends right after the
    // index has been stored, which is the step under test.
    test::WriteText(packages_.File("KLV20FW_1.27.pkg"), "on disk");
    EXPECT_EQ(Check(1270, kLoggerTypeKlv20), FirmwareCheckEnd::kUpToDate);
    // The link itself must be replaced by a regular file. Writing through it would have put the
    // index into "victim", which is compared below.
    EXPECT_FALSE(std::filesystem::is_symlink(temp_.File("FwUpdater.ini")));
    EXPECT_EQ(test::ReadText(temp_.File("FwUpdater.ini")), kIndex);
    EXPECT_EQ(test::ReadText(work_.File("victim")), "keep me");
}

TEST_F(FirmwareCheckTest, PackageOnDiskIsNotFetchedBeforeTheQuestion) {
    PublishAll();
    test::WriteText(packages_.File("KLV20FW_1.27.pkg"), "on disk");
    // The first No declines this upgrade, the second declines skipping the other loggers, so
    // skip_all_updates stays false.
    dialogs_.answers = {kDialogNo, kDialogNo};
    {
        // The versions keep their decimal point under a German locale.
        testing::ScopedProcessLocale german("de_DE.UTF-8");
        EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kDeclined);
    }
    ASSERT_EQ(dialogs_.messages.size(), 2u);
    EXPECT_EQ(dialogs_.messages[0],
              "A new Firmware-Version is available for this logger. Do you want to upgrade from "
              "1.26 to 1.27?");
    EXPECT_EQ(dialogs_.messages[1], "Do you want to skip updates for all other loggers as well?");
    EXPECT_EQ(windows_.created, 0);
    // Logged requests begin with their method, so the bare name covers HEAD as well as GET.
    EXPECT_EQ(server_.CountRequests("KLV20FW_1.27.pkg"), 0u);
    EXPECT_EQ(test::ReadText(packages_.File("KLV20FW_1.27.pkg")), "on disk");
    EXPECT_FALSE(state_.skip_all_updates);
}

// The package name carries the version, compared in thousandths: 1.27 is 1270, so 1261 is asked
// while 1270 and 1271 are not, and 2.01 is 2010, just above 2009. A name without a readable
// version is not offered even to a logger reporting 0, and the check ends as up to date.
TEST_F(FirmwareCheckTest, PublishedVersionAgainstTheLoggers) {
    struct Case {
        const char* package;
        int firmware;
        bool asked;
    } cases[] = {
        {"KLV20FW_1.27.pkg", 1261, true},
        {"KLV20FW_1.27.pkg", 1270, false},
        {"KLV20FW_1.27.pkg", 1271, false},
        {"KLV20FW_2.01.pkg", 2009, true},
        {"FW1.pkg", 0, false},
        {"KLV20FW_abcd.pkg", 0, false},
    };
    for (const auto& c : cases) {
        test::TestHttpServer own;
        own.SetFile("FwUpdater.ini", std::string("[KLV 20]\nCurrentPackage1=") + c.package);
        settings_.firmware_base_url = own.BaseUrl();
        // This server has only the index, so the package must already be on disk for the check to
        // get as far as the question.
        test::WriteText(packages_.File(c.package), "on disk");
        dialogs_.messages.clear();
        // Set again for each row because a row without a question uses none of them. The second No
        // matters: a Yes would set skip_all_updates and end every later row early.
        dialogs_.answers = {kDialogNo, kDialogNo};
        FirmwareCheckEnd end = Check(c.firmware, kLoggerTypeKlv20);
        EXPECT_EQ(!dialogs_.messages.empty(), c.asked) << c.package << " " << c.firmware;
        EXPECT_EQ(end, c.asked ? FirmwareCheckEnd::kDeclined : FirmwareCheckEnd::kUpToDate)
            << c.package << " " << c.firmware;
    }
}

// The signature binds a package to the model, version and name it is
// published as: an older signed package published under a newer name (a
// rollback), another model's package, or one signed over its bytes alone is
// never handed to the updater; one published as it was signed is.
TEST_F(FirmwareCheckTest, APackageVerifiesOnlyAsWhatItWasSignedAs) {
    const std::string old_package = std::string(3000, 'o');
    struct Case {
        const char* what;
        const char* name;  // as the index publishes it
        std::string signature;
        FirmwareCheckEnd end;
    } cases[] = {
        {"as signed", "KLV20FW_9.99.pkg",
         key_.SignPackage("KLV 20", 9990, "KLV20FW_9.99.pkg", old_package),
         FirmwareCheckEnd::kUpdaterRun},
        {"older package under a newer name", "KLV20FW_9.99.pkg",
         key_.SignPackage("KLV 20", 1200, "KLV20FW_1.20.pkg", old_package),
         FirmwareCheckEnd::kPackageNotAuthentic},
        {"another model's package", "KLV20FW_9.99.pkg",
         key_.SignPackage("KLV 21", 9990, "KLV20FW_9.99.pkg", old_package),
         FirmwareCheckEnd::kPackageNotAuthentic},
        {"another version than the name", "KLV20FW_9.99.pkg",
         key_.SignPackage("KLV 20", 9000, "KLV20FW_9.99.pkg", old_package),
         FirmwareCheckEnd::kPackageNotAuthentic},
        {"the bytes alone", "KLV20FW_9.99.pkg", key_.Sign(old_package),
         FirmwareCheckEnd::kPackageNotAuthentic},
    };
    for (const Case& c : cases) {
        TempFolder packages;
        settings_.firmware_package_folder = packages.Path();
        test::TestHttpServer own;
        own.SetFile("FwUpdater.ini", std::string("[KLV 20]\nCurrentPackage1=") + c.name);
        own.SetFile(c.name, old_package);
        own.SetFile(std::string(c.name) + ".sig", c.signature);
        Publish(own, "Firmware-Updater.exe", updater_);
        settings_.firmware_base_url = own.BaseUrl();
        state_.updater_problem_told = false;
        std::filesystem::remove(marker_);
        dialogs_.answers = {kDialogYes, kDialogNo};
        EXPECT_EQ(Check(1261, kLoggerTypeKlv20), c.end) << c.what;
        EXPECT_EQ(Marker().empty(), c.end != FirmwareCheckEnd::kUpdaterRun) << c.what;
    }
}

TEST_F(FirmwareCheckTest, NoThenYesSkipsEveryLaterCheck) {
    PublishAll();
    // The second question depends on the first answer: after No it offers to skip all other
    // loggers, after Yes to update them all.
    dialogs_.answers = {kDialogNo, kDialogYes};
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kDeclined);
    EXPECT_TRUE(state_.skip_all_updates);
    EXPECT_FALSE(state_.update_all_loggers);
    // Taken before the later checks, to show that a skipped check does not even ask for the index.
    size_t requests = server_.Requests().size();
    // 1000 is older than either published version, so without the skip both models would be
    // offered an upgrade.
    EXPECT_EQ(Check(1000, kLoggerTypeKlv20), FirmwareCheckEnd::kSkippedByOperator);
    EXPECT_EQ(Check(1000, kLoggerTypeKlv21), FirmwareCheckEnd::kSkippedByOperator);
    EXPECT_EQ(server_.Requests().size(), requests);
    EXPECT_EQ(dialogs_.messages.size(), 2u);
    EXPECT_TRUE(Marker().empty());
}

TEST_F(FirmwareCheckTest, YesThenYesUpgradesLaterLoggersWithoutAsking) {
    PublishAll();
    dialogs_.answers = {kDialogYes, kDialogYes};
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterRun);
    EXPECT_TRUE(state_.update_all_loggers);
    EXPECT_EQ(dialogs_.messages.size(), 2u);
    // The "update all" answer was given for a KLV 20 but holds for a KLV 21 too. It removes the
    // question, not the version comparison: 1290 is below 1300 and is upgraded, while 1300 in the
    // next check is not.
    EXPECT_EQ(Check(1290, kLoggerTypeKlv21), FirmwareCheckEnd::kUpdaterRun);
    EXPECT_EQ(Check(1300, kLoggerTypeKlv21), FirmwareCheckEnd::kUpToDate);
    EXPECT_EQ(dialogs_.messages.size(), 2u);
    EXPECT_EQ(server_.CountRequests("FwUpdater.ini"), 3u);  // each check asks the server again
    EXPECT_EQ(server_.CountRequests("GET Firmware-Updater.exe"), 1u);  // kept and reused
    EXPECT_EQ(Marker(), "1\n/AUTO\n1\n/AUTO\n");
}

TEST_F(FirmwareCheckTest, YesThenNoAsksAgainNextTime) {
    PublishAll();
    // Two answers per check: Yes and "not all" for the first, then No and "do not skip" for the
    // second. The same logger number is passed again, so the upgrade is offered again.
    dialogs_.answers = {kDialogYes, kDialogNo, kDialogNo, kDialogNo};
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterRun);
    EXPECT_FALSE(state_.update_all_loggers);
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kDeclined);
    EXPECT_EQ(dialogs_.messages.size(), 4u);
    EXPECT_EQ(Marker(), "1\n/AUTO\n");
}

// kNotAuthentic is for a well-formed signature that does not match the bytes served. A signature
// that is missing or too short, or a key that is missing or not hex, leaves nothing to compare and
// ends as kUpdaterFailed. In both cases the script must not run.
TEST_F(FirmwareCheckTest, UpdaterThatIsNotAuthenticIsNeverRun) {
    test::SigningKey other_key;
    // The added line changes the signed bytes, so the signature of the original script no longer
    // fits.
    std::string tampered = updater_ + "rm -rf \"$HOME\"\n";
    struct Case {
        const char* what;
        std::string served;              // the updater on the server
        std::optional<std::string> sig;  // its signature; nothing: no .sig
        std::string public_key;          // the setting
        FirmwareCheckEnd end;
    } cases[] = {
        {"unsigned", updater_, std::nullopt, key_.PublicHex(), FirmwareCheckEnd::kUpdaterFailed},
        {"tampered", tampered, key_.Sign(updater_), key_.PublicHex(),
         FirmwareCheckEnd::kNotAuthentic},
        {"wrongly signed", updater_, other_key.Sign(updater_), key_.PublicHex(),
         FirmwareCheckEnd::kNotAuthentic},
        {"short signature", updater_, key_.Sign(updater_).substr(0, 63), key_.PublicHex(),
         FirmwareCheckEnd::kUpdaterFailed},
        {"no key", updater_, key_.Sign(updater_), "", FirmwareCheckEnd::kUpdaterFailed},
        {"key not hex", updater_, key_.Sign(updater_), std::string(64, 'x'),
         FirmwareCheckEnd::kUpdaterFailed},
    };
    for (const auto& c : cases) {
        test::TestHttpServer own;
        own.SetFile("FwUpdater.ini", kIndex);
        own.SetFile("Firmware-Updater.exe", c.served);
        if (c.sig) {
            own.SetFile("Firmware-Updater.exe.sig", *c.sig);
        }
        // A new folder per row, so that no updater stored by an earlier row is found on disk.
        TempFolder folder;
        // The package is authentic in each row, which leaves the updater as the only cause of
        // failure.
        SignedOnDisk(folder.Path());
        settings_.firmware_base_url = own.BaseUrl();
        settings_.firmware_package_folder = folder.Path();
        settings_.updater_public_key = c.public_key;
        dialogs_.answers = {kDialogYes, kDialogNo};
        main_window_.events.clear();
        EXPECT_EQ(Check(1261, kLoggerTypeKlv20), c.end) << c.what;
        EXPECT_TRUE(Marker().empty()) << c.what;
        // No "disable" between the two: the main window is disabled only around an actual run, and
        // the wait cursor is taken back even when the check fails.
        EXPECT_EQ(main_window_.events, (std::vector<std::string>{"wait", "arrow"})) << c.what;
    }
}

TEST_F(FirmwareCheckTest, UpdaterChangedOnDiskIsFetchedAgainOnce) {
    PublishAll();
    // The second Yes silences the questions in all later checks, so a message beyond the first two
    // can only be a report of a problem.
    dialogs_.answers = {kDialogYes, kDialogYes};
    ASSERT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterRun);
    std::string changed = updater_ + "touch '" + work_.File("changed-ran") + "'\n";
    test::WriteText(packages_.File("Firmware-Updater.exe"), changed);
    // The changed one is never run; the published one is fetched and runs.
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterRun);
    EXPECT_EQ(Marker(), "1\n/AUTO\n1\n/AUTO\n");
    EXPECT_FALSE(std::filesystem::exists(work_.File("changed-ran")));
    EXPECT_EQ(test::ReadText(packages_.File("Firmware-Updater.exe")), updater_);
    // One GET from the first check and one from the second, which found the changed file on disk.
    EXPECT_EQ(server_.CountRequests("GET Firmware-Updater.exe"), 2u);
    EXPECT_EQ(dialogs_.messages.size(), 2u);  // nothing to tell: it worked

    // The server publishes a bad one: fetched once more, still bad, not run,
    // and the operator is told once, however many checks follow.
    server_.SetFile("Firmware-Updater.exe", changed);
    // The bad script is on disk as well as on the server, so downloading cannot help.
    test::WriteText(packages_.File("Firmware-Updater.exe"), changed);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kNotAuthentic);
    }
    // Two GETs from before plus one for each of the three checks: a refused updater is fetched
    // again once per check, not in a loop.
    EXPECT_EQ(server_.CountRequests("GET Firmware-Updater.exe"), 5u);
    EXPECT_FALSE(std::filesystem::exists(work_.File("changed-ran")));
    ASSERT_EQ(dialogs_.messages.size(), 3u);
    // rfind with position 0 tests only how the message begins, so the rest of its wording may
    // change.
    EXPECT_EQ(
        dialogs_.messages[2].rfind("The firmware updater was not started: its signature could "
                                   "not be verified, and downloading it again did not help.",
                                   0),
        0u);
    EXPECT_TRUE(state_.updater_problem_told);
}

TEST_F(FirmwareCheckTest, BadUpdaterOnDiskAndNoneOnTheServerIsToldOnce) {
    PublishAll();
    // Only the program is gone; its signature is still published.
    server_.Set("Firmware-Updater.exe", Answer(404, "gone"));
    SignedOnDisk(packages_.Path());
    test::WriteText(packages_.File("Firmware-Updater.exe"), "#!/bin/sh\ntouch '" + marker_ + "'\n");
    // A real signature, but of the published script, so it does not fit the program planted beside
    // it.
    test::WriteText(packages_.File("Firmware-Updater.exe.sig"), key_.Sign(updater_));
    // Set directly to suppress both questions, so that messages holds nothing but the report.
    state_.update_all_loggers = true;
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterFailed);
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterFailed);
    EXPECT_EQ(server_.CountRequests("GET Firmware-Updater.exe"), 0u);  // HEAD refused first
    EXPECT_EQ(server_.CountRequests("HEAD Firmware-Updater.exe"), 2u);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_NE(dialogs_.messages[0].find("downloading it again did not help"), std::string::npos);
    EXPECT_TRUE(Marker().empty());
}

TEST_F(FirmwareCheckTest, MissingKeyIsToldOnce) {
    PublishAll();
    test::WriteText(packages_.File("KLV20FW_1.27.pkg"), "on disk");
    settings_.updater_public_key.clear();
    state_.update_all_loggers = true;
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterFailed);
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterFailed);
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_NE(dialogs_.messages[0].find("no valid UpdaterPublicKey"), std::string::npos);
    // The key is checked before anything is asked of the server, since an updater that cannot be
    // verified is of no use.
    EXPECT_EQ(server_.CountRequests("Firmware-Updater.exe"), 0u);
}

// The garbage is correctly signed and so passes the signature check, but the system cannot execute
// it. The end is still kUpdaterRun, which therefore does not say that the updater succeeded.
TEST_F(FirmwareCheckTest, UpdaterThatCannotStartLeavesTheWindowEnabled) {
    std::string garbage = "not a program\n";
    PublishAll();
    server_.SetFile("Firmware-Updater.exe", garbage);
    server_.SetFile("Firmware-Updater.exe.sig", key_.Sign(garbage));
    SignedOnDisk(packages_.Path());
    dialogs_.answers = {kDialogYes, kDialogNo};
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterRun);
    // "enable" has to follow "disable" even when the start fails, or the main window would stay
    // unusable.
    EXPECT_EQ(main_window_.events,
              (std::vector<std::string>{"wait", "disable", "enable", "arrow"}));
}

TEST(PosixProcessRunner, RunsWithArgumentsExitStatusAndNoInheritedFiles) {
    TempFolder folder;
    std::string script = folder.File("tool.sh");
    // The script records each argument followed by "|" and the descriptors open in its own shell,
    // then exits with 3 so that the status can be told from success and from a failed start.
    test::WriteText(script, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + folder.File("args") +
                                "'\nls /proc/$$/fd > '" + folder.File("fds") + "'\nexit 3\n");
    ::chmod(script.c_str(), 0700);
    // A descriptor opened this way survives exec, so it would show up in the script's list unless
    // the runner keeps it from the child.
    int open = ::open(script.c_str(), O_RDONLY);  // not close-on-exec
    PosixProcessRunner runner;
    // The argument with a space must arrive as one: "/AUTO|two words|", not three pieces.
    EXPECT_EQ(runner.RunAndWait(script, {"/AUTO", "two words"}), 3);
    ::close(open);
    EXPECT_EQ(test::ReadText(folder.File("args")), "/AUTO|two words|");
    // 0, 1, 2 and the one ls opens to list them.
    EXPECT_EQ(test::ReadText(folder.File("fds")).find(std::to_string(open) + "\n"),
              std::string::npos);
    // A program that cannot be started gives -1 rather than an exit status.
    EXPECT_EQ(runner.RunAndWait(folder.File("missing"), {}), -1);
}

// The updater is an outside program: it gets none of the secrets this one
// was given, whatever variable holds them.
TEST(PosixProcessRunner, ChildGetsNoSecrets) {
    struct Row {
        const char* name;
        const char* value;
        bool kept;
    } rows[] = {
        {"MORVANE_LOGGER_PASSWORD", "logger secret", false},
        {"MORVANE_RECORDS_URL", "postgresql://recorder@db/records", false},
        {"PGPASSWORD", "pg secret", false},
        {"MORVANE_TEST_DATABASE_URL", "postgresql://station:url%20secret@db/records", false},
        {"MORVANE_TEST_CONNINFO", "host=db user=station password = kw-secret", false},
        {"MORVANE_TEST_QUERY", "postgresql://db/records?user=u&password=q-secret", false},
        {"MORVANE_TEST_ENCODED", "postgresql://db/records?%70assword=e-secret", false},
        {"MORVANE_TEST_SSL", "host=db sslpassword=ssl-secret", false},
        {"MORVANE_TEST_PLAIN_URL", "postgresql://station@db/records", true},
        {"MORVANE_TEST_PORT_URL", "http://proxy:3128/", true},
        {"MORVANE_TEST_AT_IN_PATH", "https://host/a@b:c", true},
        {"MORVANE_TEST_WORD", "passwords are kept elsewhere", true},
    };
    for (const Row& row : rows) {
        setenv(row.name, row.value, 1);
    }
    TempFolder folder;
    std::string script = folder.File("env.sh");
    test::WriteText(script, "#!/bin/sh\nenv > '" + folder.File("env") + "'\n");
    ::chmod(script.c_str(), 0700);
    PosixProcessRunner runner;
    EXPECT_EQ(runner.RunAndWait(script, {}), 0);
    for (const Row& row : rows) {
        unsetenv(row.name);
    }
    std::string env = test::ReadText(folder.File("env"));
    EXPECT_NE(env.find("PATH="), std::string::npos);  // the rest is handed on
    for (const Row& row : rows) {
        EXPECT_EQ(env.find(std::string(row.name) + "=") != std::string::npos, row.kept) << row.name;
        EXPECT_EQ(env.find(row.value) != std::string::npos, row.kept) << row.name;
    }
}

// The whole road against python3's http.server: index fetched, package
// downloaded with progress, question answered Yes, updater and signature
// downloaded, signature verified, updater run with "/AUTO" and waited for.
class WholePathTest : public FirmwareCheckTest {
protected:
    void Serve(const std::string& served_updater) {
        std::string folder = site_.Path() + test::kFirmwarePath;
        std::filesystem::create_directories(folder);
        test::WriteText(folder + "FwUpdater.ini", kIndex);
        test::WriteText(folder + "KLV20FW_1.27.pkg", package_);
        test::WriteText(folder + "KLV20FW_1.27.pkg.sig", key_.SignKlv20Package(package_));
        test::WriteText(folder + "Firmware-Updater.exe", served_updater);
        test::WriteText(folder + "Firmware-Updater.exe.sig", key_.Sign(updater_));
        python_ = std::make_unique<test::PythonHttpServer>(site_.Path());
        ASSERT_TRUE(python_->Started());
        settings_.firmware_base_url = python_->UrlOf(test::kFirmwarePath);
        dialogs_.answers = {kDialogYes, kDialogNo};
    }
    TempFolder site_;
    std::string package_ = std::string(100000, '\x5A');
    std::unique_ptr<test::PythonHttpServer> python_;
};

TEST_F(WholePathTest, SignedUpdaterRunsWithAutoAndIsWaitedFor) {
    Serve(updater_);
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterRun);

    EXPECT_EQ(test::ReadText(temp_.File("FwUpdater.ini")), kIndex);
    EXPECT_EQ(test::ReadText(packages_.File("KLV20FW_1.27.pkg")), package_);
    EXPECT_TRUE(windows_.log.Has("range 1000"));
    // More than ten positions show that the bar moved in steps instead of jumping to the end.
    EXPECT_GT(windows_.log.positions.size(), 10u);
    // The package's window went up to 1000; the updater's window came after.
    EXPECT_EQ(*std::max_element(windows_.log.positions.begin(), windows_.log.positions.end()),
              1000);
    ASSERT_EQ(dialogs_.messages.size(), 2u);
    EXPECT_EQ(dialogs_.messages[1],
              "Do you want to update all other loggers as well without further inquiry?");
    EXPECT_EQ(windows_.created, 2);  // package, then updater
    EXPECT_EQ(test::ReadText(packages_.File("Firmware-Updater.exe")), updater_);
    EXPECT_EQ(test::ReadText(packages_.File("Firmware-Updater.exe.sig")), key_.Sign(updater_));
    // Run with the one argument and waited for: its mark is there on return.
    EXPECT_EQ(Marker(), "1\n/AUTO\n");
    EXPECT_EQ(main_window_.events,
              (std::vector<std::string>{"wait", "disable", "enable", "arrow"}));
    // The clock adds up the pauses requested, so this shows that the check waits on after the
    // updater has ended.
    EXPECT_GE(clock_.paused_ms.load(), kAfterUpdaterWaitMs);
}

TEST_F(WholePathTest, TamperedUpdaterEndsWithoutRunning) {
    Serve(updater_ + "touch '" + work_.File("tampered-ran") + "'\n");
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kNotAuthentic);
    // The package was verified on its own, so it stays on disk although the updater was refused.
    EXPECT_EQ(test::ReadText(packages_.File("KLV20FW_1.27.pkg")), package_);
    // Fetched twice, refused twice: the operator is told what to do.
    ASSERT_EQ(dialogs_.messages.size(), 3u);
    EXPECT_NE(dialogs_.messages[2].find("UpdaterPublicKey in morvane.ini"), std::string::npos);
    EXPECT_TRUE(Marker().empty());
    EXPECT_FALSE(std::filesystem::exists(work_.File("tampered-ran")));
    EXPECT_EQ(main_window_.events, (std::vector<std::string>{"wait", "arrow"}));
}

}  // namespace
}  // namespace morvane
