#pragma once
// The rules of the station, in one place: what loggers programmed at the same
// time must not do at the same time, and when a logger is programmed again.
//
// - The operator's turn. A question (password, firmware questions, the
//   updater's notices) is shown to the operator one at a time: a worker that
//   must ask waits for the turn on its own thread while the other workers go
//   on. Of the lines waiting to ask, the lowest goes first once the current
//   question has been answered. Only a question takes the turn; nothing else
//   a worker does waits for another logger.
// - The firmware updater talks to loggers itself. It starts only while no
//   other worker is on its link (one waiting for its turn is not); from the
//   moment it wants to start until kUpdaterSettleMs after it has ended (the
//   updated logger re-enumerates meanwhile) no worker starts, no turn begins
//   and the watch cycle sends nothing. This is the one "updater running"
//   state of the program.
// - The reprogram batch: the operator's Yes reaches every logger plugged in
//   when the loop takes the request, also one being programmed then; that
//   line is programmed again as soon as its current attempt has ended. The
//   batch ends for a line when its attempt starts or its logger is
//   unplugged, and for every line when the operator picks another profile.
// - The retry rhythm: a line whose attempt failed is tried again at most
//   once per watch cycle (kRetryIntervalMs after its last start).
//
// Every wait ends when stop is requested (false or an empty guard then).
// Guards end what they began in their destructors, so that an exception or
// a stop never leaves a turn, a worker or the updater's time behind.
#include <array>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>

namespace morvane {

// The most lines a station has ([Station] Lines), and the lines it has
// unless told otherwise.
inline constexpr int kStationLines = 32;
inline constexpr int kDefaultStationLines = 8;
// After the updater has ended the station waits this long (the updated
// logger re-enumerates); the firmware check's own pause has the same length.
inline constexpr uint32_t kUpdaterSettleMs = 2000;
// One watch cycle: a failed line is not started again sooner.
inline constexpr uint32_t kRetryIntervalMs = 100;

class StationRules {
public:
    using Clock = std::chrono::steady_clock;

    explicit StationRules(
        std::chrono::milliseconds settle = std::chrono::milliseconds(kUpdaterSettleMs))
        : settle_(settle) {}
    StationRules(const StationRules&) = delete;
    StationRules& operator=(const StationRules&) = delete;

    // Ends what it began when destroyed; empty (false) when the wait was stopped.
    class Guard {
    public:
        Guard() = default;
        Guard(Guard&& other) noexcept : end_(other.end_), rules_(other.rules_), line_(other.line_) {
            other.rules_ = nullptr;
        }
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { Release(); }
        explicit operator bool() const { return rules_ != nullptr; }
        void Release();

    private:
        friend class StationRules;
        enum class End { kWorker, kUpdater, kExamine };
        Guard(End end, StationRules& rules, int line) : end_(end), rules_(&rules), line_(line) {}
        End end_ = End::kWorker;
        StationRules* rules_ = nullptr;
        int line_ = -1;
    };

    // --- Workers and the operator's turn ---------------------------------
    // The worker begins (waits while the updater has the station); the guard
    // ends the worker (and a turn it still held).
    Guard StartWorker(int line, const std::stop_token& stop);
    // Before a question: waits until no other line's question is open and no
    // lower line waits to ask. False when stopped.
    bool AwaitTurn(int line, const std::stop_token& stop);
    // The question was answered: the next line's may be shown.
    void EndTurn(int line);
    // After a question the worker goes back to its logger: waits while the
    // updater has the station. False when stopped.
    bool BackOnLink(int line, const std::stop_token& stop);
    // Workers started and not ended.
    int Running() const;

    // --- The firmware updater ---------------------------------------------
    // Waits until no other worker is on its link (`own_line`, the worker that
    // starts the updater, is on its own; -1: none); the guard's end starts
    // the settling time after the updater.
    Guard BeginUpdater(const std::stop_token& stop, int own_line = -1);
    // True while an updater runs (not during the settling time): it is never
    // killed, so closing the window waits for it.
    bool UpdaterRunning() const;
    // The watch cycle's own commands to a logger (identification) wait while
    // the updater wants to start, runs or settles.
    Guard BeginExamine(const std::stop_token& stop);

    // --- The reprogram request --------------------------------------------
    // From any thread (the operator's Yes).
    void RequestReprogram();
    // Another profile was picked: the batch ends, also for lines it has not
    // reached yet. Called before the new profile is selected.
    void EndReprogram();
    // Once per cycle: a request made since reaches the lines in `plugged`.
    void TakeReprogramRequest(const std::bitset<kStationLines>& plugged);
    // The request reached the line and it has not been programmed since.
    bool ReprogramPending(int line) const;
    // The line is programmed (or turns out not to match): the request is used up there.
    void TakeReprogram(int line);

    // --- The retry rhythm ---------------------------------------------------
    // An attempt started on the line at `now`.
    void NoteStart(int line, Clock::time_point now);
    // A failed line may start again: a cycle has passed since its last start.
    bool MayRetry(int line, Clock::time_point now) const;

    // The line's logger was unplugged: its pending reprogram and retry time go.
    void ForgetLine(int line);

private:
    enum class Updater { kNone, kWanted, kRunning, kSettling };

    void FinishWorker(int line);
    void EndUpdater();
    void EndExamine();
    void EndTurnLocked(int line);
    // Waits until `ready` holds and the updater neither wants to start, runs
    // nor settles (unless `despite_updater`); with `mutex_` held.
    template <class Ready>
    bool WaitLocked(std::unique_lock<std::mutex>& lock, const std::stop_token& stop, Ready ready,
                    bool despite_updater = false);
    void NotifyLocked();

    const std::chrono::milliseconds settle_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    uint64_t generation_ = 0;  // counts changes; a waiter looks again after each
    std::set<int> running_;
    std::set<int> asking_;    // lines waiting to ask
    std::set<int> off_link_;  // workers away from their link for a question
    int holder_ = -1;         // the line whose question is open; -1: none
    int on_link_ = 0;         // workers not waiting for their turn, and examinations
    Updater updater_ = Updater::kNone;
    Clock::time_point settled_at_;
    bool reprogram_requested_ = false;
    std::bitset<kStationLines> reprogram_;
    std::array<std::optional<Clock::time_point>, kStationLines> last_start_{};
};

}  // namespace morvane
