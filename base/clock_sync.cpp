#include "base/clock_sync.h"

#include <sys/timex.h>

namespace morvane {

bool ClockSynchronised() {
    struct timex state {};
    state.modes = 0;  // only read
    int result = ::adjtimex(&state);
    return result != -1 && result != TIME_ERROR && (state.status & STA_UNSYNC) == 0;
}

}  // namespace morvane
