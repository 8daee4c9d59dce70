// Signing in through the real PAM stack, as a station meets it: the program
// runs as an unprivileged account the test makes, on a pseudo-terminal, and
// checks passwords with the system's common rules (service "morvane").
// Needs root to make the accounts; skipped otherwise.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/pdf_text.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

constexpr const char* kPamFile = "/etc/pam.d/morvane";
// Marks a service file the tests made, which the last of them removes; test
// processes running side by side hold the lock shared while they need it.
constexpr const char* kPamMark = "# made by the morvane tests\n";
constexpr const char* kPamLock = "/tmp/morvane-pam-test.lock";

int Shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two local accounts with passwords and, when the system has none, the
// service file the package installs; all removed at the end.
class PamAccounts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() != 0) {
            return;
        }
        const std::string suffix = std::to_string(::getpid());
        own_ = "mvtest-a" + suffix;
        other_ = "mvtest-b" + suffix;
        lock_fd_ = ::open(kPamLock, O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        // Shared first: a test that holds the lock for long (the 30 s wait
        // after three failures) must not hold up the others, as an exclusive
        // lock taken by each would. Exclusive only while the file is made.
        ::flock(lock_fd_, LOCK_SH);
        if (!std::filesystem::exists(kPamFile)) {
            ::flock(lock_fd_, LOCK_EX);
            if (!std::filesystem::exists(kPamFile)) {
                std::ofstream(kPamFile)
                    << kPamMark << "@include common-auth\n@include common-account\n";
            }
            ::flock(lock_fd_, LOCK_SH);
        }
        made_ = Shell("useradd -M -c 'Tess Tester,Room 1' " + own_) == 0 &&
                Shell("useradd -M -c 'Other Person' " + other_) == 0 &&
                Shell("printf '%s\\n' '" + own_ + ":Own-pw-1' '" + other_ +
                      ":Other-pw-2' | chpasswd") == 0;
    }
    static void TearDownTestSuite() {
        if (!own_.empty()) {
            Shell("userdel " + own_ + " 2>/dev/null");
            Shell("userdel " + other_ + " 2>/dev/null");
        }
        if (lock_fd_ >= 0 && ::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
            std::ifstream file(kPamFile);
            std::string first;
            std::getline(file, first);
            if (first + "\n" == kPamMark) {
                std::filesystem::remove(kPamFile);
            }
        }
        if (lock_fd_ >= 0) {
            ::close(lock_fd_);
        }
    }
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "making accounts for the PAM test needs root";
        }
        ASSERT_TRUE(made_) << "useradd or chpasswd failed";
        std::filesystem::copy(MORVANE_EXAMPLES, dir_.Path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        dir_.Write("plan.json", "[{}, {}]");
        dir_.Write("morvane.ini", "[Station]\nSignIn=account\n");
        std::filesystem::create_directories(dir_.File("home"));
        ASSERT_EQ(Shell("chown -R " + own_ + " '" + dir_.Path() + "'"), 0);
    }

    // The program as the test's own account on two simulated loggers, with
    // --once or interactive.
    void Run(bool once = true) {
        std::vector<std::string> args = {"--terminal", "--simulate", "./plan.json"};
        if (once) {
            args.emplace_back("--once");
        }
        Start(own_, args);
    }
    // The program as `account` with `args`, on a pseudo-terminal; what an
    // earlier run printed is forgotten.
    void Start(const std::string& account, const std::vector<std::string>& args) {
        output_.clear();
        const std::string home = "HOME=" + dir_.File("home");
        const std::string data = "XDG_DATA_HOME=" + dir_.File("home");
        const std::string run = "XDG_RUNTIME_DIR=" + dir_.File("home");
        std::vector<std::string> words = {"runuser", "-u", account, "--", "/usr/bin/env",
                                          "-i",      home, data,    run,  "PATH=/usr/bin:/bin"};
        // The sanitizers' settings (their suppressions of the libraries'
        // own leaks) reach the program as the other process tests pass them.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                words.push_back(std::string(name) + "=" + value);
            }
        }
        words.emplace_back(MORVANE_PROGRAM);
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        winsize size{};
        size.ws_row = 50;
        size.ws_col = 120;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            if (chdir(dir_.Path().c_str()) != 0) {
                _exit(127);
            }
            execv("/usr/sbin/runuser", argv.data());
            _exit(127);
        }
    }
    // Ends the run before the next one starts.
    void EndRun() {
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) {
            close(master_);
        }
    }
    void Type(const std::string& text) {
        EXPECT_EQ(write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // Reads until `text` has come `times` times since the start, or the program ended.
    bool WaitFor(const std::string& text, size_t times = 1) {
        auto deadline = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            size_t count = 0;
            for (size_t at = output_.find(text); at != std::string::npos;
                 at = output_.find(text, at + 1)) {
                ++count;
            }
            if (count >= times) {
                return true;
            }
            pollfd wait{master_, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline || poll(&wait, 1, 100) < 0) {
                return false;
            }
            char buffer[4096];
            ssize_t got = wait.revents != 0 ? read(master_, buffer, sizeof buffer) : 0;
            if (got > 0) {
                output_.append(buffer, static_cast<size_t>(got));
            } else if (got < 0 || (wait.revents & POLLHUP) != 0) {
                return false;
            }
        }
    }
    int ExitStatus() {
        WaitFor("\x01never");  // to the end of the output
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        EndRun();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Signs in (or approves) as `account` with `password` at the prompts of a
    // run started before, and returns its exit status.
    int SignInAndEnd(const std::string& account, const std::string& password) {
        EXPECT_TRUE(WaitFor("Account: [" + account + "]")) << output_;
        Type("\n");
        EXPECT_TRUE(WaitFor("Password:")) << output_;
        Type(password + "\n");
        return ExitStatus();
    }
    // The whole folder (the record, config.xml) belongs to `account`: a
    // station where the next desktop session is another account's.
    void HandOver(const std::string& account) {
        // Its group too: a save keeps config.xml's owner and group.
        ASSERT_EQ(Shell("chown -R " + account + ": '" + dir_.Path() + "'"), 0);
    }
    // A column's values in a table of the record, in order.
    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> values;
        sqlite3* db = nullptr;
        sqlite3_open_v2(dir_.File("home/morvane/records.sqlite").c_str(), &db, SQLITE_OPEN_READONLY,
                        nullptr);
        sqlite3_exec(
            db, sql.c_str(),
            [](void* out, int, char** row, char**) {
                static_cast<std::vector<std::string>*>(out)->push_back(row[0] ? row[0] : "");
                return 0;
            },
            &values, nullptr);
        sqlite3_close(db);
        return values;
    }

    static inline std::string own_;
    static inline std::string other_;
    static inline bool made_ = false;
    static inline int lock_fd_ = -1;
    TempFolder dir_;
    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
};

