// The terminal front end: page, dialogs and the whole run over pipes and a pty.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <streambuf>
#include <thread>

#include "app/terminal/terminal_dialogs.h"
#include "app/terminal/terminal_front_end.h"
#include "app/terminal/terminal_page.h"
#include "tests/app/app_test_support.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using testing::ConfigXml;
using testing::TempFolder;

// Page functions are called by name with string arguments, and whatever they print gathers in one
// stream that is compared whole at the end. An extra, missing or reordered line anywhere in the
// test therefore fails that one comparison.
TEST(TerminalPage, PrintsListSelectionAndEachChangedStatusLineOnce) {
    std::ostringstream out;
    TerminalPage page(out);
    // Arguments come in as Windows-1252 and are printed as UTF-8: the single byte FC here is
    // expected as C3 BC in the output below.
    EXPECT_EQ(page.Invoke("addConfiguration", {"K\xFChl", "cold", "(KLV20)"}).status,
              ScriptStatus::kOk);
    page.Invoke("addConfiguration", {"B", "", ""});
    EXPECT_EQ(page.Invoke("selectConfiguration", {"config_K\xFChl"}).status, ScriptStatus::kOk);
    // An empty id is accepted, while an unknown id and an unknown function return different
    // errors. None of these three calls adds a line to the output.
    EXPECT_EQ(page.Invoke("selectConfiguration", {""}).status, ScriptStatus::kOk);
    EXPECT_EQ(page.Invoke("selectConfiguration", {"config_X"}).status, ScriptStatus::kCallFailed);
    EXPECT_EQ(page.Invoke("noSuchFunction", {}).status, ScriptStatus::kNoFunction);
    // The arguments are state, logger number, zero-based position and a detail whose meaning
    // depends on the state. Position "0" is printed as USB position 1. The second, identical call
    // must print nothing.
    page.Invoke("updateItem", {"0", "0", "0", "0"});
    page.Invoke("updateItem", {"0", "0", "0", "0"});
    page.Invoke("updateItem", {"2", "12345", "0", "0"});
    page.Invoke("updateItem", {"1", "0", "1", "The password is wrong"});
    // A transfer's progress: a line per tenth, not per report.
    for (const char* percent : {"0", "3", "9", "10", "47", "100"}) {
        // The percentages are cut down to tenths: 0, 3 and 9 share the line for 0 %, 10 starts the
        // next, 47 shows as 40 % and 100 as itself. Six reports thus give four lines.
        page.Invoke("updateItem", {"4", "40012", "2", percent});
    }
    // Another model: the line names the logger's.
    page.Invoke("updateItem", {"3", "0", "3", "11"});
    // A logger failing again and again shows its line once.
    for (int i = 0; i < 3; ++i) {
        // This repeats the earlier error of position 2 although positions 3 and 4 have printed
        // since. The comparison must be with the last line of the same position, not with the last
        // line printed.
        page.Invoke("updateItem", {"1", "0", "1", "The password is wrong"});
    }
    // The call is accepted but leaves no trace in the expected output.
    EXPECT_EQ(page.Invoke("changeBackground", {"NoProbe"}).status, ScriptStatus::kOk);
    EXPECT_EQ(out.str(),
              "Configurations:\n"
              "    1  K\xC3\xBChl(KLV20)  - cold\n"
              "    2  B\n"
              "\nSelected configuration: K\xC3\xBChl(KLV20)\n"
              "USB position 1: Search loggers ...\n"
              "USB position 1: Logger #12345 has been programmed.\n"
              "USB position 2: Error while programming (The password is wrong)\n"
              "USB position 3: Logger #40012 is being programmed (0 %)\n"
              "USB position 3: Logger #40012 is being programmed (10 %)\n"
              "USB position 3: Logger #40012 is being programmed (40 %)\n"
              "USB position 3: Logger #40012 is being programmed (100 %)\n"
              "USB position 4: Configuration does not match logger type (the logger is a KLV21)\n");
    // Each position counts once, by its latest state. Position 3 has reached 100 % but still
    // reports state 4, so it counts as being programmed and not as programmed.
    EXPECT_EQ(
        page.CountLine(),
        "1 of 4 programmed \xC2\xB7 1 being programmed \xC2\xB7 1 failed \xC2\xB7 1 other model");
}

