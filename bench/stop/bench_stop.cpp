// morvane-bench-stop: from Ctrl-C, SIGTERM or "q" to the end of the real
// program on the terminal, in every state that could hold a stop. Goal: at
// most 1000 ms in every state. Prints one line per state and the worst.
#include <algorithm>
#include <cstdio>

#include "tests/app/stop_cases.h"

int main() {
    using namespace morvane::testing;
    double worst = 0;
    bool ok = true;
    std::printf("%-20s %-8s %9s  %s\n", "state", "stop", "exit ms", "logger received last");
    for (const StopCase& c : StopCases()) {
        if (!CanRun(c)) {
            std::printf("%-20s (no display)\n", c.state);
            continue;
        }
        StopResult r = RunStopCase(c, MORVANE_PROGRAM, MORVANE_EXAMPLES);
        if (!r.ready || r.exit_status != 0) {
            std::fprintf(stderr, "%s: not reached or bad exit %d\n%s\n", c.state, r.exit_status,
                         r.output.c_str());
            ok = false;
        }
        std::printf("%-20s %-8s %9.0f  %s\n", c.state, c.stop, r.ms, r.last_received.c_str());
        worst = std::max(worst, r.ms);
    }
    std::printf("stop latency worst: %.0f ms\n", worst);
    return ok && worst <= 1000 ? 0 : 1;
}
