/*
 * Programs each slot on a thread of its own. Launch stores a Worker and starts Work on it; Work
 * runs the session and fills in the outcome, while the owner may read only the atomic percent and
 * ended. Once ended is set, Collect joins the thread, hands out the outcome and frees the slot.
 */
#include "programming/slot_workers.h"

#include <exception>

#include "base/debug_output.h"
#include "programming/programming_codes.h"

namespace morvane {

void SlotWorkers::Launch(const ProgrammingAttempt& attempt,
                         std::unique_ptr<ILoggerSession> session) {
    auto worker = std::make_unique<Worker>();
    worker->outcome.attempt = attempt;
    worker->session = std::move(session);
    // The reference stays valid after the move below, because only the pointer moves and not the
    // Worker.
    Worker& w = *worker;
    // The slot must be empty here: replacing a worker whose thread is still joinable would
    // terminate the program.
    workers_[attempt.slot] = std::move(worker);
    rules_.Claim(attempt.slot);
    w.thread = std::thread(&SlotWorkers::Work, std::ref(w), std::ref(rules_), stop_);
}

void SlotWorkers::Work(Worker& worker, StationRules& rules, const std::stop_token& stop) {
    FinishedSlot& outcome = worker.outcome;
    ProgrammingAttempt& attempt = outcome.attempt;
    attempt.started = std::chrono::system_clock::now();
    if (StationRules::Guard on_link = rules.StartWorker(attempt.slot, stop)) {
        SessionServices services;
        services.slot = attempt.slot;
        services.rules = &rules;
        services.stop = stop;
        services.progress = [&worker](int percent) {
            // Relaxed order is enough, since the number announces no other data.
            worker.percent.store(percent, std::memory_order_relaxed);
        };
        // Set before the call, so a session that throws still counts as reached, unlike one
        // stopped before its start.
        outcome.reached = true;
        try {
            attempt.result = worker.session->Program(*attempt.profile, services);
        } catch (const std::exception& e) {
            // Only this slot's programming ends; the others go on.
            DebugOutput("slot %d: %s\n", attempt.slot, e.what());
            attempt.result = kCodeUnexpectedError;
        } catch (...) {
            // An exception leaving a thread function would end the whole process, so other types
            // are caught too.
            attempt.result = kCodeUnexpectedError;
        }
    } else {
        attempt.result = kCodeUnexpectedError;  // stopped before it started
    }
    attempt.firmware_number = worker.session->LastFirmwareNumber();
    outcome.password_cancelled = worker.session->PasswordCancelled();
    worker.session.reset();  // the device handle is closed by its own thread
    attempt.ended = std::chrono::system_clock::now();
    // Has to be the last access to the worker. The release store pairs with the acquire load in
    // Collect, which makes the finished outcome visible there.
    worker.ended.store(true, std::memory_order_release);
}

int SlotWorkers::Count() const {
    int count = 0;
    for (const auto& worker : workers_) {
        count += worker != nullptr ? 1 : 0;
    }
    return count;
}

int SlotWorkers::Percent(int slot) const {
    const auto& worker = workers_[slot];
    return worker != nullptr ? worker->percent.load(std::memory_order_relaxed) : 0;
}

std::vector<FinishedSlot> SlotWorkers::Collect() {
    std::vector<FinishedSlot> finished;
    for (auto& worker : workers_) {
        if (worker != nullptr && worker->ended.load(std::memory_order_acquire)) {
            if (worker->thread.joinable()) {
                // A thread must be joined before its object is destroyed by the reset below. It is
                // already past its last step, so the wait is short.
                worker->thread.join();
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
