#include "programming/watch_loop.h"

#include <algorithm>
#include <bitset>
#include <exception>
#include <vector>

#include "base/debug_output.h"
#include "base/protocol_constants.h"
#include "link/hid_platform.h"
#include "programming/programming_codes.h"

namespace morvane {

namespace {

bool IsKnownType(uint16_t type) {
    return type == kLoggerTypeKlv20 || type == kLoggerTypeKlv21 || type == kLoggerTypeKlv23 ||
           type == kLoggerTypeKlv23Alternate;
}

}  // namespace

WatchLoop::WatchLoop(WatchContext& context, ILoggerBus& bus, WatchLoopOptions options)
    : context_(context),
      bus_(bus),
      options_(std::move(options)),
      workers_(context.rules, context.stop.Token()) {}

std::chrono::steady_clock::time_point WatchLoop::Now() const {
    return options_.now ? options_.now() : std::chrono::steady_clock::now();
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
    // Stopped (each worker's link ends its waits, so this is quick) or once
    // mode is done. A logger stopped part-way is neither reported nor
    // remembered, but recorded: it was written to.
    workers_.JoinAll();
    for (const FinishedSlot& finished : workers_.Collect()) {
        ReportAttempt(finished);
    }
    return 0;
}

void WatchLoop::AwaitWorkers() {
    workers_.JoinAll();
    TakeFinished();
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

void WatchLoop::Plugged(int slot, std::string key) {
    Line& line = lines_[slot];
    line = Line{};
    line.key = std::move(key);
    line.plug_sequence = ++pluggings_;
    context_.rules.ForgetLine(slot);
}

void WatchLoop::AssignLines(size_t found) {
    std::vector<std::string> keys(found);
    for (size_t i = 0; i < found; ++i) {
        keys[i] = bus_.DeviceKey(i);
    }
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        Line& line = lines_[slot];
        line.index = -1;
        auto at = std::find(keys.begin(), keys.end(), line.key);
        if (line.key.empty()) {
            continue;
        }
        if (at == keys.end()) {
            // Unplugged: the line is free; the loggers on other lines stay where they are.
            line.key.clear();
            context_.rules.ForgetLine(slot);
            continue;
        }
        line.index = static_cast<int>(at - keys.begin());
    }
    // New loggers in the order of their USB ports, each on the lowest free line.
    std::vector<size_t> fresh;
    for (size_t i = 0; i < found; ++i) {
        bool placed = std::any_of(lines_.begin(), lines_.end(), [&](const Line& line) {
            return line.index == static_cast<int>(i);
        });
        if (!placed) {
            fresh.push_back(i);
        }
    }
    std::vector<std::string> ports(found);
    for (size_t i : fresh) {
        ports[i] = bus_.PortPath(i);
    }
    std::stable_sort(fresh.begin(), fresh.end(),
                     [&](size_t a, size_t b) { return PortPathBefore(ports[a], ports[b]); });
    int beyond = 0;
    for (size_t i : fresh) {
        auto free_line = std::find_if(lines_.begin(), lines_.end(),
                                      [](const Line& line) { return line.key.empty(); });
        if (free_line == lines_.end()) {
            ++beyond;
            continue;
        }
        int slot = static_cast<int>(free_line - lines_.begin());
        Plugged(slot, keys[i]);
        lines_[slot].index = static_cast<int>(i);
        visible_slots_ = std::max(visible_slots_, slot + 1);
    }
    if (options_.once && !once_loggers_) {
        once_loggers_ = std::min(kMaxSlots, static_cast<int>(found));
        once_beyond_ = beyond;
    }
}

bool WatchLoop::CycleSteps() {
    size_t found = 0;
    if (bus_.Enumerate(found) != kOk) {
        return false;
    }
    AssignLines(found);
    if (found == 0) {
        // The page always shows at least one line.
        Post(0, kSlotSearching, 0);
    }
    std::bitset<kStationLines> plugged;
    for (int slot = 0; slot < kMaxSlots; ++slot) {
        plugged.set(static_cast<size_t>(slot), !lines_[slot].key.empty());
    }
    context_.rules.TakeReprogramRequest(plugged);
    TakeFinished();
    for (int slot = 0; slot < visible_slots_ && !context_.stop.Requested(); ++slot) {
        if (workers_.Busy(slot)) {
            PostProgress(slot);
            continue;
        }
        if (lines_[slot].key.empty()) {
            Post(slot, kSlotSearching, 0);
            MarkOnce(slot, true);
            continue;
        }
        if (!options_.parallel && workers_.Count() > 0) {
            continue;  // one at a time: the others wait, untouched, until it has ended
        }
        // The firmware updater talks to loggers itself: the cycle does not
        // while it runs and settles.
        StationRules::Guard examining = context_.rules.BeginExamine(context_.stop.Token());
        if (!examining) {
            break;
        }
        ExamineSlot(slot);
    }
    return true;
}

void WatchLoop::MarkOnce(int slot, bool failed) {
    once_final_[slot] = true;
    once_failed_[slot] = once_failed_[slot] || failed;
}

void WatchLoop::PostProgress(int slot) {
    if (lines_[slot].failed) {
        return;  // a retry: the line keeps its error until the retry ends otherwise
    }
    int percent = workers_.Percent(slot);
    if (percent != shown_percent_[slot]) {
        shown_percent_[slot] = percent;
        Post(slot, kSlotProgramming, percent, workers_.Serial(slot));
    }
}

void WatchLoop::ReportAttempt(const FinishedSlot& finished) {
    if (options_.attempts == nullptr || !finished.reached) {
        return;
    }
    options_.attempts->OnAttemptEnded(finished.attempt);
}

void WatchLoop::TakeFinished() {
    for (const FinishedSlot& finished : workers_.Collect()) {
        // Told on this thread, so the observer never sees two at once; even
        // when stopped part-way: the logger was written to.
        ReportAttempt(finished);
        if (context_.stop.Requested()) {
            continue;  // stopped part-way: neither reported nor remembered
        }
        const ProgrammingAttempt& attempt = finished.attempt;
        Line& line = lines_[attempt.slot];
        if (line.plug_sequence != attempt.plug_sequence) {
            continue;  // unplugged meanwhile: the line is another logger's now
        }
        if (finished.password_cancelled) {
            line.password_cancelled = true;
        }
        line.failed = attempt.result != 0;
        if (line.failed) {
            Post(attempt.slot, kSlotError, attempt.result);
            MarkOnce(attempt.slot, true);
            continue;
        }
        // The line's examination in this cycle reports it as programmed.
        table_.last_serial[attempt.slot] = attempt.serial;
        table_.verified[attempt.slot] = attempt.verified == VerifyOutcome::kYes;
    }
}

void WatchLoop::StartWorker(int slot, uint16_t type, uint32_t serial, const Profile& profile) {
    Line& line = lines_[slot];
    // The worker opens the logger on its own link; this one lets it go.
    bus_.Close();
    ResultCode rc = kOk;
    std::unique_ptr<ILoggerSession> session = bus_.OpenSession(static_cast<size_t>(line.index), rc);
    context_.rules.NoteStart(slot, Now());
    context_.rules.TakeReprogram(slot);
    if (session == nullptr) {
        line.failed = true;
        Post(slot, kSlotError, static_cast<int32_t>(rc));
        MarkOnce(slot, true);
        return;
    }
    if (!line.failed) {
        shown_percent_[slot] = 0;
        Post(slot, kSlotProgramming, 0, serial);
    }
    ProgrammingAttempt attempt;
    attempt.slot = slot;
    attempt.serial = serial;
    attempt.device_type = type;
    attempt.profile = &profile;
    attempt.plug_sequence = line.plug_sequence;
    workers_.Launch(attempt, std::move(session));
}

void WatchLoop::ExamineSlot(int slot) {
    auto done = [&](bool failed) { MarkOnce(slot, failed); };
    Line& line = lines_[slot];
    if (ResultCode rc = bus_.Open(static_cast<size_t>(line.index)); rc != kOk) {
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
        context_.rules.TakeReprogram(slot);  // Yes reaches loggers of the profile's type only
        Post(slot, kSlotWrongType, model);   // the code: the logger's model, for the operator
        done(true);
        return;
    }
    uint32_t serial = 0;
    if (ResultCode rc = bus_.GetSerialNumber(serial); rc != kOk) {
        Post(slot, kSlotError, static_cast<int32_t>(rc));
        done(true);
        return;
    }
    if (line.serial && *line.serial != serial) {
        // Another logger on the same device path: unplugged and plugged in
        // between two enumerations.
        int index = line.index;
        Plugged(slot, line.key);
        line.index = index;
    }
    line.serial = serial;
    bool pending = context_.rules.ReprogramPending(slot);
    if (table_.last_serial[slot] == serial && !pending) {
        Post(slot, kSlotProgrammed, table_.verified[slot] ? kProgrammedVerified : 0);
        done(false);
        return;
    }
    if (line.password_cancelled) {
        // The operator cancelled its password prompt: not asked again while plugged.
        Post(slot, kSlotError, kCodeWrongPassword);
        done(true);
        return;
    }
    if (options_.once && once_final_[slot] && once_failed_[slot]) {
        Post(slot, kSlotError, table_.code[slot]);  // once: a failure is not retried
        return;
    }
    if (line.failed && !context_.rules.MayRetry(slot, Now())) {
        return;  // the retry rhythm: the line keeps its error until the next try
    }
    StartWorker(slot, type, serial, *profile);
}

void WatchLoop::Post(int slot, int32_t state, int32_t code, std::optional<uint32_t> serial) {
    table_.code[slot] = code;
    table_.state[slot] = state;
    table_.index = slot;
    if (!serial) {
        serial = table_.last_serial[slot];
    }
    if (context_.owner != nullptr) {
        context_.owner->SendSlotStatus(slot, state, serial.value_or(0), code);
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
