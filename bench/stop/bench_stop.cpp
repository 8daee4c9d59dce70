// morvane-bench-stop: from Ctrl-C, SIGTERM or "q" to the end of the real
// program on the terminal, in every state that could hold a stop. Goal: at
// most 1000 ms in every state, and at most 100 ms with a records server that
// hangs (accepts, never answers). Prints one line per state and the worst.
#include <algorithm>
#include <cstdio>

#include "tests/app/stop_cases.h"
#include "tests/records/postgres_server.h"

namespace {

using namespace morvane::testing;

constexpr double kGoalMs = 1000;
constexpr double kHungServerGoalMs = 100;

// Runs one case and prints its line; false when it was not reached or ended badly.
bool RunAndPrint(const StopCase& c, double& worst, double& ms) {
    StopResult r = RunStopCase(c, MORVANE_PROGRAM, MORVANE_EXAMPLES);
    bool ok = r.ready && r.exit_status == 0;
    if (!ok) {
        std::fprintf(stderr, "%s: not reached or bad exit %d\n%s\n", c.state, r.exit_status,
                     r.output.c_str());
    }
    std::printf("%-20s %-8s %9.0f  %s\n", c.state, c.stop, r.ms, r.last_received.c_str());
    worst = std::max(worst, r.ms);
    ms = r.ms;
    return ok;
}

}  // namespace

int main() {
    double worst = 0;
    double ms = 0;
    bool ok = true;
    std::printf("%-20s %-8s %9s  %s\n", "state", "stop", "exit ms", "logger received last");
    for (const StopCase& c : StopCases()) {
        if (!CanRun(c)) {
            std::printf("%-20s (no display)\n", c.state);
            continue;
        }
        ok = RunAndPrint(c, worst, ms) && ok;
    }
    // A logger is programmed while the records server hangs from the start:
    // the row's sending thread waits for its connection when the stop comes.
    morvane::test::PostgresServer server;
    double hung_ms = 0;
    if (!server.Available() || !server.Start() || !server.Freeze()) {
        std::printf(
            "%-20s (%s)\n", "records server hung",
            server.Problem().empty() ? "the server did not start" : server.Problem().c_str());
    } else {
        StopCase hung = MakeStopCase("records server hung", "SIGTERM", "[{}]");
        hung.ready_output = "has been programmed";
        hung.records_url = server.Address("postgres", morvane::test::kPassword);
        ok = RunAndPrint(hung, worst, hung_ms) && ok;
        server.Thaw();
    }
    std::printf("stop latency worst: %.0f ms\n", worst);
    std::printf("stop latency records server hung: %.0f ms (goal %.0f ms)\n", hung_ms,
                kHungServerGoalMs);
    return ok && worst <= kGoalMs && hung_ms <= kHungServerGoalMs ? 0 : 1;
}
