// The firmware check against a server that misbehaves on purpose
// (tests/update/hostile_server.py) and against other users of a shared
// folder. Each row prints what the operator sees, how long it took and what
// is left on disk. The time rules are shortened (a 0.5 s slow-rate window, a
// 3 s deadline base) so that a row takes at most four seconds; the rules
// themselves are those of the program.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/scoped_env.h"
#include "tests/update/test_http_server.h"
#include "tests/update/test_support.h"
#include "update/firmware_check.h"
#include "update/updater_signature.h"

namespace morvane {
namespace {

using testing::TempFolder;

constexpr const char* kIndex =
    "[KLV 20]\r\n"
    "CurrentPackage1=KLV20FW_1.27.pkg\r\n";

// Every name in folder (hidden ones too), below it, comma-separated.
std::string Listing(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        names.push_back(std::filesystem::relative(it->path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ",") + name;
    }
    return text;
}

class HostileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        updater_ = "#!/bin/sh\necho signed >> '" + work_.File("runs") + "'\n";
        test::WriteText(site_.File("FwUpdater.ini"), kIndex);
        test::WriteText(site_.File("KLV20FW_1.27.pkg"), package_);
        test::WriteText(site_.File("KLV20FW_1.27.pkg.sig"), key_.SignKlv20Package(package_));
        test::WriteText(site_.File("Firmware-Updater.exe"), updater_);
        test::WriteText(site_.File("Firmware-Updater.exe.sig"), key_.Sign(updater_));
        std::string make_cert =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256"
            " -nodes -days 1 -subj /CN=127.0.0.1"
            " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
            work_.File("key.pem") + "' -out '" + work_.File("cert.pem") + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(make_cert.c_str()), 0);
        SetRules("{}");
        server_ = std::make_unique<test::HostileServer>(
            site_.Path(), Rules(), work_.File("cert.pem"), work_.File("key.pem"));
        ASSERT_TRUE(server_->Started());
        settings_.firmware_base_url = server_->BaseUrl();
        settings_.updater_public_key = key_.PublicHex();
        settings_.max_download_mib = 1;
        rules_.stall_ms = 3000;
        rules_.slow_window_ms = 500;
        // A deadline well past the slow-rate verdict (at 1 to 2 s), so that
        // each bound is seen on its own even on a loaded machine.
        rules_.deadline_base_ms = 3000;
        rules_.deadline_floor_bytes_per_second = 1 << 20;
        rules_.ca_file = work_.File("cert.pem");
    }

    std::string Rules() { return work_.File("rules.json"); }
    void SetRules(const std::string& json) { test::WriteText(Rules(), json); }

    // One check with its own package and private folders.
    struct Outcome {
        FirmwareCheckEnd end;
        double seconds;
        std::string status;  // the download window's last status line, or ""
        std::vector<std::string> asked;
        std::string packages;  // what is left in the package folder
        std::string private_files;
    };
    // answers: the operator's, in order; prepare: called with the package
    // folder before the check (to plant something in it).
    Outcome Run(const std::string& private_folder_or_empty = "",
                std::deque<int> answers = {kDialogNo, kDialogNo},
                const std::function<void(const std::string&)>& prepare = nullptr) {
        TempFolder packages, private_folder;
        settings_.firmware_package_folder = packages.Path();
        if (prepare) {
            prepare(packages.Path());
        }
        testing::ScriptedDialogs dialogs;
        dialogs.default_answer = kDialogNo;
        dialogs.answers = std::move(answers);
        test::RecordingWindowFactory windows;
        std::string own_private =
            private_folder_or_empty == "-" ? std::string() : private_folder.Path();
        FirmwareCheckServices services{settings_,    state_, dialogs,     windows, runner_,
                                       main_window_, clock_, own_private, rules_};
        auto start = std::chrono::steady_clock::now();
        Outcome outcome;
        outcome.end = CheckFirmwareUpdate(1261, kLoggerTypeKlv20, services);
        outcome.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The line that stays readable: the last that is not the session's
        // closing chatter.
        for (const auto& text : windows.log.statuses) {
            if (!text.empty() && text.rfind("Request complete", 0) != 0 &&
                text.rfind("Clos", 0) != 0 && text != "Connection closed") {
                outcome.status = text;
            }
        }
        outcome.asked = dialogs.messages;
        outcome.packages = Listing(packages.Path());
        outcome.private_files = Listing(private_folder.Path());
        return outcome;
    }

    static void Print(const char* what, const Outcome& o) {
        std::string sees = o.status.empty() ? "nothing" : "status \"" + o.status + "\"";
        if (!o.asked.empty()) {
            sees += ", asked \"" + o.asked[0].substr(0, 60) + "...\"";
        }
        std::printf("| %-34s | %-26s | %-90s | %5.2f s | packages: [%s] private: [%s] |\n", what,
                    FirmwareCheckEndName(o.end), sees.c_str(), o.seconds, o.packages.c_str(),
                    o.private_files.c_str());
    }

    TempFolder site_, work_;
    test::SigningKey key_;
    std::string updater_;
    std::string package_ = std::string(20000, 'P');
    std::unique_ptr<test::HostileServer> server_;
    UpdateSettings settings_;
    DownloadRules rules_;
    FirmwareUpdateState state_;
    PosixProcessRunner runner_;
    test::RecordingMainWindow main_window_;
    test::ShortPauseClock clock_;
};

