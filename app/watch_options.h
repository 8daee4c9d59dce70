#pragma once
// The watch thread and the checks that the command line asks for: simulated
// loggers (--simulate), a wire trace (--trace), the logger password for
// unattended use (--password-file or MORVANE_LOGGER_PASSWORD), once mode
// (--once), and --check-config.
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "app/once_report.h"
#include "app/options.h"
#include "programming/watch_context.h"

namespace morvane {

struct WatchLaunch {
    std::function<int(WatchContext&)> watch;
    // Once mode: -1 while loggers are being programmed, then the exit status:
    // 0 when every logger connected at the start was programmed, else 1.
    std::shared_ptr<std::atomic<int>> once_status;
    // --once --json: the result per logger, written when the run has ended.
    std::shared_ptr<OnceReport> once_report;
};

// False with a message in `error` for a bad --simulate plan, a trace file
// that cannot be created or a password that cannot be read. Reads the
// [Records] settings of morvane.ini: unless recording is off, every attempt
// is recorded; notes about the record go to `err`.
bool PrepareWatchLaunch(const Options& options, WatchLaunch& launch, std::string& error,
                        std::ostream* err = nullptr);

// --check-config: every profile of config_file with its faults. Returns 0
// when no profile has one, 1 otherwise (also when there is no profile).
int RunCheckConfig(const std::string& config_file, std::ostream& out, std::ostream& err);

}  // namespace morvane
