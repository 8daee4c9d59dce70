#pragma once
// The watch loop: every 100 ms it enumerates the loggers, examines at most
// eight of them in enumeration order (a position in that order is a slot),
// programs each new logger of the selected profile's type and reports one
// status per slot to the main window.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "link/result_codes.h"
#include "programming/attempt_report.h"
#include "programming/logger_bus.h"
#include "programming/programming_gate.h"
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
inline constexpr int32_t kSlotWrongType = 3;   // the logger's type (the code) is not the profile's
// Being programmed on a worker; the code is the share done of the current
// transfer (0 to 100), the serial the logger's.
inline constexpr int32_t kSlotProgramming = 4;

// The status the loop keeps per slot; read by the window only while the
// loop waits for its status report to be shown.
struct SlotStatusTable {
    std::array<int32_t, kMaxSlots> state;
    std::array<int32_t, kMaxSlots> code{};
    std::array<std::optional<uint32_t>, kMaxSlots> last_serial;  // none: equals no serial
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
    // Each logger that needs programming is programmed on a worker of its
    // own while the cycle goes on; false: one at a time, inside the cycle.
    bool parallel = false;
    // Shared with the firmware updater; none: the loop keeps its own.
    ProgrammingGate* gate = nullptr;
};

class WatchLoop {
public:
    WatchLoop(WatchContext& context, ILoggerBus& bus, WatchLoopOptions options = {});

    // Cycles until StopEvent is seen (or, in once mode, until done); returns 0.
    int Run();
    // One cycle (enumerate the loggers, then examine, program and report each
    // visible slot) under the exception handler. False when the cycle was
    // abandoned (no profile, enumeration failed, an exception).
    bool RunCycle();

    const SlotStatusTable& Table() const { return table_; }
    int VisibleSlots() const { return visible_slots_; }

private:
    void Post(int slot, int32_t state, int32_t code, std::optional<uint32_t> serial = {});
    void ExamineSlot(int slot, size_t found, bool reprogram);
    // Parallel: a worker's slot shows its progress; ended workers' results are taken.
    void PostProgress(int slot);
    void TakeFinished();
    void ReportAttempt(const FinishedSlot& finished);
    // Parallel: hands the open logger to a worker; false when the bus has no sessions.
    bool StartWorker(int slot, uint16_t type, uint32_t serial, const Profile& profile);
    void MarkOnce(int slot, bool failed);
    bool CycleSteps();
    bool OnceDone();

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

    // Parallel mode: the gate, the workers and the progress last shown per slot.
    std::unique_ptr<ProgrammingGate> own_gate_;
    ProgrammingGate* gate_ = nullptr;
    std::unique_ptr<SlotWorkers> workers_;
    std::array<int, kMaxSlots> shown_percent_{};
};

}  // namespace morvane
