#pragma once
// The loggers being programmed: one worker thread per line, each with the
// logger's own session (device handle and link). Every attempt runs here,
// side by side or one at a time (then the loop launches at most one). The
// watch loop starts them, shows their progress and takes their results; the
// workers themselves never report to the window.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "programming/attempt_report.h"
#include "programming/logger_bus.h"
#include "programming/station_rules.h"

namespace morvane {

inline constexpr int kWorkerSlots = kStationLines;

// A worker's logger when it has ended: the attempt as the record takes it,
// whether the sequence ran at all (it was not stopped before it began), and
// whether the operator cancelled its password prompt.
struct FinishedSlot {
    ProgrammingAttempt attempt;
    bool reached = false;
    bool password_cancelled = false;
};

class SlotWorkers {
public:
    SlotWorkers(StationRules& rules, std::stop_token stop)
        : rules_(rules), stop_(std::move(stop)) {}
    ~SlotWorkers() { JoinAll(); }
    SlotWorkers(const SlotWorkers&) = delete;
    SlotWorkers& operator=(const SlotWorkers&) = delete;

    // Programs the logger of `session` on a worker of its own; `attempt`
    // holds what is known before it starts (line, serial, type, profile,
    // plugging).
    void Launch(const ProgrammingAttempt& attempt, std::unique_ptr<ILoggerSession> session);
    bool Busy(int slot) const { return workers_[slot] != nullptr; }
    // Workers not yet collected.
    int Count() const;
    // The serial number of the logger a busy slot programs.
    uint32_t Serial(int slot) const { return workers_[slot]->outcome.attempt.serial; }
    // The share done of the current transfer of a busy slot (0 to 100).
    int Percent(int slot) const;
    // The workers that have ended, joined, in slot order (after JoinAll: all).
    std::vector<FinishedSlot> Collect();
    // Waits for every worker (they end within the link's stop bound once
    // stop is requested).
    void JoinAll();

private:
    struct Worker {
        FinishedSlot outcome;
        std::unique_ptr<ILoggerSession> session;
        std::atomic<int> percent{0};
        std::atomic<bool> ended{false};
        std::thread thread;
    };
    static void Work(Worker& worker, StationRules& rules, const std::stop_token& stop);

    StationRules& rules_;
    std::stop_token stop_;
    std::array<std::unique_ptr<Worker>, kWorkerSlots> workers_;
};

}  // namespace morvane
