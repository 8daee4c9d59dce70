// The window program: the window runs in this process.
#include "app/window_program.h"

namespace morvane {

bool HandOverWindowRun(char** /*argv*/, std::ostream& /*err*/) {
    return true;
}

int RunWindow(const Options& options, SingleInstance* instance, const WatchProc& watch) {
    return RunGui(options, instance, watch);
}

}  // namespace morvane
