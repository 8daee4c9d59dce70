#include "app/terminal/terminal_front_end.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "app/common/run_checks.h"
#include "app/common/version_text.h"
#include "app/common/wake_pipe.h"
#include "app/station/queue_dispatcher.h"
#include "app/terminal/live_block.h"
#include "app/terminal/terminal_dialogs.h"
#include "app/terminal/terminal_page.h"
#include "base/terminal_text.h"
#include "base/windows1252.h"

namespace morvane {

namespace {

// A pipe that becomes readable when SIGINT or SIGTERM arrives; the byte is
// the signal's number. The signal handler can only reach it through this one
// static descriptor.
int g_signal_write_fd = -1;

void OnSignal(int number) {
    int saved = errno;
    auto byte = static_cast<unsigned char>(number);
    ssize_t ignored = write(g_signal_write_fd, &byte, 1);
    (void)ignored;
    errno = saved;
}

class SignalScope {
public:
    explicit SignalScope(int write_fd) {
        g_signal_write_fd = write_fd;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &old_int_);
        sigaction(SIGTERM, &action, &old_term_);
    }
    ~SignalScope() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
        g_signal_write_fd = -1;
    }
    SignalScope(const SignalScope&) = delete;
    SignalScope& operator=(const SignalScope&) = delete;

private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

// How long a stop waits for the watch thread before it looks for an updater.
constexpr uint32_t kStopWaitMs = 500;
constexpr uint32_t kUpdaterPollMs = 50;

// Waits for the watch thread while the firmware updater runs. False when the
// operator stopped again (Ctrl-C, SIGTERM, "q" or the end of the input).
bool WaitForUpdater(CMorvaneDlg& dlg, int signal_fd, int in_fd) {
    // The first stop is still in the pipe.
    char buffer[64];
    while (read(signal_fd, buffer, sizeof buffer) > 0) {
    }
    for (;;) {
        if (dlg.WaitWatchEnd(kUpdaterPollMs)) {
            return true;
        }
        pollfd fds[2] = {{signal_fd, POLLIN, 0}, {in_fd, POLLIN, 0}};
        if (poll(fds, 2, 0) > 0) {
            if (fds[0].revents & POLLIN) {
                return false;
            }
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                ssize_t got = read(in_fd, buffer, sizeof buffer);
                if (got <= 0 || std::memchr(buffer, 'q', static_cast<size_t>(got)) != nullptr) {
                    return false;
                }
            }
        }
    }
}

constexpr char kNobodySignedIn[] =
    "Nobody is signed in: no logger is programmed. Type \"o\" to sign in.\n";

void PrintCommands(std::ostream& out) {
    out << "Type a configuration's number or name to select it, \"l\" to list them,\n"
           "\"o\" to change the operator, \"a\" for About, \"q\" to quit (or press Ctrl-C).\n";
}

// Handles one line typed while running; false to quit.
bool HandleCommand(const std::string& line, CMorvaneDlg& dlg, TerminalPage& page,
                   std::ostream& out) {
    if (line.empty()) {
        return true;
    }
    if (line == "q" || line == "quit") {
        return false;
    }
    if (line == "l" || line == "list") {
        page.PrintList();
        return true;
    }
    if (line == "a" || line == "about") {
        dlg.OnSysCommand(kAboutCommand);
        return true;
    }
    if (line == "o" || line == "operator") {
        dlg.ChangeOperator();
        if (!dlg.Context().signed_in.load()) {
            out << kNobodySignedIn;
        }
        return true;
    }
    const auto& entries = page.Entries();
    char* end = nullptr;
    long number = std::strtol(line.c_str(), &end, 10);
    if (end != line.c_str() && *end == '\0') {
        if (number >= 1 && static_cast<size_t>(number) <= entries.size()) {
            dlg.OnTableCellClick(entries[number - 1].id);
        } else {
            out << "There is no configuration " << number << ".\n";
        }
        return true;
    }
    std::string id = "config_" + Utf8ToWindows1252(line);
    for (const auto& entry : entries) {
        if (entry.id == id) {
            dlg.OnTableCellClick(id);
            return true;
        }
    }
    out << "Unknown command or configuration \"" << TerminalSafe(line) << "\".\n";
    PrintCommands(out);
    return true;
}