TEST_F(HostileServerTest, EveryBoundEndsTheCheckWithItsOwnTextAndNothingLeft) {
    std::string pkg = "KLV20FW_1.27.pkg";
    std::string http_pkg = server_->BaseUrl() + pkg;
    std::string fetched = pkg + "," + pkg + ".sig";  // a package comes with its signature
    struct Row {
        const char* what;
        std::string rules;
        bool https;
        FirmwareCheckEnd end;
        std::string status_has;  // "" : no window was shown
        std::string packages;    // left in the package folder
        std::string private_files;
    } rows[] = {
        {"index: endless body", R"({"FwUpdater.ini": {"mode": "endless"}})", false,
         FirmwareCheckEnd::kIndexFailed, "", "", ""},
        {"index: one byte a second", R"({"FwUpdater.ini": {"mode": "dribble"}})", false,
         FirmwareCheckEnd::kIndexFailed, "", "", ""},
        {"index: package name with ../",
         R"({"FwUpdater.ini": {"mode": "body", "text": "[KLV 20]\nCurrentPackage1=../)" + pkg +
             R"("}})",
         false, FirmwareCheckEnd::kNoPackage, "", "", "FwUpdater.ini"},
        {"index: package name with /",
         R"({"FwUpdater.ini": {"mode": "body", "text": "[KLV 20]\nCurrentPackage1=/tmp/x.pkg"}})",
         false, FirmwareCheckEnd::kNoPackage, "", "", "FwUpdater.ini"},
        {"package: endless body", R"({")" + pkg + R"(": {"mode": "endless"}})", false,
         FirmwareCheckEnd::kPackageFailed, "Download stopped: the file is larger than 1 MiB", "",
         "FwUpdater.ini"},
        {"package: one byte a second", R"({")" + pkg + R"(": {"mode": "dribble"}})", false,
         FirmwareCheckEnd::kPackageFailed,
         "Download stopped: slower than 100 bytes/s for 0.5 seconds", "", "FwUpdater.ini"},
        {"package: 500 bytes/s without end",
         R"({")" + pkg + R"(": {"mode": "trickle", "bytes": 50, "interval": 0.1}})", false,
         FirmwareCheckEnd::kPackageFailed, "Download stopped: not complete after 4 seconds", "",
         "FwUpdater.ini"},
        {"package: Content-Length 10 GiB",
         R"({")" + pkg + R"(": {"mode": "length", "length": 10737418240, "send": 20000}})", false,
         FirmwareCheckEnd::kPackageFailed, "Download stopped: the file is larger than 1 MiB", "",
         "FwUpdater.ini"},
        {"package: Content-Length past the end",
         R"({")" + pkg + R"(": {"mode": "length", "length": 50000, "send": 1000}})", false,
         FirmwareCheckEnd::kPackageFailed, "49000 bytes remaining", "", "FwUpdater.ini"},
        {"package: redirect loop",
         R"({")" + pkg + R"(": {"mode": "redirect", "location": ")" + http_pkg + R"("}})", false,
         FirmwareCheckEnd::kPackageFailed, "Download stopped: more than 5 redirects", "",
         "FwUpdater.ini"},
        {"package: https redirected to http",
         R"({")" + pkg + R"(": {"mode": "redirect", "location": ")" + http_pkg + R"("}})", true,
         FirmwareCheckEnd::kPackageFailed, "Download stopped: redirect to " + http_pkg + " refused",
         "", "FwUpdater.ini"},
        {"package: redirected to ftp",
         R"({")" + pkg + R"(": {"mode": "redirect", "location": "ftp://127.0.0.1/x.pkg"}})", false,
         FirmwareCheckEnd::kPackageFailed, "Download stopped: redirect to ftp://127.0.0.1/x.pkg",
         "", "FwUpdater.ini"},
        {"package: over https, whole", "{}", true, FirmwareCheckEnd::kDeclined, "Read 20000 bytes",
         fetched, "FwUpdater.ini"},
        {"package: 405 on HEAD", R"({")" + pkg + R"(": {"mode": "no-head", "status": 405}})", false,
         FirmwareCheckEnd::kDeclined, "Read 20000 bytes", fetched, "FwUpdater.ini"},
        {"package: 501 on HEAD", R"({")" + pkg + R"(": {"mode": "no-head", "status": 501}})", false,
         FirmwareCheckEnd::kDeclined, "Read 20000 bytes", fetched, "FwUpdater.ini"},
    };
    for (const auto& row : rows) {
        SetRules(row.rules);
        settings_.firmware_base_url = row.https ? server_->HttpsBaseUrl() : server_->BaseUrl();
        Outcome o = Run();
        Print(row.what, o);
        EXPECT_EQ(o.end, row.end) << row.what;
        if (row.status_has.empty()) {
            EXPECT_EQ(o.status, "") << row.what;
        } else {
            EXPECT_NE(o.status.find(row.status_has), std::string::npos)
                << row.what << ": " << o.status;
        }
        EXPECT_LT(o.seconds, 5.0) << row.what;
        // No partial file under any name: only whole files are ever left.
        EXPECT_EQ(o.packages, row.packages) << row.what;
        EXPECT_EQ(o.private_files, row.private_files) << row.what;
    }
    // A server that refuses HEAD is asked with GET.
    auto requests = server_->Requests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), "http HEAD " + pkg), requests.end());
    EXPECT_GE(std::count(requests.begin(), requests.end(), "http GET " + pkg), 4);
}

