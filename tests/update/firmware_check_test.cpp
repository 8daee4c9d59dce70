// The firmware check against a server on 127.0.0.1, with real files and a
// real shell script as the firmware updater.
#include "update/firmware_check.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/update/test_http_server.h"
#include "tests/update/test_support.h"
#include "update/updater_signature.h"

namespace morvane {
namespace {

using test::HttpAnswer;
using test::TempFolder;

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

std::string UpdaterScript(const std::string& marker) {
    return "#!/bin/sh\nsleep 0.2\nprintf '%s\\n' \"$#\" \"$@\" >> '" + marker + "'\n";
}

class FirmwareCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.firmwareBaseUrl = server.BaseUrl();
        settings.firmwarePackageFolder = packages.Path();
        settings.updaterPublicKey = key.PublicHex();
        marker = work / "updater-ran";
        updater = UpdaterScript(marker);
    }

    FirmwareCheckServices Services() {
        return {settings, state, dialogs, windows, runner, mainWindow, clock, temp.Path()};
    }
    FirmwareCheckEnd Check(int firmwareNumber, int loggerType) {
        return CheckFirmwareUpdate(firmwareNumber, loggerType, Services());
    }
    // The index, both packages, the updater and its signature on the server.
    void PublishAll() {
        server.SetFile("FwUpdater.ini", kIndex);
        server.SetFile("KLV20FW_1.27.pkg", std::string(100000, '\x20'));
        server.SetFile("KLV21FW_1.30.pkg", std::string(5000, '\x21'));
        server.SetFile("Firmware-Updater.exe", updater);
        server.SetFile("Firmware-Updater.exe.sig", key.Sign(updater));
    }
    std::string Marker() { return test::ReadText(marker); }

    test::TestHttpServer server;
    TempFolder packages, temp, work;
    test::SigningKey key;
    UpdateSettings settings;
    FirmwareUpdateState state;
    test::ScriptedDialogs dialogs;
    test::RecordingWindowFactory windows;
    PosixProcessRunner runner;
    test::RecordingMainWindow mainWindow;
    test::ShortPauseClock clock;
    std::string marker;
    std::string updater;
};

TEST_F(FirmwareCheckTest, OtherModelsAndAMissingBaseUrlFetchNothing) {
    PublishAll();
    for (int type : {12, 268, 0, 9}) {
        EXPECT_EQ(Check(1000, type), FirmwareCheckEnd::kNotApplicable) << type;
    }
    settings.firmwareBaseUrl.clear();
    EXPECT_EQ(Check(1000, kLoggerTypeKlv20), FirmwareCheckEnd::kNotApplicable);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(dialogs.asked.empty());
}

TEST_F(FirmwareCheckTest, UnusableIndexEndsQuietly) {
    HttpAnswer page = Answer(200, "<html><body>Maintenance</body></html>");
    HttpAnswer notFound = Answer(404, "File not found");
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
        {"404 with a plain body", notFound, FirmwareCheckEnd::kIndexFailed},
        {"path in the name", Answer(200, "[KLV 20]\nCurrentPackage1=../../KLV20FW_1.27.pkg\n"),
         FirmwareCheckEnd::kNoPackage},
        {"dot dot", Answer(200, "[KLV 20]\nCurrentPackage1=..\n"), FirmwareCheckEnd::kNoPackage},
    };
    for (const auto& c : cases) {
        test::TestHttpServer own;
        own.Set("FwUpdater.ini", c.answer);
        settings.firmwareBaseUrl = own.BaseUrl();
        EXPECT_EQ(Check(1000, kLoggerTypeKlv20), c.end) << c.what;
        EXPECT_EQ(own.Requests(), std::vector<std::string>{"GET FwUpdater.ini"}) << c.what;
    }
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(windows.created, 0);
    EXPECT_TRUE(std::filesystem::is_empty(packages.Path()));
}