// While the status lines are a live block: what other code writes to the
// error stream (a records server that cannot be reached) is noted too, so
// the block is drawn afresh below it. Restores the stream at the end.
class ErrorStreamWatch {
public:
    ErrorStreamWatch(std::ostream* err, LiveBlock& block)
        : err_(err), saved_(err != nullptr ? err->rdbuf() : nullptr), watch_(saved_, block) {
        if (err_ != nullptr) {
            err_->rdbuf(&watch_);
        }
    }
    ~ErrorStreamWatch() {
        if (err_ != nullptr) {
            err_->rdbuf(saved_);
        }
    }
    ErrorStreamWatch(const ErrorStreamWatch&) = delete;
    ErrorStreamWatch& operator=(const ErrorStreamWatch&) = delete;

private:
    std::ostream* err_;
    std::streambuf* saved_;
    OutputWatch watch_;
};

}  // namespace

int RunTerminal(const Options& options, const TerminalSetup& setup) {
    std::ostream& terminal = *setup.out;
    std::ostream& err = *setup.err;
    if (!CheckRunOptions(options, err)) {
        return 2;
    }
    // On a terminal every other text goes through a watch, so the block of
    // status lines knows when it no longer ends the screen.
    const bool live = setup.out_fd >= 0 && isatty(setup.out_fd) == 1;
    LiveBlock block(terminal, setup.out_fd);
    OutputWatch out_watch(terminal.rdbuf(), block);
    std::ostream watched(&out_watch);
    std::ostream& out = live ? watched : terminal;
    ErrorStreamWatch err_watch(live && setup.err != setup.out ? setup.err : nullptr, block);
    std::optional<std::string> programmed_by;
    if (options.programmed_by) {
        programmed_by = Utf8ToWindows1252(*options.programmed_by);
    }
    ControllerSettings settings;
    settings.initial_profile = Utf8ToWindows1252(options.profile);
    settings.sign_in = ReadSignInSettings();
    if (settings.sign_in.mode == SignInMode::kAccount && programmed_by) {
        err << "morvane: --programmed-by is not used: operators sign in with an account "
               "([Station] SignIn=account)\n";
    }
    settings.profile_trail = true;

    WakePipe wake;
    WakePipe signals;
    SignalScope signal_scope(signals.WriteFd());
    QueueDispatcher dispatcher([&wake] { wake.Poke(); });
    TerminalIo io(setup.in_fd, out, signals.ReadFd());
    // While a question waits for typing, the queue goes on: the other lines
    // change (redrawn above the question) and the watch loop, which waits
    // for each line to be shown, keeps programming.
    io.SetWhileWaiting(wake.ReadFd(), [&] {
        wake.Drain();
        block.SetAnswerAwaited(live);
        dispatcher.RunPending();
        block.SetAnswerAwaited(false);
    });
    TerminalDialogs dialogs(io, options.answer, programmed_by);
    settings.pause = [&io](uint32_t ms) { return io.Pause(ms); };
    TerminalPage page(out, live ? &block : nullptr);
    CMorvaneDlg dlg(page, dialogs, dispatcher, settings, setup.watch);

    out << MakeWindowTitle() << "\n";
    dlg.OnInitDialog();
    dlg.OnDocumentComplete();
    if (dlg.EndedEarly()) {
        dlg.OnDestroy();
        return 1;
    }
    bool read_commands = io.Interactive();
    if (!dlg.Context().signed_in.load() && (options.once || !read_commands)) {
        // Nobody can sign in later in a batch or without a terminal.
        out << "Nobody signed in: no logger was programmed.\n";
        out.flush();
        dlg.OnDestroy();
        return 1;
    }
    if (read_commands) {
        PrintCommands(out);
        if (!dlg.Context().signed_in.load()) {
            out << kNobodySignedIn;
        }
    }
    out.flush();

    std::string line;
    bool running = true;
    int exit_status = 0;
    // --once ended by its own result, or else by a signal (its number).
    bool once_done = false;
    int stop_signal = 0;
    while (running) {
        pollfd fds[5] = {{wake.ReadFd(), POLLIN, 0},
                         {signals.ReadFd(), POLLIN, 0},
                         {setup.instance != nullptr ? setup.instance->ListenFd() : -1, POLLIN, 0},
                         {read_commands ? setup.in_fd : -1, POLLIN, 0},
                         {setup.stop_fd, POLLIN, 0}};
        // With SignOutAfter the idle time is looked at every second.
        constexpr int kIdleCheckMs = 1000;
        int polled = poll(fds, 5, dlg.WatchesIdleTime() ? kIdleCheckMs : -1);
        if (polled < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (dlg.WatchesIdleTime() && dlg.Context().signed_in.load()) {
            dlg.CheckIdle();
            if (!dlg.Context().signed_in.load()) {
                out << kNobodySignedIn;
            }
        }
        if (fds[1].revents & POLLIN) {
            unsigned char number = 0;
            if (read(signals.ReadFd(), &number, 1) == 1) {
                stop_signal = number;
            }
            break;
        }
        if (fds[4].revents & POLLIN) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            wake.Drain();
            dispatcher.RunPending();
            if (setup.exit_status) {
                if (std::optional<int> status = setup.exit_status()) {
                    exit_status = *status;
                    once_done = true;
                    break;
                }
            }
        }
        if ((fds[2].revents & POLLIN) && setup.instance->AcceptRequest()) {
            out << "(morvane was started again; this instance keeps running)\n";
        }
        if (fds[3].revents & (POLLIN | POLLHUP)) {
            switch (io.ReadLine(line)) {
                case TerminalIo::ReadResult::kLine:
                    // The terminal echoed the line below the block.
                    block.Note(line.data(), line.size());
                    block.Note("\n", 1);
                    dlg.NoteActivity();
                    running = HandleCommand(line, dlg, page, out);
                    break;
                case TerminalIo::ReadResult::kEnd:
                case TerminalIo::ReadResult::kInterrupted:
                    running = false;
                    break;
            }
        }
        out.flush();
        if (live) {
            // A question, a list or a message went below the block: draw it again beneath.
            block.DrawIfMoved();
        }
    }
    if (setup.exit_status && !once_done) {
        // A batch run cut short never says success: 128 + the signal's
        // number, as a shell reports it, or 1 ("q", the end of the input).
        exit_status = stop_signal > 0 ? 128 + stop_signal : 1;
    }
    if (once_done) {
        // The batch ended by itself: the watch thread is ending too. The
        // lines it changed last may still be on their way; show each line's
        // final state before the end.
        dlg.WaitWatchEnd(kStopWaitMs);
        dispatcher.RunPending();
        dlg.ShowChangedLines();
        out.flush();
    }
    out << "Stopping ...\n";
    out.flush();
    dlg.RequestStop();
    if (!dlg.WaitWatchEnd(kStopWaitMs) && dlg.UpdaterRunning()) {
        // The updater is never killed (a logger being flashed could be left
        // unusable): wait for it, unless the operator stops a second time.
        out << kUpdaterWaitText << "\n";
        out.flush();
        if (!WaitForUpdater(dlg, signals.ReadFd(), read_commands ? setup.in_fd : -1)) {
            out << "Ended; the firmware updater goes on by itself.\n";
            out.flush();
            err.flush();
            // The watch thread still waits for the updater and uses this
            // window's objects: end the process here, without unwinding.
            // The single-instance lock goes with the process.
            std::_Exit(exit_status);
        }
    }
    dlg.OnDestroy();
    if (options.once && !once_done) {
        // Stopped part-way: the attempts that were cut are errors now; the
        // lines and the count say so, as the record and --json do.
        dlg.ShowChangedLines();
    }
    out << "Stopped.\n";
    if (options.once) {
        out << page.CountLine() << "\n";
    }
    out.flush();
    return exit_status;
}

}  // namespace morvane