TEST(TerminalPage, SummaryAsLabelAndValueRows) {
    std::ostringstream out;
    TerminalPage page(out);
    // The literal is split after \xB0 because the C and e of "Celsius" are hex digits and would be
    // read as part of the escape. The blank after "Celsius" in the cell must be gone from the
    // printed row.
    page.Invoke("showConfiguration",
                {"<table><tr class='rowHeaderGroup'><td>Measurement</td></tr></table>"
                 "<table><tr><td>Temp. unit</td><td>\xB0"
                 "Celsius </td></tr></table>"});
    EXPECT_NE(out.str().find("\n  Measurement\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("    Temp. unit"), std::string::npos);
    EXPECT_NE(out.str().find("\xC2\xB0"
                             "Celsius\n"),
              std::string::npos);
}

// Dialogs with input from a pipe: no terminal, so nothing is read.
TEST(TerminalDialogs, WithoutATerminalQuestionsTakeThePresetOrTheSafeAnswer) {
    int fds[2];
    // Nothing is written to this pipe and its write end stays open until the end, so a dialog that
    // tried to read would block instead of seeing an end of input.
    ASSERT_EQ(pipe(fds), 0);
    std::ostringstream out;
    TerminalIo io(fds[0], out, -1);
    // Without a preset the answer is Cancel where that button exists and No otherwise. A preset
    // Yes still gives OK on a box that has only that button.
    struct Case {
        PresetAnswer preset;
        MessageButtons buttons;
        int answer;
    } cases[] = {{PresetAnswer::kNone, MessageButtons::kYesNoCancel, kDialogCancel},
                 {PresetAnswer::kNone, MessageButtons::kYesNo, kDialogNo},
                 {PresetAnswer::kYes, MessageButtons::kYesNoCancel, kDialogYes},
                 {PresetAnswer::kNo, MessageButtons::kYesNo, kDialogNo},
                 {PresetAnswer::kYes, MessageButtons::kOk, kDialogOk}};
    for (const auto& c : cases) {
        TerminalDialogs dialogs(io, c.preset, std::nullopt);
        EXPECT_EQ(dialogs.MessageBox("Sure?", c.buttons), c.answer);
    }
    TerminalDialogs unattended(io, PresetAnswer::kNone, std::nullopt);
    PromptRequest name{"Warehouse", "", false};
    // A cancelled prompt leaves the request's text as it was, so the same request can be used
    // again with the next dialogs object.
    EXPECT_EQ(unattended.Prompt(name), kDialogCancel);
    EXPECT_EQ(name.text, "Warehouse");
    TerminalDialogs answered(io, PresetAnswer::kNone, std::string("M\xFCller"));
    EXPECT_EQ(answered.Prompt(name), kDialogOk);
    EXPECT_EQ(name.text, "M\xFCller");
    PromptRequest password{"", "Please enter the logger's password", true};
    EXPECT_EQ(answered.Prompt(password), kDialogCancel) << "--programmed-by answers no password";
    close(fds[0]);
    close(fds[1]);
}

// Dialogs on a pseudo terminal, as an operator would answer them.
TEST(TerminalDialogs, OnATerminalTheOperatorAnswers) {
    int master = -1;
    int slave = -1;
    // What is written to the master side arrives at the slave as typed input. The terminal keeps
    // it until it is read, so the test can type the answers first and ask afterwards, all on one
    // thread.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::ostringstream out;
    TerminalIo io(slave, out, -1);
    ASSERT_TRUE(io.Interactive());
    TerminalDialogs dialogs(io, PresetAnswer::kNone, std::nullopt);
    auto type = [&](const std::string& text) {
        // ASSERT_EQ returns only from this lambda: a failed write is reported, but the test itself
        // goes on.
        ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };

    // "maybe" is no valid answer, so the question is put again and takes the "y" from the second
    // line.
    type("maybe\ny\n");
    EXPECT_EQ(dialogs.MessageBox("Program again?", MessageButtons::kYesNoCancel), kDialogYes);
    type("c\n");
    EXPECT_EQ(dialogs.MessageBox("Program again?", MessageButtons::kYesNoCancel), kDialogCancel);

    PromptRequest name{"Warehouse", "", false};
    type("\n");  // Enter keeps the preset
    EXPECT_EQ(dialogs.Prompt(name), kDialogOk);
    EXPECT_EQ(name.text, "Warehouse");
    // 33 characters are one over the limit, so that line is refused and the next one taken. The
    // UTF-8 input C3 BC is then stored as the single byte FC.
    type(std::string(33, 'x') + "\n" + "M\xC3\xBCller\n");
    EXPECT_EQ(dialogs.Prompt(name), kDialogOk);
    EXPECT_EQ(name.text, "M\xFCller");
    EXPECT_NE(out.str().find("At most 32 characters"), std::string::npos);
    // A character Windows-1252 cannot hold is asked again, never kept as '?'.
    type(
        "A\xCE\xA9"
        "B\nAB\n");
    EXPECT_EQ(dialogs.Prompt(name), kDialogOk);
    EXPECT_EQ(name.text, "AB");
    EXPECT_NE(out.str().find("Only characters of Windows-1252"), std::string::npos);

    PromptRequest password{"", "Please enter the logger's password", true};
    // The password prompt applies the same character check: the line with the omega is refused and
    // the second line is kept.
    type("pass\xCE\xA9\nsecret\n");
    EXPECT_EQ(dialogs.Prompt(password), kDialogOk);
    EXPECT_EQ(password.text, "secret");
    EXPECT_EQ(out.str().find("secret"), std::string::npos) << "a password is never printed";
    close(master);
    close(slave);
}

// What the front end writes on its own thread, read by the test's thread:
// writes are appended under a lock, and the test can wait until a text shows.
class SharedOutput final : public std::streambuf {
public:
    std::string Text() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // The writer is done; waiters stop waiting.
    void Finish() {
        // The flag is set under the lock so that a waiter cannot test it, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(mutex_);
        finished_ = true;
        changed_.notify_all();
    }
    // Waits until `text` has been written (none: until the writer finished),
    // the writer finished, or the time ran out.
    void WaitFor(const std::optional<std::string>& text, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        // The search covers all text so far, so a text that was written before the wait began, or
        // in several pieces, is found too. Nothing is returned on a time-out; callers check the
        // text afterwards.
        changed_.wait_for(lock, timeout, [&] {
            return finished_ || (text && text_.find(*text) != std::string::npos);
        });
    }

protected:
    // No buffer is ever set, so single characters arrive here. The lock is left to xsputn, because
    // taking this non-recursive mutex twice would deadlock. Returning eof would mark the stream as
    // bad, hence not_eof.
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            char ch = traits_type::to_char_type(c);
            xsputn(&ch, 1);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* bytes, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(bytes, static_cast<size_t>(n));
        changed_.notify_all();
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool finished_ = false;
};

// The configuration is looked up in the working directory, so each test moves into its own folder
// and back again. The working directory belongs to the whole process, so these tests cannot share
// a process with others running in parallel.
class TerminalRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getcwd(old_dir_, sizeof old_dir_), nullptr);
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(chdir(old_dir_), 0); }

    // Runs the terminal front end with input from a pipe and, once it has
    // written `ready` (none: once it ended on its own), stops it the way
    // Ctrl-C does.
    int Run(const Options& options, std::string& output,
            const std::optional<std::string>& ready = std::nullopt) {
        int input[2];
        int stop[2];
        EXPECT_EQ(pipe(input), 0);
        EXPECT_EQ(pipe(stop), 0);
        // Standard output and error share this buffer, so a test finds a message in the result
        // whichever stream it went to.
        SharedOutput shared;
        std::ostream out(&shared);
        std::ostream err(&shared);
        TerminalSetup setup;
        setup.in_fd = input[0];
        setup.stop_fd = stop[0];
        setup.out = &out;
        setup.err = &err;
        int status = -1;
        std::thread run([&] {
            status = RunTerminal(options, setup);
            // This releases the wait below as soon as the front end ends by itself, so a refused
            // start does not cost the full time-out.
            shared.Finish();
        });
        shared.WaitFor(ready, 20s);
        // The byte is sent even if the run has already ended or the wait timed out. The read end
        // is still open here, so the write succeeds either way.
        EXPECT_EQ(write(stop[1], "s", 1), 1);
        // After the join, status and the text are final and can be read. The descriptors may be
        // closed only then, since the thread uses them until it ends.
        run.join();
        output = shared.Text();
        for (int fd : {input[0], input[1], stop[0], stop[1]}) {
            close(fd);
        }
        return status;
    }

    TempFolder dir_;
    char old_dir_[4096];
};