TEST_F(FirmwareCheckTest, IndexCopyReplacesAPlantedLink) {
    PublishAll();
    test::WriteText(work / "victim", "keep me");
    std::filesystem::create_symlink(work / "victim", temp / "FwUpdater.ini");
    test::WriteText(packages / "KLV20FW_1.27.pkg", "on disk");
    EXPECT_EQ(Check(1270, kLoggerTypeKlv20), FirmwareCheckEnd::kUpToDate);
    EXPECT_FALSE(std::filesystem::is_symlink(temp / "FwUpdater.ini"));
    EXPECT_EQ(test::ReadText(temp / "FwUpdater.ini"), kIndex);
    EXPECT_EQ(test::ReadText(work / "victim"), "keep me");
}

TEST_F(FirmwareCheckTest, PackageOnDiskIsNotFetchedBeforeTheQuestion) {
    PublishAll();
    test::WriteText(packages / "KLV20FW_1.27.pkg", "on disk");
    dialogs.answers = {kDialogNo, kDialogNo};
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kDeclined);
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[0],
              "A new Firmware-Version is available for this logger. Do you want to upgrade from "
              "1.26 to 1.27?");
    EXPECT_EQ(dialogs.asked[1], "Do you want to skip updates for all other loggers as well?");
    EXPECT_EQ(windows.created, 0);
    EXPECT_EQ(server.CountRequests("KLV20FW_1.27.pkg"), 0u);
    EXPECT_EQ(test::ReadText(packages / "KLV20FW_1.27.pkg"), "on disk");
    EXPECT_FALSE(state.SkipAllUpdates);
}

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
        settings.firmwareBaseUrl = own.BaseUrl();
        test::WriteText(packages / c.package, "on disk");
        dialogs.asked.clear();
        dialogs.answers = {kDialogNo, kDialogNo};
        FirmwareCheckEnd end = Check(c.firmware, kLoggerTypeKlv20);
        EXPECT_EQ(!dialogs.asked.empty(), c.asked) << c.package << " " << c.firmware;
        EXPECT_EQ(end, c.asked ? FirmwareCheckEnd::kDeclined : FirmwareCheckEnd::kUpToDate)
            << c.package << " " << c.firmware;
    }
}

TEST_F(FirmwareCheckTest, NoThenYesSkipsEveryLaterCheck) {
    PublishAll();
    dialogs.answers = {kDialogNo, kDialogYes};
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kDeclined);
    EXPECT_TRUE(state.SkipAllUpdates);
    EXPECT_FALSE(state.UpdateAllLoggers);
    size_t requests = server.Requests().size();
    EXPECT_EQ(Check(1000, kLoggerTypeKlv20), FirmwareCheckEnd::kSkippedByOperator);
    EXPECT_EQ(Check(1000, kLoggerTypeKlv21), FirmwareCheckEnd::kSkippedByOperator);
    EXPECT_EQ(server.Requests().size(), requests);
    EXPECT_EQ(dialogs.asked.size(), 2u);
    EXPECT_TRUE(Marker().empty());
}

TEST_F(FirmwareCheckTest, YesThenYesUpgradesLaterLoggersWithoutAsking) {
    PublishAll();
    dialogs.answers = {kDialogYes, kDialogYes};
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterRun);
    EXPECT_TRUE(state.UpdateAllLoggers);
    EXPECT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(Check(1290, kLoggerTypeKlv21), FirmwareCheckEnd::kUpdaterRun);
    EXPECT_EQ(Check(1300, kLoggerTypeKlv21), FirmwareCheckEnd::kUpToDate);
    EXPECT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(server.CountRequests("FwUpdater.ini"), 3u);  // each check asks the server again
    EXPECT_EQ(server.CountRequests("GET Firmware-Updater.exe"), 1u);  // kept and reused
    EXPECT_EQ(Marker(), "1\n/AUTO\n1\n/AUTO\n");
}

TEST_F(FirmwareCheckTest, YesThenNoAsksAgainNextTime) {
    PublishAll();
    dialogs.answers = {kDialogYes, kDialogNo, kDialogNo, kDialogNo};
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterRun);
    EXPECT_FALSE(state.UpdateAllLoggers);
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kDeclined);
    EXPECT_EQ(dialogs.asked.size(), 4u);
    EXPECT_EQ(Marker(), "1\n/AUTO\n");
}

