#pragma once
// The program on a terminal: the same controller as the window, with the page
// printed as text and the questions asked on the terminal.
#include <functional>
#include <optional>
#include <ostream>

#include "app/common/options.h"
#include "app/common/single_instance.h"
#include "app/station/morvane_dlg.h"

namespace morvane {

struct TerminalSetup {
    int in_fd = 0;                // commands and answers
    std::ostream* out = nullptr;  // everything the page and dialogs show
    // The file descriptor `out` writes to: on a terminal the status lines are
    // a block redrawn in place; -1 or no terminal: they are a log.
    int out_fd = -1;
    std::ostream* err = nullptr;         // errors of the command line
    SingleInstance* instance = nullptr;  // requests of later starts; may be null
    int stop_fd = -1;                    // readable: stop as on Ctrl-C (besides SIGINT and SIGTERM)
    WatchProc watch = WatchThreadProc;
    // Checked whenever the watch thread woke the loop: a value ends the front
    // end with that exit status (--once).
    std::function<std::optional<int>()> exit_status;
};

// Runs until Ctrl-C (SIGINT), SIGTERM, "q" or the end of an interactive input.
// Returns the exit status: 0, 1 when config.xml holds no profile, 2 for bad options.
int RunTerminal(const Options& options, const TerminalSetup& setup);

}  // namespace morvane
