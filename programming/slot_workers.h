#pragma once
// The loggers being programmed side by side: one worker thread per slot,
// each with the logger's own session (device handle and link). The watch
// loop starts them, shows their progress and takes their results; the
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
#include "programming/programming_gate.h"

namespace morvane {

inline constexpr int kWorkerSlots = 8;

// A worker's logger when it has ended: the attempt as the record takes it,
// and whether the sequence ran at all (it was not stopped before it began).
struct FinishedSlot {
    ProgrammingAttempt attempt;
    bool reached = false;
};

class SlotWorkers {
public:
    SlotWorkers(ProgrammingGate& gate, std::stop_token stop)
        : gate_(gate), stop_(std::move(stop)) {}
    ~SlotWorkers() { JoinAll(); }
    SlotWorkers(const SlotWorkers&) = delete;
    SlotWorkers& operator=(const SlotWorkers&) = delete;

    // Programs the logger of `session` for `slot` on a worker of its own.
    // `key` tells the logger from the others (see ILoggerBus::DeviceKey).
    void Launch(int slot, std::string key, uint32_t serial, uint16_t device_type,
                const Profile& profile, std::unique_ptr<ILoggerSession> session);
    bool Busy(int slot) const { return workers_[slot] != nullptr; }
    // True when a worker has the logger known by `key`.
    bool Holds(const std::string& key) const;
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
        std::string key;
        FinishedSlot outcome;
        std::unique_ptr<ILoggerSession> session;
        std::atomic<int> percent{0};
        std::atomic<bool> ended{false};
        std::thread thread;
    };
    static void Work(Worker& worker, ProgrammingGate& gate, const std::stop_token& stop);

    ProgrammingGate& gate_;
    std::stop_token stop_;
    std::array<std::unique_ptr<Worker>, kWorkerSlots> workers_;
};

}  // namespace morvane
