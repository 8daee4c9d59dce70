#pragma once
// The watch thread's launch: wires USB or simulated loggers, a wire trace, a
// preset logger password, once mode and the firmware check to the watch loop.
// WatchThreadProc is this with every choice at its default.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "programming/verify_logger.h"
#include "programming/watch_context.h"
#include "programming/watch_loop.h"
#include "sim/simulation_plan.h"

namespace morvane {

class IWireTrace;
class IDownloadWindowFactory;
class IMainWindowControl;

struct WatchThreadOptions {
    // Simulated loggers in place of USB.
    std::optional<SimulationPlan> simulate;
    // Every packet on the link; shared with whoever opened it.
    std::shared_ptr<IWireTrace> trace;
    // Answers the logger-password prompt (unattended use).
    std::optional<std::string> preset_password;
    // Program the loggers connected now, once each, then end (see WatchLoopOptions).
    bool once = false;
    std::function<void(const OnceOutcome&)> once_finished;
    // Once mode has ended and the record has had a second to take its rows:
    // how many it did not take (0 without a record), and the journal they
    // wait in. Called last.
    std::function<void(size_t waiting, const std::string& journal)> once_recorded;
    // The firmware check's windows; nullptr: on standard error, nothing disabled.
    IDownloadWindowFactory* download_windows = nullptr;
    IMainWindowControl* main_window = nullptr;
    // As WatchLoopOptions::parallel (whose default it keeps).
    bool parallel = WatchLoopOptions{}.parallel;
    // The station's lines ([Station] Lines).
    int lines = kDefaultStationLines;
    // How much is read back before a logger is started ([Programming] Verify).
    VerifyLevel verify = VerifyLevel::kSettings;
    // Where config.xml's companions, packages, layouts and morvane.ini are.
    std::string working_directory = ".";
    // The programming record's SQLite file; empty: nothing is recorded.
    std::string records_path;
    // The records server the rows are sent to; empty: none.
    std::string records_server;
    // The station's name in the record ([Station] Name); empty: the host name.
    std::string station;
    // Told of every programming attempt besides the record (--once --json).
    std::shared_ptr<IAttemptObserver> attempts;
};

// Runs the watch thread on the calling thread until the context's stop (or
// once mode) ends it.
int RunWatchThread(WatchContext& context, const WatchThreadOptions& options);

// A thread body for the main window (CMorvaneDlg's WatchProc).
std::function<int(WatchContext&)> MakeWatchThread(WatchThreadOptions options);

// The watch thread with USB loggers and every choice at its default: looks for
// loggers, programs them with the selected profile and reports each slot's
// status to context.owner. Returns 0 once the context's stop has been requested.
int WatchThreadProc(WatchContext& context);

}  // namespace morvane