TEST_F(FirmwareCheckTest, UpdaterThatIsNotAuthenticIsNeverRun) {
    test::SigningKey otherKey;
    std::string tampered = updater + "rm -rf \"$HOME\"\n";
    struct Case {
        const char* what;
        std::string served;              // the updater on the server
        std::optional<std::string> sig;  // its signature; nothing: no .sig
        std::string publicKey;           // the setting
        FirmwareCheckEnd end;
    } cases[] = {
        {"unsigned", updater, std::nullopt, key.PublicHex(), FirmwareCheckEnd::kUpdaterFailed},
        {"tampered", tampered, key.Sign(updater), key.PublicHex(), FirmwareCheckEnd::kNotAuthentic},
        {"wrongly signed", updater, otherKey.Sign(updater), key.PublicHex(),
         FirmwareCheckEnd::kNotAuthentic},
        {"short signature", updater, key.Sign(updater).substr(0, 63), key.PublicHex(),
         FirmwareCheckEnd::kUpdaterFailed},
        {"no key", updater, key.Sign(updater), "", FirmwareCheckEnd::kUpdaterFailed},
        {"key not hex", updater, key.Sign(updater), std::string(64, 'x'),
         FirmwareCheckEnd::kUpdaterFailed},
    };
    for (const auto& c : cases) {
        test::TestHttpServer own;
        own.SetFile("FwUpdater.ini", kIndex);
        own.SetFile("Firmware-Updater.exe", c.served);
        if (c.sig) {
            own.SetFile("Firmware-Updater.exe.sig", *c.sig);
        }
        TempFolder folder;
        test::WriteText(folder / "KLV20FW_1.27.pkg", "on disk");
        settings.firmwareBaseUrl = own.BaseUrl();
        settings.firmwarePackageFolder = folder.Path();
        settings.updaterPublicKey = c.publicKey;
        dialogs.answers = {kDialogYes, kDialogNo};
        mainWindow.events.clear();
        EXPECT_EQ(Check(1261, kLoggerTypeKlv20), c.end) << c.what;
        EXPECT_TRUE(Marker().empty()) << c.what;
        EXPECT_EQ(mainWindow.events, (std::vector<std::string>{"wait", "arrow"})) << c.what;
    }
}

TEST_F(FirmwareCheckTest, UpdaterChangedOnDiskAfterARunIsNotRunAgain) {
    PublishAll();
    dialogs.answers = {kDialogYes, kDialogYes};
    ASSERT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterRun);
    test::WriteText(packages / "Firmware-Updater.exe", updater + "echo changed\n");
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kNotAuthentic);
    EXPECT_EQ(Marker(), "1\n/AUTO\n");
}

TEST_F(FirmwareCheckTest, UpdaterThatCannotStartLeavesTheWindowEnabled) {
    std::string garbage = "not a program\n";
    PublishAll();
    server.SetFile("Firmware-Updater.exe", garbage);
    server.SetFile("Firmware-Updater.exe.sig", key.Sign(garbage));
    test::WriteText(packages / "KLV20FW_1.27.pkg", "on disk");
    dialogs.answers = {kDialogYes, kDialogNo};
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterRun);
    EXPECT_EQ(mainWindow.events, (std::vector<std::string>{"wait", "disable", "enable", "arrow"}));
    EXPECT_FALSE(state.UpdaterRunning);
}

TEST_F(FirmwareCheckTest, SecondStartWaitsForTheRunningUpdater) {
    test::WriteText(packages / "Firmware-Updater.exe", updater);
    test::WriteText(packages / "Firmware-Updater.exe.sig", key.Sign(updater));
    state.UpdaterRunning = true;
    std::thread first([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_TRUE(Marker().empty());  // nothing started while the first one runs
        state.UpdaterRunning = false;
    });
    EXPECT_TRUE(RunFirmwareUpdater(packages / "Firmware-Updater.exe", Services()));
    first.join();
    EXPECT_EQ(Marker(), "1\n/AUTO\n");
    EXPECT_GE(clock.pausedMs.load(), kUpdaterBusyPollMs);
}