TEST_F(PamAccounts, TheSessionsOwnPasswordSignsInAndTheRecordNamesTheAccount) {
    Run();
    ASSERT_TRUE(WaitFor("Account: [" + own_ + "]")) << output_;
    Type("\n");  // the account offered
    ASSERT_TRUE(WaitFor("Password:")) << output_;
    Type("Own-pw-1\n");
    ASSERT_TRUE(WaitFor("2 of 2 programmed")) << output_;
    EXPECT_EQ(output_.find("Own-pw-1"), std::string::npos) << "the password is not echoed";
    EXPECT_EQ(ExitStatus(), 0) << output_;
    EXPECT_NE(output_.find("Programmed by                             Tess Tester"),
              std::string::npos)
        << "the full name, up to the first comma, is the logger's \"Programmed by\"";
    EXPECT_EQ(Column("SELECT operator_login || '|' || operator_name || '|' || programmed_by"
                     " FROM programming_record"),
              std::vector<std::string>(2, own_ + "|Tess Tester|Tess Tester"));
}

TEST_F(PamAccounts, RefusalsAreToldAndRecordedAndCancelProgramsNothing) {
    Run();
    ASSERT_TRUE(WaitFor("Account:")) << output_;
    Type("\n");
    ASSERT_TRUE(WaitFor("Password:")) << output_;
    Type("Wrong-pw\n");
    ASSERT_TRUE(WaitFor("Not signed in: wrong account name or password.")) << output_;
    // Another local account, with its right password: pam_unix checks only
    // the caller's own.
    ASSERT_TRUE(WaitFor("Account:", 2)) << output_;
    Type(other_ + "\n");
    ASSERT_TRUE(WaitFor("Password:", 2)) << output_;
    Type("Other-pw-2\n");
    ASSERT_TRUE(WaitFor("cannot be checked here")) << output_;
    EXPECT_NE(output_.find("can check only " + own_ + "'s own password"), std::string::npos)
        << output_;
    // Cancel (the end of the input) at the next prompt.
    ASSERT_TRUE(WaitFor("Account:", 3)) << output_;
    Type("\x04");
    ASSERT_TRUE(WaitFor("Nobody signed in: no logger was programmed.")) << output_;
    EXPECT_EQ(ExitStatus(), 1);
    EXPECT_TRUE(Column("SELECT serial FROM programming_record").empty());
    std::vector<std::string> tried =
        Column("SELECT login FROM record_event WHERE kind = 'sign-in failed' ORDER BY id");
    EXPECT_EQ(tried, (std::vector<std::string>{own_, other_}));
    for (const std::string& reason : Column("SELECT fields FROM record_event")) {
        EXPECT_EQ(reason.find("pw"), std::string::npos) << "no password: " << reason;
    }
}

