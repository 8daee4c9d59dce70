// Stand-in watch thread for builds without the watch loop: it touches no
// logger and only waits for the stop request.
#include <chrono>

#include "app/watch_thread.h"

namespace morvane {

int WatchThreadProc(WatchContext& context) {
    while (!context.StopEvent.Wait(std::chrono::milliseconds(100))) {
    }
    return 0;
}

}  // namespace morvane