TEST(PosixProcessRunner, RunsWithArgumentsExitStatusAndNoInheritedFiles) {
    TempFolder folder;
    std::string script = folder / "tool.sh";
    test::WriteText(script, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + (folder / "args") +
                                "'\nls /proc/$$/fd > '" + (folder / "fds") + "'\nexit 3\n");
    ::chmod(script.c_str(), 0700);
    int open = ::open(script.c_str(), O_RDONLY);  // not close-on-exec
    PosixProcessRunner runner;
    EXPECT_EQ(runner.RunAndWait(script, {"/AUTO", "two words"}), 3);
    ::close(open);
    EXPECT_EQ(test::ReadText(folder / "args"), "/AUTO|two words|");
    // 0, 1, 2 and the one ls opens to list them.
    EXPECT_EQ(test::ReadText(folder / "fds").find(std::to_string(open) + "\n"), std::string::npos);
    EXPECT_EQ(runner.RunAndWait(folder / "missing", {}), -1);
}

// The whole road against python3's http.server: index fetched, package
// downloaded with progress, question answered Yes, updater and signature
// downloaded, signature verified, updater run with "/AUTO" and waited for.
class WholePathTest : public FirmwareCheckTest {
protected:
    void Serve(const std::string& servedUpdater) {
        std::string folder = site.Path() + test::kFirmwarePath;
        std::filesystem::create_directories(folder);
        test::WriteText(folder + "FwUpdater.ini", kIndex);
        test::WriteText(folder + "KLV20FW_1.27.pkg", package);
        test::WriteText(folder + "Firmware-Updater.exe", servedUpdater);
        test::WriteText(folder + "Firmware-Updater.exe.sig", key.Sign(updater));
        python = std::make_unique<test::PythonHttpServer>(site.Path());
        ASSERT_TRUE(python->Started());
        settings.firmwareBaseUrl = python->UrlOf(test::kFirmwarePath);
        dialogs.answers = {kDialogYes, kDialogNo};
    }
    TempFolder site;
    std::string package = std::string(100000, '\x5A');
    std::unique_ptr<test::PythonHttpServer> python;
};

TEST_F(WholePathTest, SignedUpdaterRunsWithAutoAndIsWaitedFor) {
    Serve(updater);
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kUpdaterRun);

    EXPECT_EQ(test::ReadText(temp / "FwUpdater.ini"), kIndex);
    EXPECT_EQ(test::ReadText(packages / "KLV20FW_1.27.pkg"), package);
    EXPECT_TRUE(windows.log.Has("range 1000"));
    EXPECT_GT(windows.log.positions.size(), 10u);
    // The package's window went up to 1000; the updater's window came after.
    EXPECT_EQ(*std::max_element(windows.log.positions.begin(), windows.log.positions.end()), 1000);
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[1],
              "Do you want to update all other loggers as well without further inquiry?");
    EXPECT_EQ(windows.created, 2);  // package, then updater
    EXPECT_EQ(test::ReadText(packages / "Firmware-Updater.exe"), updater);
    EXPECT_EQ(test::ReadText(packages / "Firmware-Updater.exe.sig"), key.Sign(updater));
    // Run with the one argument and waited for: its mark is there on return.
    EXPECT_EQ(Marker(), "1\n/AUTO\n");
    EXPECT_EQ(mainWindow.events, (std::vector<std::string>{"wait", "disable", "enable", "arrow"}));
    EXPECT_GE(clock.pausedMs.load(), kAfterUpdaterWaitMs);
    EXPECT_FALSE(state.UpdaterRunning);
}

TEST_F(WholePathTest, TamperedUpdaterEndsWithoutRunning) {
    Serve(updater + "touch '" + (work / "tampered-ran") + "'\n");
    EXPECT_EQ(Check(1261, kLoggerTypeKlv20), FirmwareCheckEnd::kNotAuthentic);
    EXPECT_EQ(test::ReadText(packages / "KLV20FW_1.27.pkg"), package);
    EXPECT_EQ(dialogs.asked.size(), 2u);
    EXPECT_TRUE(Marker().empty());
    EXPECT_FALSE(std::filesystem::exists(work / "tampered-ran"));
    EXPECT_EQ(mainWindow.events, (std::vector<std::string>{"wait", "arrow"}));
}

}  // namespace
}  // namespace morvane
