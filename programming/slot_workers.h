#pragma once
// The loggers being programmed: one worker thread per line, each with the
// logger's own session (device handle and link). Every attempt runs here,
// side by side or one at a time (then the loop launches at most one). The
// watch loop starts them, publishes their progress and takes their results;
// the workers themselves never report to a front end.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "programming/attempt_report.h"
#include "programming/logger_bus.h"
#include "programming/station_rules.h"

namespace morvane {

inline constexpr int kWorkerSlots = kStationLines;

// What a worker found when it identified its logger, and so what it did.
enum class LoggerLook {
    kStopped,            // stopped before it began
    kTypeUnreadable,     // the type could not be read
    kUnknownType,        // a type no profile is for
    kWrongType,          // another model than the profile's
    kSerialUnreadable,   // the serial number could not be read (`identify_rc`)
    kAlreadyProgrammed,  // the logger the line last programmed, and no reprogram asked
    kProgrammed,         // the sequence ran (`attempt.result` says how it ended)
};

// What the worker decides once it knows the logger; decided on the worker
// from what the loop knew when it launched it.
struct LaunchPlan {
    int32_t profile_type = 0;                   // the selected profile's model
    std::optional<uint32_t> programmed_serial;  // the logger the line last programmed
    bool reprogram = false;                     // a reprogram batch reaches the line
    // Called on the worker once it is about to program (serial known): the
    // line may show that it is being programmed.
    std::function<void(uint32_t serial)> on_programming;
};

// A worker's logger when it has ended: the attempt as the record takes it,
// whether the sequence ran at all (it was not stopped before it began), and
// whether the operator cancelled its password prompt.
struct FinishedSlot {
    ProgrammingAttempt attempt;
    // Keeps the attempt's profile (and the list it belongs to) alive while
    // the attempt runs and is looked at, whatever a reload replaced meanwhile.
    std::shared_ptr<const Profile> profile_hold;
    LoggerLook look = LoggerLook::kStopped;
    ResultCode identify_rc = kOk;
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

    // Identifies the logger of `session` on a worker of its own and, as
    // `plan` decides, programs it; `attempt` holds what is known before it
    // starts (line, profile, plugging).
    void Launch(const ProgrammingAttempt& attempt, std::shared_ptr<const Profile> profile,
                LaunchPlan plan, std::unique_ptr<ILoggerSession> session);
    bool Busy(int slot) const { return workers_[slot] != nullptr; }
    // Workers not yet collected.
    int Count() const;
    // The serial number of the logger a busy slot programs; none while it
    // is still identifying it (or not programming it).
    std::optional<uint32_t> Serial(int slot) const;
    // The share done of a busy slot's whole attempt: the reports moved so far
    // against those the last whole attempt of its profile and model took
    // (before there was one, a share that approaches 99). It only grows, and
    // is below 100 until the attempt has ended.
    int Percent(int slot);
    // The name (Windows-1252) of the profile a busy slot programs.
    const std::string& ProfileName(int slot) const;
    // The workers that have ended, joined, in slot order (after JoinAll: all).
    std::vector<FinishedSlot> Collect();
    // Waits for every worker (they end within the link's stop bound once
    // stop is requested).
    void JoinAll();
    // Waits at most `ms` for a worker to end or to begin programming; true
    // when one did since the last call.
    bool WaitForChange(uint32_t ms, const std::stop_token& stop);

private:
    struct Worker {
        FinishedSlot outcome;
        LaunchPlan plan;
        std::unique_ptr<ILoggerSession> session;
        std::atomic<bool> programming{false};  // identified, and programming it
        std::atomic<uint64_t> reports{0};
        int shown_percent = 0;             // the loop's thread only
        std::optional<uint64_t> expected;  // the reports of the last whole attempt
        bool expected_looked_up = false;   // the loop's thread only
        std::atomic<bool> ended{false};
        std::thread thread;
    };
    void Work(Worker& worker);
    // Identifies the worker's logger and says whether to program it.
    static bool Identify(Worker& worker);
    void Changed();
    // What a whole attempt of this profile and model took, learned from the
    // last one that programmed a logger.
    using AttemptKind = std::pair<std::string, uint16_t>;
    std::map<AttemptKind, uint64_t> attempt_reports_;

    StationRules& rules_;
    std::stop_token stop_;
    std::array<std::unique_ptr<Worker>, kWorkerSlots> workers_;
    std::mutex change_mutex_;
    std::condition_variable_any change_;
    bool changed_ = false;
};

}  // namespace morvane
