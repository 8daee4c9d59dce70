#pragma once
// The watch loop: every 100 ms it enumerates the loggers, gives each logger a
// line (a slot; it keeps it while plugged, a new one takes the lowest free
// line, at most eight), hands each logger of the selected profile's type that
// needs programming to a worker and reports one status per line to the main
// window. Every attempt runs on a worker; one at a time means at most one.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/result_codes.h"
#include "programming/attempt_report.h"
#include "programming/logger_bus.h"
#include "programming/slot_workers.h"
#include "programming/watch_context.h"

namespace morvane {

inline constexpr int kMaxSlots = kWorkerSlots;
inline constexpr uint32_t kStopPollMs = 1;
inline constexpr uint32_t kCycleSleepMs = 100;

// Slot states, the first argument of the page's updateItem.
inline constexpr int32_t kSlotSearching = 0;   // no logger, or it could not be opened
inline constexpr int32_t kSlotError = 1;       // the code says why
inline constexpr int32_t kSlotProgrammed = 2;  // the logger last programmed in this slot
// The code of a programmed line whose logger read back as written.
inline constexpr int32_t kProgrammedVerified = 1;
inline constexpr int32_t kSlotWrongType = 3;  // the logger's type (the code) is not the profile's
// Being programmed on a worker; the code is the share done of the current
// transfer (0 to 100), the serial the logger's.
inline constexpr int32_t kSlotProgramming = 4;

// The status the loop keeps per slot; read by the window only while the
// loop waits for its status report to be shown.
struct SlotStatusTable {
    std::array<int32_t, kMaxSlots> state;
    std::array<int32_t, kMaxSlots> code{};
    std::array<std::optional<uint32_t>, kMaxSlots> last_serial;  // none: equals no serial
    std::array<bool, kMaxSlots> verified{};  // the last serial's logger read back as written
    int32_t index = -1;

    SlotStatusTable() { state.fill(-1); }
};

// How a run in once mode ended.
struct OnceOutcome {
    int loggers = 0;        // loggers found at the first enumeration (at most 8)
    int programmed = 0;     // of those, programmed
    int beyond = 0;         // loggers found beyond the eighth USB position (never programmed)
    SlotStatusTable table;  // each slot's last reported state and code
};

struct WatchLoopOptions {
    // Program only the loggers found at the first enumeration, each once (a
    // failure is not retried), and end when every one of them has a final
    // state: programmed (reported as such), failed, or not programmable.
    bool once = false;
    std::function<void(const OnceOutcome&)> once_finished;
    // Told of every programming attempt when it ends; may be null.
    IAttemptObserver* attempts = nullptr;
    // Loggers are programmed side by side, each on a worker of its own
    // (the default everywhere); false: at most one worker at a time.
    bool parallel = true;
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
    };

    void Post(int slot, int32_t state, int32_t code, std::optional<uint32_t> serial = {});
    // Lines follow loggers: a gone logger frees its line, a new one takes the lowest free line.
    void AssignLines(size_t found);
    void Plugged(int slot, std::string key);
    void ExamineSlot(int slot);
    // A worker's line shows its progress (not while it retries after an error).
    void PostProgress(int slot);
    void TakeFinished();
    void ReportAttempt(const FinishedSlot& finished);
    // Hands the open logger to a worker.
    void StartWorker(int slot, uint16_t type, uint32_t serial, const Profile& profile);
    void MarkOnce(int slot, bool failed);
    bool CycleSteps();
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
    // The workers and the progress last shown per line.
    SlotWorkers workers_;
    std::array<int, kMaxSlots> shown_percent_{};
};

}  // namespace morvane