// The package is handed to the updater (beside its run copy) only when its
// signature verifies over the very bytes handed over. Whatever else is in the
// package folder or comes from the server is refused, fetched again once, and
// the operator is told once when that does not help.
TEST_F(HostileServerTest, PackageIsHandedOverOnlyWhenItsSignatureVerifies) {
    std::string pkg = "KLV20FW_1.27.pkg";
    // The updater leaves a copy of the package it finds beside itself.
    std::string handed = work_.File("handed");
    updater_ = "#!/bin/sh\necho signed >> '" + work_.File("runs") + "'\ncat \"$(dirname \"$0\")/" +
               pkg + "\" > '" + handed + "'\n";
    test::WriteText(site_.File("Firmware-Updater.exe"), updater_);
    test::WriteText(site_.File("Firmware-Updater.exe.sig"), key_.Sign(updater_));
    test::SigningKey other_key;
    std::string planted = "#!/bin/sh\nplanted\n";
    auto plant = [&](std::optional<std::string> signature) {
        return [=, this](const std::string& folder) {
            test::WriteText(folder + "/" + pkg, planted);
            if (signature) {
                test::WriteText(folder + "/" + pkg + ".sig", *signature);
            }
        };
    };
    struct Row {
        const char* what;
        std::optional<std::string> served_signature;  // nothing: the server has none
        std::string rules;
        std::function<void(const std::string&)> prepare;
        FirmwareCheckEnd end;
        int package_gets;        // the package fetched this often
        size_t messages;         // 2: the two questions; 3: and told once; 0: no question
        std::string status_has;  // in the last download window's status line (the
                                 // updater's when it was fetched)
    } rows[] = {
        {"package: signed", key_.SignKlv20Package(package_), "{}", nullptr,
         FirmwareCheckEnd::kUpdaterRun, 1, 2, "Read "},
        {"package: unsigned on the server", std::nullopt, "{}", nullptr,
         FirmwareCheckEnd::kPackageFailed, 2, 3, "Read 20000 bytes"},
        {"package: wrong signature", other_key.SignKlv20Package(package_), "{}", nullptr,
         FirmwareCheckEnd::kPackageNotAuthentic, 2, 3, "Read 20000 bytes"},
        {"package: longer than announced", key_.SignKlv20Package(package_),
         R"({")" + pkg + R"(": {"mode": "length", "length": 20000, "send": 20100}})", nullptr,
         FirmwareCheckEnd::kPackageFailed, 1, 0,
         "Download stopped: the server sent more than the announced 20000 bytes"},
        {"package: planted, unsigned", key_.SignKlv20Package(package_), "{}", plant(std::nullopt),
         FirmwareCheckEnd::kUpdaterRun, 1, 2, "Read "},
        {"package: planted, signed by another", key_.SignKlv20Package(package_), "{}",
         plant(other_key.Sign(planted)), FirmwareCheckEnd::kUpdaterRun, 1, 2, "Read "},
        {"package: planted, server's signature wrong", other_key.SignKlv20Package(package_), "{}",
         plant(key_.Sign("something else")), FirmwareCheckEnd::kPackageNotAuthentic, 1, 3,
         "Read 20000 bytes"},
    };
    for (const auto& row : rows) {
        SetRules(row.rules);
        std::filesystem::remove(site_.File(pkg + ".sig"));
        if (row.served_signature) {
            test::WriteText(site_.File(pkg + ".sig"), *row.served_signature);
        }
        std::filesystem::remove(handed);
        std::filesystem::remove(work_.File("runs"));
        state_.updater_problem_told = false;
        size_t gets_before = server_->Requests().size();
        Outcome o = Run("", {kDialogYes, kDialogNo}, row.prepare);
        Print(row.what, o);
        auto requests = server_->Requests();
        int package_gets = static_cast<int>(std::count(
            requests.begin() + static_cast<long>(gets_before), requests.end(), "http GET " + pkg));
        bool ran = row.end == FirmwareCheckEnd::kUpdaterRun;
        EXPECT_EQ(o.end, row.end) << row.what;
        EXPECT_EQ(package_gets, row.package_gets) << row.what;
        // The question and the "update all" question, and the one message.
        EXPECT_EQ(o.asked.size(), row.messages) << row.what;
        if (row.messages == 3 && o.asked.size() == 3) {
            EXPECT_EQ(o.asked[2].rfind("The firmware update was not started: the firmware "
                                       "package's signature could not be verified",
                                       0),
                      0u)
                << row.what;
        }
        EXPECT_NE(o.status.find(row.status_has), std::string::npos) << row.what << ": " << o.status;
        // Only the verified bytes reach the updater; nothing else runs.
        EXPECT_EQ(test::ReadText(work_.File("runs")), ran ? "signed\n" : "") << row.what;
        EXPECT_EQ(test::PathExistsForTest(handed), ran) << row.what;
        if (ran) {
            EXPECT_EQ(test::ReadText(handed), package_) << row.what;
        }
        EXPECT_EQ(o.private_files, "FwUpdater.ini") << row.what;  // run copies removed
    }
}

