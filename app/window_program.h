#pragma once
// Where a run that opens a window runs. Two programs are built from the same
// main: `morvane`, which does every command-line job and the terminal, and
// `morvane-window`, which also holds the window. GTK and WebKitGTK bring
// about 180 shared libraries whose loading is most of a start (150 ms of the
// 160 ms `morvane --version` took), so `morvane --records | head` must not
// load them: a window run is handed over to the window program instead.
#include <iosfwd>

#include "app/window/gtk_front_end.h"

namespace morvane {

// Called before any start check of a run that opens a window. In the
// command-line program the process is replaced by the window program with
// the same arguments and environment, which then does the whole start; this
// returns (false) only when that failed, after a line on `err`: the run goes
// on on the terminal. In the window program it returns true at once: the
// window opens in this process.
bool HandOverWindowRun(char** argv, std::ostream& err);

// Shows the main window until it is closed (RunGui), or kGuiUnavailable in
// the command-line program.
int RunWindow(const Options& options, SingleInstance* instance, const WatchProc& watch);

}  // namespace morvane