TEST_F(PamAccounts, ThreeFailuresInARowMakeTheNextSignInWait) {
    Run();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(WaitFor("Account:", i)) << output_;
        Type("\n");
        ASSERT_TRUE(WaitFor("Password:", i)) << output_;
        Type("Wrong-" + std::to_string(i) + "\n");
    }
    ASSERT_TRUE(WaitFor("3 sign-ins in a row failed. The next one is possible in 30 seconds."))
        << output_;
    auto told = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor("Account:", 4)) << output_;
    // Only a lower bound: the next prompt comes no earlier.
    EXPECT_GE(std::chrono::steady_clock::now() - told, 29s);
    Type("\x04");
    EXPECT_EQ(ExitStatus(), 1);
}

TEST_F(PamAccounts, ChangeOperatorSignsOutAndAsksAgain) {
    Run(false);
    ASSERT_TRUE(WaitFor("Account:")) << output_;
    Type("\n");
    ASSERT_TRUE(WaitFor("Password:")) << output_;
    Type("Own-pw-1\n");
    ASSERT_TRUE(WaitFor("\"o\" to change the operator")) << output_;
    Type("o\n");
    ASSERT_TRUE(WaitFor("Account: [" + own_ + "]", 2)) << output_;
    Type("\x04");  // cancelled: the one who left stays signed out
    ASSERT_TRUE(WaitFor("Nobody is signed in: no logger is programmed. Type \"o\" to sign in."))
        << output_;
    Type("o\n");
    ASSERT_TRUE(WaitFor("Account:", 3)) << output_;
    Type("\n");
    ASSERT_TRUE(WaitFor("Password:", 2)) << output_;
    Type("Own-pw-1\n");
    Type("q\n");
    ASSERT_TRUE(WaitFor("Stopped.")) << output_;
    EXPECT_EQ(ExitStatus(), 0);
    EXPECT_TRUE(Column("SELECT login FROM record_event WHERE kind = 'sign-in failed'").empty())
        << "Cancel is no failure";
}

TEST_F(PamAccounts, CtrlCEndsTheWaitAfterThreeFailures) {
    Run();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(WaitFor("Account:", i)) << output_;
        Type("\n");
        ASSERT_TRUE(WaitFor("Password:", i)) << output_;
        Type("Wrong-" + std::to_string(i) + "\n");
    }
    ASSERT_TRUE(WaitFor("possible in 30 seconds")) << output_;
    auto told = std::chrono::steady_clock::now();
    Type("\x03");
    ASSERT_TRUE(WaitFor("Nobody signed in: no logger was programmed.")) << output_;
    EXPECT_LT(std::chrono::steady_clock::now() - told, 25s) << "the wait ended with the stop";
    EXPECT_EQ(ExitStatus(), 1);
}

// Approved profiles with real accounts: the one who changed a profile
// cannot approve it, another account can, and a change voids the approval.
TEST_F(PamAccounts, AProfileIsProgrammedOnlyWhileAnotherAccountApprovedItAsItStands) {
    dir_.Write("morvane.ini", "[Station]\nSignIn=account\n[Profiles]\nRequireApproval=1\n");
    HandOver(own_);
    const std::string fridge =
        "Fridge 2-8 \xC2\xB0"
        "C";  // the first profile: --once takes it
    auto edit = [&](const std::string& remark) {
        Start(own_, {"--edit-profile", fridge, "--set", "Remark=" + remark, "--reason", "test"});
        return ExitStatus();
    };
    ASSERT_EQ(edit("checked by Tess"), 0) << output_;

    Start(own_, {"--approve-profile", fridge});
    EXPECT_EQ(SignInAndEnd(own_, "Own-pw-1"), 1) << output_;
    EXPECT_NE(output_.find(own_ + " made the last change of this profile; another account must "
                                  "approve it"),
              std::string::npos)
        << output_;

    Run();
    EXPECT_EQ(SignInAndEnd(own_, "Own-pw-1"), 1) << output_;
    EXPECT_NE(output_.find("Error while programming (The profile is not approved)"),
              std::string::npos)
        << output_;
    EXPECT_TRUE(Column("SELECT serial FROM programming_record").empty()) << "nothing programmed";

    HandOver(other_);
    Start(other_, {"--approve-profile", fridge});
    EXPECT_EQ(SignInAndEnd(other_, "Other-pw-2"), 0) << output_;
    EXPECT_NE(output_.find("the approval of Other Person (" + other_ +
                           ") is recorded; the profile may be programmed"),
              std::string::npos)
        << output_;
    HandOver(own_);

    Run();
    EXPECT_EQ(SignInAndEnd(own_, "Own-pw-1"), 0) << output_;
    EXPECT_NE(output_.find("2 of 2 programmed"), std::string::npos) << output_;
    Start(own_, {"--check-config"});
    ExitStatus();
    EXPECT_NE(output_.find("approval: approved by Other Person (" + other_ + ") on "),
              std::string::npos)
        << output_;
    // The batch report's profile block says who approved what the loggers hold.
    const std::string report = dir_.File("report.pdf");
    Start(own_, {"--report", "--output", report});
    EXPECT_EQ(ExitStatus(), 0) << output_;
    EXPECT_NE(testing::PdfText(report).find("approved by Other Person (" + other_ + ")"),
              std::string::npos)
        << testing::PdfText(report);

    // A change voids it: the next run programs nothing until it is approved again.
    ASSERT_EQ(edit("checked again"), 0) << output_;
    Run();
    EXPECT_EQ(SignInAndEnd(own_, "Own-pw-1"), 1) << output_;
    EXPECT_NE(
        output_.find("The profile is not approved: no approval since " + own_ + " changed it on "),
        std::string::npos)
        << "the summary says why: " << output_;
    EXPECT_EQ(Column("SELECT count(*) FROM programming_record"), std::vector<std::string>{"2"});
}

