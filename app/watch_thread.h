#pragma once
// Entry of the watch thread: looks for loggers, programs them with the selected
// profile and reports each slot's status to context.Owner. Returns 0 once
// StopEvent has been seen. The watch loop lives in the programming library
// (programming/watch_thread.cpp); while that file does not exist,
// app/watch_thread_idle.cpp stands in and only waits for StopEvent.
#include "app/watch_context.h"

namespace morvane {

int WatchThreadProc(WatchContext& context);

}  // namespace morvane
