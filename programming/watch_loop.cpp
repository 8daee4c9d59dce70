#include "programming/watch_loop.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "base/debug_output.h"
#include "base/protocol_constants.h"
#include "programming/programming_codes.h"

namespace morvane {

namespace {

bool IsKnownType(uint16_t type) {
    return type == kLoggerTypeKlv20 || type == kLoggerTypeKlv21 || type == kLoggerTypeKlv23 ||
           type == kLoggerTypeKlv23Alternate;
}

}  // namespace

WatchLoop::WatchLoop(WatchContext& context, ILoggerBus& bus, WatchLoopOptions options)
    : context_(context), bus_(bus), options_(std::move(options)) {
    if (options_.parallel) {
        gate_ = options_.gate;
        if (gate_ == nullptr) {
            own_gate_ = std::make_unique<ProgrammingGate>();
            gate_ = own_gate_.get();
        }
        workers_ = std::make_unique<SlotWorkers>(*gate_, context_.stop.Token());
    }
}

int WatchLoop::Run() {
    for (;;) {
        if (context_.stop.WaitFor(kStopPollMs)) {
            break;
        }
        if (!RunCycle()) {
            continue;  // no profile yet, or the enumeration failed: no pause
        }
        if (options_.once && OnceDone()) {
            break;
        }
        if (context_.stop.WaitFor(kCycleSleepMs)) {
            break;
        }
    }
    if (workers_) {
        // Stopped: each worker's link ends its waits, so this is quick. A
        // logger stopped part-way is neither reported nor remembered.
        workers_->JoinAll();
        for (const FinishedSlot& finished : workers_->Collect()) {
            ReportAttempt(finished);
        }
    }
    return 0;
}

bool WatchLoop::RunCycle() {
    if (context_.selected_profile.load() == nullptr) {
        return false;
    }
    try {
        return CycleSteps();
    } catch (const std::exception& e) {
        DebugOutput("watch cycle: %s\n", e.what());
    } catch (...) {
        DebugOutput("watch cycle: unknown exception\n");
    }
    // The table, the visible slots and the device list keep their contents.
    try {
        Post(0, kSlotError, kCodeUnexpectedError);
    } catch (...) {
    }
    return false;
}

bool WatchLoop::CycleSteps() {
    size_t found = 0;
    if (bus_.Enumerate(found) != kOk) {
        return false;
    }
    visible_slots_ = std::min(kMaxSlots, std::max(visible_slots_, static_cast<int>(found)));
    if (options_.once && !once_loggers_) {
        once_loggers_ = std::min(kMaxSlots, static_cast<int>(found));
        once_beyond_ = std::max(0, static_cast<int>(found) - kMaxSlots);
    }
    if (found == 0) {
        // The page always shows at least one line.
        Post(0, kSlotSearching, 0);
    }
    bool reprogram = context_.reprogram_event.Wait(std::chrono::milliseconds(kStopPollMs));
    if (workers_) {
        TakeFinished();
    }
    for (int slot = 0; slot < visible_slots_ && !context_.stop.Requested(); ++slot) {
        if (workers_ && workers_->Busy(slot)) {
            PostProgress(slot);
            continue;
        }
        if (workers_) {
            // The firmware updater talks to loggers itself: the cycle does not
            // while it runs.
            if (!gate_->BeginExamine(context_.stop.Token())) {
                break;
            }
            struct EndExamine {
                ProgrammingGate& gate;
                ~EndExamine() { gate.EndExamine(); }
            } end{*gate_};
            ExamineSlot(slot, found, reprogram);
            continue;
        }
        ExamineSlot(slot, found, reprogram);
    }
    return true;
}

void WatchLoop::MarkOnce(int slot, bool failed) {
    once_final_[slot] = true;
    once_failed_[slot] = once_failed_[slot] || failed;
}

void WatchLoop::PostProgress(int slot) {
    int percent = workers_->Percent(slot);
    if (percent != shown_percent_[slot]) {
        shown_percent_[slot] = percent;
        Post(slot, kSlotProgramming, percent, workers_->Serial(slot));
    }
}

void WatchLoop::ReportAttempt(const FinishedSlot& finished) {
    if (options_.attempts == nullptr || !finished.reached) {
        return;
    }
    options_.attempts->OnAttemptEnded(finished.attempt);
}

void WatchLoop::TakeFinished() {
    for (const FinishedSlot& finished : workers_->Collect()) {
        // Told on this thread, so the observer never sees two at once; even
        // when stopped part-way: the logger was written to.
        ReportAttempt(finished);
        if (context_.stop.Requested()) {
            continue;  // stopped part-way: neither reported nor remembered
        }
        const ProgrammingAttempt& attempt = finished.attempt;
        if (attempt.result != 0) {
            Post(attempt.slot, kSlotError, attempt.result);
            MarkOnce(attempt.slot, true);
            continue;
        }
        // The slot's examination in this cycle reports it as programmed.
        table_.last_serial[attempt.slot] = attempt.serial;
    }
}

bool WatchLoop::StartWorker(int slot, uint16_t type, uint32_t serial, const Profile& profile) {
    std::string key = bus_.DeviceKey(static_cast<size_t>(slot));
    // The worker opens the logger on its own link; this one lets it go.
    bus_.Close();
    ResultCode rc = kOk;
    std::unique_ptr<ILoggerSession> session = bus_.OpenSession(static_cast<size_t>(slot), rc);
    if (session == nullptr) {
        if (rc == kErrNotSupported) {
            return false;
        }
        Post(slot, kSlotError, static_cast<int32_t>(rc));
        MarkOnce(slot, true);
        return true;
    }
    shown_percent_[slot] = 0;
    Post(slot, kSlotProgramming, 0, serial);
    workers_->Launch(slot, std::move(key), serial, type, profile, std::move(session));
    return true;
}

void WatchLoop::ExamineSlot(int slot, size_t found, bool reprogram) {
    auto done = [&](bool failed) { MarkOnce(slot, failed); };
    if (static_cast<size_t>(slot) >= found) {
        Post(slot, kSlotSearching, 0);
        done(true);
        return;
    }
    if (workers_ && workers_->Holds(bus_.DeviceKey(static_cast<size_t>(slot)))) {
        // A logger that moved to this position while its own slot's worker
        // programs it: that line shows it.
        return;
    }
    if (ResultCode rc = bus_.Open(static_cast<size_t>(slot)); rc != kOk) {
        Post(slot, kSlotSearching, static_cast<int32_t>(rc));
        done(true);
        return;
    }
    if (const Profile* selected = context_.selected_profile.load();
        selected != nullptr && selected->logger_type != kLoggerTypeKlv20 &&
        selected->logger_type != kLoggerTypeKlv21 && selected->logger_type != kLoggerTypeKlv23) {
        // No logger can match the profile: say why instead of showing nothing.
        Post(slot, kSlotError, kCodeUnknownLoggerType);
        done(true);
        return;
    }
    uint16_t type = 0;
    if (bus_.GetDeviceType(type) != kOk || !IsKnownType(type)) {
        done(true);  // not reported: the page keeps the slot's last text
        return;
    }
    const Profile* profile = context_.selected_profile.load();
    if (profile == nullptr) {
        return;
    }
    int32_t model = type == kLoggerTypeKlv23Alternate ? kLoggerTypeKlv23 : type;
    if (model != profile->logger_type) {
        Post(slot, kSlotWrongType, model);  // the code: the logger's model, for the operator
        done(true);
        return;
    }
    uint32_t serial = 0;
    if (ResultCode rc = bus_.GetSerialNumber(serial); rc != kOk) {
        Post(slot, kSlotError, static_cast<int32_t>(rc));
        done(true);
        return;
    }
    if (table_.last_serial[slot] == serial && !reprogram) {
        Post(slot, kSlotProgrammed, 0);
        done(false);
        return;
    }
    if (options_.once && once_final_[slot] && once_failed_[slot]) {
        Post(slot, kSlotError, table_.code[slot]);  // once: a failure is not retried
        return;
    }
    if (workers_ && StartWorker(slot, type, serial, *profile)) {
        return;
    }
    ProgrammingAttempt attempt;
    attempt.started = std::chrono::system_clock::now();
    int32_t result = bus_.Program(*profile);
    if (options_.attempts != nullptr) {
        attempt.ended = std::chrono::system_clock::now();
        attempt.slot = slot;
        attempt.device_type = type;
        attempt.serial = serial;
        attempt.firmware_number = bus_.LastFirmwareNumber();
        attempt.profile = profile;
        attempt.result = result;
        // Recorded even when stopped part-way: the logger was written to.
        options_.attempts->OnAttemptEnded(attempt);
    }
    if (context_.stop.Requested()) {
        // Stopped part-way: the logger is neither reported nor remembered as programmed.
        return;
    }
    if (result != 0) {
        Post(slot, kSlotError, result);
        done(true);
        return;
    }
    // Reported as programmed from the next cycle on.
    table_.last_serial[slot] = serial;
}

void WatchLoop::Post(int slot, int32_t state, int32_t code, std::optional<uint32_t> serial) {
    table_.code[slot] = code;
    table_.state[slot] = state;
    table_.index = slot;
    if (!serial) {
        serial = table_.last_serial[slot];
    }
    if (context_.owner != nullptr) {
        context_.owner->SendSlotStatus(slot, state, serial ? static_cast<int32_t>(*serial) : 0,
                                       code);
    }
}

bool WatchLoop::OnceDone() {
    int loggers = once_loggers_.value_or(0);
    OnceOutcome outcome;
    outcome.loggers = loggers;
    outcome.table = table_;
    outcome.beyond = once_beyond_;
    for (int slot = 0; slot < loggers; ++slot) {
        if (!once_final_[slot]) {
            return false;
        }
        if (!once_failed_[slot]) {
            ++outcome.programmed;
        }
    }
    if (options_.once_finished) {
        options_.once_finished(outcome);
    }
    return true;
}

}  // namespace morvane