// --sign-report signs in again through PAM as the station's operator does:
// a wrong password is told and asked again, the right one signs; the
// meaning must be a configured one, and with typed names there is no
// signing at all. The report and --verify-records then show the signature.
TEST_F(PamAccounts, ASignatureNeedsTheAccountsOwnPasswordAndAConfiguredMeaning) {
    Run();
    ASSERT_TRUE(WaitFor("Account:")) << output_;
    Type("\n");
    ASSERT_TRUE(WaitFor("Password:")) << output_;
    Type("Own-pw-1\n");
    ASSERT_TRUE(WaitFor("2 of 2 programmed")) << output_;
    ASSERT_EQ(ExitStatus(), 0) << output_;

    // A station that sends its record to a server: the signature waits to
    // be sent with the sign-in events, or the server's chain of events would
    // have a gap where it stands.
    dir_.Write("morvane.ini",
               "[Station]\nSignIn=account\n[Records]\nDatabase=postgresql://127.0.0.1:1/none\n");
    Start(own_, {"--sign-report", "--meaning", "approved"});
    ASSERT_TRUE(WaitFor("Account: [" + own_ + "]")) << output_;
    Type("\n");
    ASSERT_TRUE(WaitFor("Password:")) << output_;
    Type("Wrong-pw\n");
    ASSERT_TRUE(WaitFor("Not signed in: wrong account name or password.")) << output_;
    ASSERT_TRUE(WaitFor("Account:", 2)) << output_;
    Type("\n");
    ASSERT_TRUE(WaitFor("Password:", 2)) << output_;
    Type("Own-pw-1\n");
    ASSERT_TRUE(WaitFor("Signed 2 rows. Electronically signed by Tess Tester (" + own_ + ") on "))
        << output_;
    EXPECT_NE(output_.find(". Meaning: Approved."), std::string::npos) << output_;
    EXPECT_EQ(output_.find("Own-pw-1"), std::string::npos) << "the password is not echoed";
    EXPECT_EQ(ExitStatus(), 0) << output_;
    EXPECT_EQ(Column("SELECT login FROM record_event WHERE kind = 'sign-in failed'"),
              std::vector<std::string>{own_});
    EXPECT_EQ(Column("SELECT waiting FROM record_event WHERE kind = 'report signed'"),
              std::vector<std::string>{"1"});
    dir_.Write("morvane.ini", "[Station]\nSignIn=account\n");

    Start(own_, {"--report", "--output", "signed.pdf"});
    EXPECT_EQ(ExitStatus(), 0) << output_;
    const std::string report = testing::PdfText(dir_.File("signed.pdf"));
    EXPECT_NE(report.find("Electronically signed by Tess Tester (" + own_ + ") on "),
              std::string::npos)
        << report;
    Start(own_, {"--verify-records"});
    EXPECT_EQ(ExitStatus(), 0) << output_;
    EXPECT_NE(output_.find("1 signature of reports: their rows are unchanged"), std::string::npos)
        << output_;

    Start(own_, {"--sign-report", "--meaning", "Audited"});
    EXPECT_EQ(ExitStatus(), 2) << output_;
    EXPECT_NE(output_.find("--meaning 'Audited' is not one of [Signatures] Meanings: Reviewed, "
                           "Approved, Responsible"),
              std::string::npos)
        << output_;
    EXPECT_EQ(output_.find("Account:"), std::string::npos) << "refused before any sign-in";

    dir_.Write("morvane.ini", "[Station]\nSignIn=name\n");
    Start(own_, {"--sign-report", "--meaning", "Reviewed"});
    EXPECT_EQ(ExitStatus(), 2) << output_;
    EXPECT_NE(output_.find("signing a report needs [Station] SignIn=account"), std::string::npos)
        << output_;
}

}  // namespace
}  // namespace morvane
