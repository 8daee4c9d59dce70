// morvane-bench-stop: from Ctrl-C, SIGTERM or "q" to the end of the real
// program on the terminal, in every state that could hold a stop. Goal: at
// most 1000 ms in every state, and at most 100 ms with a records server that
// hangs (accepts, never answers) and with the station's record locked by
// another process. Prints one line per state and the worst.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "records/sqlite_record_store.h"

#include "tests/app/stop_cases.h"
#include "tests/records/postgres_server.h"

namespace {

using namespace morvane::testing;

constexpr double kGoalMs = 1000;
constexpr double kHungServerGoalMs = 100;
constexpr double kLockedRecordGoalMs = 100;

// The station's record, made and then held by another connection in the
// middle of a write transaction: every write of the program finds it locked.
std::shared_ptr<void> LockRecord(const std::string& data_home) {
    const std::string path = data_home + "/morvane/records.sqlite";
    std::string error;
    if (!morvane::SqliteRecordStore::Open(path, true, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot lock %s\n", path.c_str());
    }
    return std::shared_ptr<void>(db, [](void* held) {
        sqlite3_exec(static_cast<sqlite3*>(held), "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(static_cast<sqlite3*>(held));
    });
}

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
    // Loggers are programmed while another process holds the record: the
    // stop comes as the rows are being written (and wait in the journal).
    double locked_ms = 0;
    for (const char* stop : {"SIGTERM", "q"}) {
        StopCase locked = MakeStopCase("record locked", stop, "[{}, {}, {}]");
        locked.ready_output = "has been programmed";
        locked.settle_ms = 0;
        locked.hold = LockRecord;
        double ms_here = 0;
        ok = RunAndPrint(locked, worst, ms_here) && ok;
        locked_ms = std::max(locked_ms, ms_here);
    }
    std::printf("stop latency worst: %.0f ms\n", worst);
    std::printf("stop latency records server hung: %.0f ms (goal %.0f ms)\n", hung_ms,
                kHungServerGoalMs);
    std::printf("stop latency record locked: %.0f ms (goal %.0f ms)\n", locked_ms,
                kLockedRecordGoalMs);
    return ok && worst <= kGoalMs && hung_ms <= kHungServerGoalMs &&
                   locked_ms <= kLockedRecordGoalMs
               ? 0
               : 1;
}
