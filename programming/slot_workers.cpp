#include "programming/slot_workers.h"

#include <algorithm>
#include <exception>

#include "base/debug_output.h"
#include "base/protocol_constants.h"
#include "profiles/profile.h"
#include "programming/logger_image.h"
#include "programming/programming_codes.h"

namespace morvane {

void SlotWorkers::Launch(const ProgrammingAttempt& attempt, std::shared_ptr<const Profile> profile,
                         LaunchPlan plan, std::unique_ptr<ILoggerSession> session) {
    auto worker = std::make_unique<Worker>();
    worker->outcome.attempt = attempt;
    worker->outcome.attempt.profile = profile.get();
    worker->outcome.profile_hold = std::move(profile);
    worker->plan = std::move(plan);
    worker->session = std::move(session);
    Worker& w = *worker;
    workers_[attempt.slot] = std::move(worker);
    w.thread = std::thread([this, &w] { Work(w); });
}

bool SlotWorkers::Identify(Worker& worker) {
    FinishedSlot& outcome = worker.outcome;
    ProgrammingAttempt& attempt = outcome.attempt;
    uint16_t type = 0;
    uint32_t serial = 0;
    outcome.identify_rc = worker.session->Identify(type, serial);
    attempt.device_type = type;
    if (outcome.identify_rc != kOk && type == 0) {
        outcome.look = LoggerLook::kTypeUnreadable;
        return false;
    }
    if (!IsKnownLoggerType(type)) {
        outcome.look = LoggerLook::kUnknownType;
        return false;
    }
    int32_t model = LoggerModelOf(type);
    if (model != worker.plan.profile_type) {
        outcome.look = LoggerLook::kWrongType;
        return false;
    }
    if (outcome.identify_rc != kOk) {
        outcome.look = LoggerLook::kSerialUnreadable;
        return false;
    }
    attempt.serial = serial;
    if (worker.plan.programmed_serial == serial && !worker.plan.reprogram) {
        outcome.look = LoggerLook::kAlreadyProgrammed;
        return false;
    }
    return true;
}

void SlotWorkers::Work(Worker& worker) {
    FinishedSlot& outcome = worker.outcome;
    ProgrammingAttempt& attempt = outcome.attempt;
    attempt.started = std::chrono::system_clock::now();
    if (StationRules::Guard on_link = rules_.StartWorker(attempt.slot, stop_)) {
        try {
            if (Identify(worker)) {
                outcome.look = LoggerLook::kProgrammed;
                outcome.reached = true;
                // The share done counts from here: identification is not programming.
                worker.reports.store(0, std::memory_order_relaxed);
                worker.programming.store(true, std::memory_order_release);
                if (worker.plan.on_programming) {
                    worker.plan.on_programming(attempt.serial);
                }
                Changed();
                SessionServices services;
                services.slot = attempt.slot;
                services.rules = &rules_;
                services.stop = stop_;
                services.reports = &worker.reports;
                TakeOutcome(worker.session->Program(*attempt.profile, services), attempt);
            }
        } catch (const std::exception& e) {
            // Only this slot's programming ends; the others go on.
            DebugOutput("slot %d: %s\n", attempt.slot, e.what());
            attempt.result = kCodeUnexpectedError;
        } catch (...) {
            attempt.result = kCodeUnexpectedError;
        }
    } else {
        attempt.result = kCodeUnexpectedError;  // stopped before it started
    }
    if (outcome.reached) {
        attempt.firmware_number = worker.session->LastFirmwareNumber();
        outcome.password_cancelled = worker.session->PasswordCancelled();
    }
    worker.session.reset();  // the device handle is closed by its own thread
    attempt.ended = std::chrono::system_clock::now();
    worker.ended.store(true, std::memory_order_release);
    Changed();
}

void SlotWorkers::Changed() {
    {
        std::lock_guard lock(change_mutex_);
        changed_ = true;
    }
    change_.notify_all();
}

bool SlotWorkers::WaitForChange(uint32_t ms, const std::stop_token& stop) {
    std::unique_lock lock(change_mutex_);
    change_.wait_for(lock, stop, std::chrono::milliseconds(ms), [this] { return changed_; });
    return std::exchange(changed_, false);
}

int SlotWorkers::Count() const {
    int count = 0;
    for (const auto& worker : workers_) {
        count += worker != nullptr ? 1 : 0;
    }
    return count;
}

std::optional<uint32_t> SlotWorkers::Serial(int slot) const {
    const Worker* worker = workers_[slot].get();
    if (worker == nullptr || !worker->programming.load(std::memory_order_acquire)) {
        return std::nullopt;
    }
    return worker->outcome.attempt.serial;
}

int SlotWorkers::Percent(int slot) {
    Worker* worker = workers_[slot].get();
    if (worker == nullptr || !worker->programming.load(std::memory_order_acquire)) {
        return 0;
    }
    if (!worker->expected_looked_up) {
        // The model is known once the worker has identified its logger.
        worker->expected_looked_up = true;
        const ProgrammingAttempt& attempt = worker->outcome.attempt;
        if (auto known = attempt_reports_.find({attempt.profile->name.bytes, attempt.device_type});
            known != attempt_reports_.end()) {
            worker->expected = known->second;
        }
    }
    // Before an attempt of this kind has been seen whole, the share
    // approaches 99 as reports move (half at this many).
    constexpr uint64_t kUnknownHalfway = 400;
    constexpr uint64_t kBelowDone = 99;
    const uint64_t moved = worker->reports.load(std::memory_order_relaxed);
    uint64_t percent = worker->expected && *worker->expected > 0
                           ? moved * 100 / *worker->expected
                           : moved * 100 / (moved + kUnknownHalfway);
    percent = std::min(percent, kBelowDone);
    worker->shown_percent = std::max(worker->shown_percent, static_cast<int>(percent));
    return worker->shown_percent;
}

const std::string& SlotWorkers::ProfileName(int slot) const {
    return workers_[slot]->outcome.attempt.profile->name.bytes;
}

std::vector<FinishedSlot> SlotWorkers::Collect() {
    std::vector<FinishedSlot> finished;
    for (auto& worker : workers_) {
        if (worker != nullptr && worker->ended.load(std::memory_order_acquire)) {
            if (worker->thread.joinable()) {
                worker->thread.join();
            }
            const ProgrammingAttempt& attempt = worker->outcome.attempt;
            if (worker->outcome.look == LoggerLook::kProgrammed && attempt.result == 0) {
                attempt_reports_[{attempt.profile->name.bytes, attempt.device_type}] =
                    worker->reports.load(std::memory_order_relaxed);
            }
            finished.push_back(worker->outcome);
            worker.reset();
        }
    }
    return finished;
}

// Entries stay in place after the join, so Collect can still hand out their outcomes; its joinable
// test then skips the second join.
void SlotWorkers::JoinAll() {
    for (auto& worker : workers_) {
        if (worker != nullptr && worker->thread.joinable()) {
            worker->thread.join();
        }
    }
}

}  // namespace morvane