TEST_F(TerminalRun, ShowsListSelectionAndSummaryThenStopsOnCtrlC) {
    dir_.Write("config.xml", ConfigXml({{"Fridge", 10, "cold", "Warehouse"},
                                        {"Probe", 11, "", "Lab", true, 162}}));
    Options options;
    options.terminal = true;
    // The second profile is chosen, so a front end that simply took the first one would fail the
    // test. Model 10 shows as KLV20 and model 11 as KLV21.
    options.profile = "Probe";
    options.programmed_by = "Eve";
    std::string output;
    // The whole start is shown before the stop is read.
    EXPECT_EQ(Run(options, output, "Selected configuration"), 0);
    for (const char* expected :
         {"morvane V", "Configurations:", "1  Fridge(KLV20)  - cold", "2  Probe(KLV21)",
          "Programmed by: Eve", "Selected configuration: Probe(KLV21)", "  Measurement",
          "Stopped."}) {
        EXPECT_NE(output.find(expected), std::string::npos) << expected << "\n" << output;
    }
    EXPECT_EQ(output.find("Background"), std::string::npos) << "a picture means nothing here";
}

TEST_F(TerminalRun, NoProfilesEndsWithMessage122AndAnUnknownProfileIsRefused) {
    std::string output;
    Options options;
    // The folder has no config.xml yet. The run ends on its own with 1, whereas the refused
    // options further down give 2.
    EXPECT_EQ(Run(options, output), 1);
    EXPECT_NE(output.find("No valid configurations found"), std::string::npos) << output;

    dir_.Write("config.xml", ConfigXml({{"Fridge", 10}}));
    options.profile = "Freezer";
    EXPECT_EQ(Run(options, output), 2);
    EXPECT_NE(output.find("no configuration named \"Freezer\""), std::string::npos) << output;
    // The unknown profile is cleared so that the name, one character over the limit of 32, is the
    // only thing left to refuse.
    options.profile.clear();
    options.programmed_by = std::string(33, 'x');
    EXPECT_EQ(Run(options, output), 2);
}

