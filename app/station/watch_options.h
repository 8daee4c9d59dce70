#pragma once
// The watch thread and the checks that the command line asks for: simulated
// loggers (--simulate), a wire trace (--trace), the logger password for
// unattended use (--password-file or MORVANE_LOGGER_PASSWORD), once mode
// (--once), and --check-config.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/common/options.h"
#include "app/station/once_report.h"
#include "app/station/watch_thread.h"
#include "programming/watch_context.h"

namespace morvane {

struct WatchLaunch {
    // The watch thread's body; set by OpenWatchLaunch.
    std::function<int(WatchContext&)> watch;
    // Once mode: -1 while loggers are being programmed, then the exit status:
    // 0 when every logger connected at the start was programmed, else 1.
    std::shared_ptr<std::atomic<int>> once_status;
    // --once --json: the result per logger, written when the run has ended.
    std::shared_ptr<OnceReport> once_report;
    // What PrepareWatchLaunch found, until OpenWatchLaunch makes the thread.
    WatchThreadOptions thread;
    std::optional<std::string> trace_path;
};

// False with a message in `error` for a bad --simulate plan or a password
// that cannot be read. Reads the [Records] settings of morvane.ini: unless
// recording is off, every attempt is recorded; notes about the record go to
// `err`. Opens nothing that a start refused later could damage.
bool PrepareWatchLaunch(const Options& options, WatchLaunch& launch, std::string& error,
                        std::ostream* err = nullptr);

// Opens the --trace file and makes launch.watch. Called once every start
// check has passed and the single-instance lock is held: a start that ends
// without programming (a second instance, a bad option) must leave an
// existing trace as it is. False with a message in `error` for a trace file
// that cannot be opened.
bool OpenWatchLaunch(WatchLaunch& launch, std::string& error);

// --check-config: every profile of config_file with its faults. Returns 0
// when no profile has one, 1 otherwise (also when there is no profile).
int RunCheckConfig(const std::string& config_file, std::ostream& out, std::ostream& err);

}  // namespace morvane