// Another user of the computer plants the index's name in the shared
// temporary folder, or a folder of that name where our private folder goes.
TEST_F(HostileServerTest, NothingPlantedInTheSharedFolderIsRead) {
    TempFolder shared;
    ::chmod(shared.Path().c_str(), 01777);
    testing::ScopedEnv tmpdir("TMPDIR", shared.Path());
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    std::string planted = "[KLV 20]\r\nCurrentPackage1=KLV20FW_9.99.pkg\r\n";
    test::WriteText(shared.File("FwUpdater.ini"), planted);
    test::WriteText(shared.File("KLV20FW_9.99.pkg"), "planted");

    // The private folder made in the shared one: ours, 0700; the package
    // named by the downloaded index, not by the planted copy.
    Outcome o = Run("-");
    Print("index planted in the shared folder", o);
    EXPECT_EQ(o.end, FirmwareCheckEnd::kDeclined);
    ASSERT_FALSE(o.asked.empty());
    EXPECT_NE(o.asked[0].find("from 1.26 to 1.27"), std::string::npos);
    EXPECT_EQ(o.packages, "KLV20FW_1.27.pkg,KLV20FW_1.27.pkg.sig");
    std::string mine = shared.File("morvane-" + std::to_string(::geteuid()));
    EXPECT_EQ(test::ReadText(mine + "/FwUpdater.ini"), kIndex);
    EXPECT_EQ(test::ReadText(shared.File("FwUpdater.ini")), planted);
    struct stat st {};
    ASSERT_EQ(::stat(mine.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder of that name that others can write (or that another user
    // owns) is refused: the check ends before anything is stored in it.
    std::filesystem::remove_all(mine);
    ASSERT_EQ(::mkdir(mine.c_str(), 0777), 0);
    ::chmod(mine.c_str(), 0777);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(mine.c_str(), 4242, 4242), 0);
    }
    o = Run("-");
    Print("private folder planted by another", o);
    EXPECT_EQ(o.end, FirmwareCheckEnd::kIndexFailed);
    EXPECT_EQ(Listing(mine), "");
    EXPECT_EQ(o.packages, "");
}

// A loop replaces the updater in the (shared) package folder with an
// unsigned program and back while the check runs: the program that runs is
// always the signed one, or none.
TEST_F(HostileServerTest, SwapRaceNeverRunsAnUnsignedUpdater) {
    TempFolder packages, private_folder;
    std::string target = packages.File("Firmware-Updater.exe");
    std::string unsigned_updater = "#!/bin/sh\necho UNSIGNED >> '" + work_.File("runs") + "'\n";
    test::WriteText(target, updater_);
    test::WriteText(target + ".sig", key_.Sign(updater_));
    settings_.firmware_package_folder = packages.Path();
    testing::ScriptedDialogs dialogs;
    dialogs.default_answer = kDialogNo;
    test::RecordingWindowFactory windows;
    FirmwareCheckServices services{settings_, state_,       dialogs, windows,
                                   runner_,   main_window_, clock_,  private_folder.Path(),
                                   rules_};
    constexpr int kTries = 100;
    // Counts the lines of the runs file by what ran.
    auto count_runs = [&](const char* what) {
        std::string runs = test::ReadText(work_.File("runs"));
        size_t count = 0;
        for (size_t pos = 0; (pos = runs.find(what, pos)) != std::string::npos; ++pos) {
            ++count;
        }
        return count;
    };
    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        for (int i = 0; !stop; ++i) {
            std::string next = packages.File(".next");
            test::WriteText(next, i % 2 == 0 ? unsigned_updater : updater_);
            ::chmod(next.c_str(), 0755);
            ::rename(next.c_str(), target.c_str());
            ++swaps;
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    while (swaps < 2) {
        std::this_thread::yield();
    }
    // The way this must not be done, for comparison: check by path, then
    // start the path again.
    int naive_started = 0;
    for (int i = 0; i < kTries; ++i) {
        if (CheckSignedFile(target, key_.PublicHex()) == SignatureCheck::kAuthentic) {
            runner_.RunAndWait(target, {"/AUTO"});
            ++naive_started;
        }
    }
    size_t naive_unsigned = count_runs("UNSIGNED");
    std::filesystem::remove(work_.File("runs"));

    // Tries until at least kTries have reached the start (a refused try is
    // quick; it waits a little so that the tries spread over both versions).
    int started = 0, refused = 0;
    auto begin = std::chrono::steady_clock::now();
    while (started < kTries && started + refused < 20 * kTries) {
        SignatureCheck check = RunFirmwareUpdater(target, services);
        if (check == SignatureCheck::kAuthentic) {
            ++started;
        } else {
            EXPECT_EQ(check, SignatureCheck::kBadSignature);
            ++refused;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    stop = true;
    swapper.join();
    size_t unsigned_runs = count_runs("UNSIGNED");
    size_t signed_runs = count_runs("signed");  // the lower-case word: signed ones only
    std::printf(
        "| swap race: %d tries, %d swaps | %d started, %d refused | unsigned runs: %zu, "
        "signed runs: %zu | %5.2f s | private: [%s] |\n",
        started + refused, swaps.load(), started, refused, unsigned_runs, signed_runs, seconds,
        Listing(private_folder.Path()).c_str());
    std::printf(
        "| the same race against check-then-start-by-path: %d started, %zu of them unsigned |\n",
        naive_started, naive_unsigned);
    EXPECT_EQ(unsigned_runs, 0u);
    EXPECT_EQ(signed_runs, static_cast<size_t>(started));
    EXPECT_EQ(started, kTries);
    EXPECT_EQ(Listing(private_folder.Path()), "");  // every run copy removed
}

}  // namespace
}  // namespace morvane