// A stop while the firmware updater runs: the updater is never killed, so the
// terminal says that morvane ends when it has finished and waits for it; a
// second Ctrl-C ends morvane at once. The front end runs in a child process
// (the second stop ends that process), with a watch thread that stands for
// one waiting for the updater until the test releases it.
TEST(TerminalUpdater, StopWaitsForTheUpdaterAndASecondStopEndsAtOnce) {
    for (bool second_stop : {false, true}) {
        SCOPED_TRACE(second_stop ? "second Ctrl-C" : "updater finishes");
        TempFolder dir;
        dir.Write("config.xml", ConfigXml({{"Fridge", 10}}));
        int out[2];
        int release[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(release), 0);
        pid_t pid = fork();
        // The child leaves through _exit on every path, so it never returns into the test runner
        // or destroys the parent's objects, such as the folder.
        if (pid == 0) {
            if (chdir(dir.Path().c_str()) != 0) {
                _exit(127);
            }
            dup2(out[1], 1);
            dup2(out[1], 2);
            Options options;
            options.terminal = true;
            options.programmed_by = "Eve";
            TerminalSetup setup;
            setup.in_fd = open("/dev/null", O_RDONLY);
            setup.out = &std::cout;
            setup.err = &std::cerr;
            setup.watch = [&](WatchContext& context) {
                // The guard lives until this function returns, so an updater counts as running for
                // as long as the read below blocks. Closing the parent's end would not release it,
                // as the child holds a write end of its own.
                StationRules::Guard updater = context.rules.BeginUpdater({});
                char byte = 0;
                ssize_t ignored = read(release[0], &byte, 1);
                (void)ignored;
                return 0;
            };
            int status = RunTerminal(options, setup);
            // _exit does not flush streams, so the last lines would be lost without this.
            std::cout.flush();
            _exit(status);
        }
        // With the parent's copy closed, reading gives end of file once the child is gone, and
        // wait_for can stop before its deadline.
        close(out[1]);
        std::string output;
        // Output is collected across calls, so a text that an earlier wait already read is found
        // at once. Polling in steps of 50 ms keeps the deadline in force while the child is
        // silent.
        auto wait_for = [&](const std::string& text) {
            auto deadline = std::chrono::steady_clock::now() + 10s;
            while (output.find(text) == std::string::npos &&
                   std::chrono::steady_clock::now() < deadline) {
                pollfd p{out[0], POLLIN, 0};
                char buffer[4096];
                if (poll(&p, 1, 50) > 0) {
                    ssize_t got = read(out[0], buffer, sizeof buffer);
                    if (got <= 0) {
                        break;
                    }
                    output.append(buffer, static_cast<size_t>(got));
                }
            }
            return output.find(text) != std::string::npos;
        };
        bool reaped = false;
        // Gives -1 if the child is still running after the given time, its exit status if it ended
        // normally, and 128 plus the signal's number if it was killed, such as 130 for SIGINT. An
        // expected 0 therefore also proves that the signal did not kill it.
        auto exit_status = [&](std::chrono::milliseconds within) {
            auto deadline = std::chrono::steady_clock::now() + within;
            int status = 0;
            while (waitpid(pid, &status, WNOHANG) != pid) {
                if (std::chrono::steady_clock::now() > deadline) {
                    return -1;
                }
                std::this_thread::sleep_for(5ms);
            }
            reaped = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        };
        ASSERT_TRUE(wait_for("Selected configuration")) << output;
        kill(pid, SIGINT);
        EXPECT_TRUE(wait_for("morvane will end when it has finished")) << output;
        // Here -1 is the wanted result: the child must still be alive 300 ms after the first stop.
        EXPECT_EQ(exit_status(300ms), -1) << "ended while the updater runs";
        if (second_stop) {
            kill(pid, SIGINT);
            EXPECT_EQ(exit_status(2s), 0);
            // The text can still be read after the exit, because what the child wrote stays in the
            // pipe.
            EXPECT_TRUE(wait_for("the updater goes on by itself")) << output;
        } else {
            // The byte ends the read in the watch function, which drops the guard and lets the
            // front end finish.
            ASSERT_EQ(write(release[1], "x", 1), 1);
            EXPECT_EQ(exit_status(2s), 0);
            EXPECT_TRUE(wait_for("Stopped.")) << output;
        }
        // A child that failed to end in time is killed and collected here. Once it has been reaped
        // its pid may belong to another process, so it must not be signalled again.
        if (!reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        for (int fd : {out[0], release[0], release[1]}) {
            close(fd);
        }
    }
}

}  // namespace
}  // namespace morvane
