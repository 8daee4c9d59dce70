#pragma once
// The watch loop: every 100 ms it enumerates the loggers, gives each logger a
// line (a slot; it keeps it while plugged, a new one takes the lowest free
// line, as many as the station has), hands each logger of the selected
// profile's type that needs programming to a worker and publishes one state
// per line on the context's board, never waiting for anyone to show it.
// Every attempt runs on a worker; one at a time means at most one.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/result_codes.h"
#include "programming/attempt_report.h"
#include "programming/line_state.h"
#include "programming/logger_bus.h"
#include "programming/slot_workers.h"
#include "programming/watch_context.h"

namespace morvane {

inline constexpr int kMaxSlots = kWorkerSlots;
inline constexpr uint32_t kStopPollMs = 1;
inline constexpr uint32_t kCycleSleepMs = 100;
// While loggers are being programmed, their lines' progress is published
// this often between two cycles.
inline constexpr uint32_t kProgressTickMs = 20;

// What the loop last published per line; read by once mode's outcome.
struct SlotStatusTable {
    std::array<int32_t, kMaxSlots> state;
    std::array<int32_t, kMaxSlots> code{};                       // the page's code of that state
    std::array<std::optional<uint32_t>, kMaxSlots> last_serial;  // none: equals no serial
    std::array<bool, kMaxSlots> verified{};  // the last serial's logger read back as written
    // The profile (Windows-1252) and the end of the last serial's programming.
    std::array<std::string, kMaxSlots> last_profile;
    std::array<std::optional<std::chrono::system_clock::time_point>, kMaxSlots> last_programmed_at;
    int32_t index = -1;

    SlotStatusTable() { state.fill(-1); }
};

// How a run in once mode ended.
struct OnceOutcome {
    int loggers = 0;                   // loggers found at the first enumeration on a line
    int programmed = 0;                // of those, programmed
    int beyond = 0;                    // loggers found beyond the last line (never programmed)
    int lines = kDefaultStationLines;  // the station's lines
    bool interrupted = false;          // stopped before every logger had a final state
    SlotStatusTable table;             // each line's last published state and code
};

struct WatchLoopOptions {
    // Program only the loggers found at the first enumeration, each once (a
    // failure is not retried), and end when every one of them has a final
    // state: programmed (reported as such), failed, or not programmable.
    // Told also when a stop ends the run first (interrupted).
    bool once = false;
    std::function<void(const OnceOutcome&)> once_finished;
    // Told of every programming attempt when it ends; may be null.
    IAttemptObserver* attempts = nullptr;
    // Loggers are programmed side by side, each on a worker of its own
    // (the default everywhere); false: at most one worker at a time.
    bool parallel = true;
    // The station's lines ([Station] Lines), 1 to kStationLines.
    int lines = kDefaultStationLines;
    // The time of the retry rhythm; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> now;
};

class WatchLoop {
public:
    WatchLoop(WatchContext& context, ILoggerBus& bus, WatchLoopOptions options = {});

    // Cycles until the context's stop is requested (or, in once mode, until
    // done); returns 0.
    int Run();
    // One cycle (enumerate the loggers, give new ones lines, take ended
    // attempts, then examine, launch and report each visible line) under the
    // exception handler. False when the cycle was abandoned (no profile,
    // enumeration failed, an exception).
    bool RunCycle();
    // Waits until every worker launched so far has ended and takes their
    // results as the next cycle would; for callers that step the loop cycle
    // by cycle (tests, benchmarks).
    void AwaitWorkers();

    const SlotStatusTable& Table() const { return table_; }
    int VisibleSlots() const { return visible_slots_; }

private:
    // What the loop knows of the logger on one line while it stays plugged.
    struct Line {
        std::string key;                  // the bus's device key; empty: free
        int index = -1;                   // its position in this cycle's enumeration
        uint64_t plug_sequence = 0;       // changes with every plugging
        std::optional<uint32_t> serial;   // read while plugged (a re-plug on a reused path)
        bool failed = false;              // its last attempt failed: the line shows the error
        bool password_cancelled = false;  // not asked again while plugged
        bool unknown_type = false;        // a type no profile is for: nothing to do while plugged
        int32_t wrong_for = 0;            // another model than profiles of this type are for
    };

    // Every line's state goes to the context's board through here.
    void Post(int slot, const LineState& state);
    void PostSearching(int slot, int32_t code = 0);
    void PostError(int slot, LineFailure failure, std::optional<uint32_t> serial);
    void PostProgrammed(int slot);
    void PostWrongType(int slot, uint16_t type);
    // Lines follow loggers: a gone logger frees its line, a new one takes the lowest free line.
    void AssignLines(size_t found);
    void Plugged(int slot, std::string key);
    void ExamineSlot(int slot);
    // A worker's line shows its progress (not while it retries after an error).
    void PostProgress(int slot);
    void TakeFinished();
    void ReportAttempt(const FinishedSlot& finished);
    // What a worker found and did, on its line.
    void TakeLook(const FinishedSlot& finished);
    // The watch thread's own look at a line whose logger it knows (the one
    // it programmed, or another model): true when it is still that logger
    // and the line's state stands.
    bool StillSettled(int slot, const Profile& profile);
    // Hands the logger to a worker, which identifies and programs it.
    void StartWorker(int slot, std::shared_ptr<const Profile> held);
    // Between two cycles: takes ended workers at once and publishes the
    // progress of the others, until the cycle's pause is over; true when
    // stopped (or once mode is done).
    bool BetweenCycles();
    void MarkOnce(int slot, bool failed);
    bool CycleSteps();
    // The order the lines are examined in this cycle: one at a time starts
    // after the line that started last, so that a failing line cannot keep
    // the others from their turn.
    std::vector<int> ExamineOrder() const;
    OnceOutcome MakeOnceOutcome() const;
    bool OnceDone();
    std::chrono::steady_clock::time_point Now() const;

    WatchContext& context_;
    ILoggerBus& bus_;
    WatchLoopOptions options_;
    SlotStatusTable table_;
    int visible_slots_ = 0;

    // Once mode: the loggers of the first enumeration and which of them are done.
    std::optional<int> once_loggers_;
    int once_beyond_ = 0;
    std::array<bool, kMaxSlots> once_final_{};
    std::array<bool, kMaxSlots> once_failed_{};

    std::array<Line, kMaxSlots> lines_;
    uint64_t pluggings_ = 0;
    int lines_count_;
    bool once_told_ = false;
    int last_started_ = -1;
    SlotWorkers workers_;
};

}  // namespace morvane
