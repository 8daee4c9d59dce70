#include "programming/watch_loop.h"

#include <algorithm>
#include <bitset>
#include <exception>
#include <vector>

#include "base/debug_output.h"
#include "base/protocol_constants.h"
#include "link/hid_platform.h"
#include "programming/logger_image.h"
#include "programming/programming_codes.h"

namespace morvane {

WatchLoop::WatchLoop(WatchContext& context, ILoggerBus& bus, WatchLoopOptions options)
    : context_(context),
      bus_(bus),
      options_(std::move(options)),
      lines_count_(std::clamp(options_.lines, 1, kMaxSlots)),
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
        if (BetweenCycles()) {
            break;
        }
    }
    // Stopped (each worker's link ends its waits, so this is quick) or once
    // mode is done. A logger stopped part-way is neither reported nor
    // remembered, but recorded: it was written to.
    workers_.JoinAll();
    for (const FinishedSlot& finished : workers_.Collect()) {
        ReportAttempt(finished);
        if (options_.once) {
            // Cut part-way: the line's answer is that attempt's, error included.
            const ProgrammingAttempt& attempt = finished.attempt;
            if (finished.reached && attempt.result != 0 &&
                lines_[attempt.slot].plug_sequence == attempt.plug_sequence) {
                PostError(attempt.slot, {attempt.result, true, attempt.step, attempt.command},
                          attempt.serial);
            }
        }
    }
    if (options_.once && !once_told_ && once_loggers_) {
        OnceOutcome outcome = MakeOnceOutcome();
        outcome.interrupted = true;
        once_told_ = true;
        if (options_.once_finished) {
            options_.once_finished(outcome);
        }
    }
    return 0;
}

bool WatchLoop::BetweenCycles() {
    using std::chrono::steady_clock;
    const auto end = steady_clock::now() + std::chrono::milliseconds(kCycleSleepMs);
    for (;;) {
        const auto now = steady_clock::now();
        if (now >= end) {
            return false;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count() + 1;
        // While loggers are being programmed their lines follow closely.
        uint32_t wait = static_cast<uint32_t>(left);
        if (workers_.Count() > 0) {
            wait = std::min(wait, kProgressTickMs);
        }
        workers_.WaitForChange(wait, context_.stop.Token());
        if (context_.stop.Requested()) {
            return true;
        }
        TakeFinished();
        for (int slot = 0; slot < visible_slots_; ++slot) {
            if (workers_.Busy(slot)) {
                PostProgress(slot);
            }
        }
        if (options_.once && OnceDone()) {
            return true;
        }
    }
}

void WatchLoop::AwaitWorkers() {
    workers_.JoinAll();
    TakeFinished();
}

bool WatchLoop::RunCycle() {
    // Nothing is programmed before a profile is selected, nor while nobody is
    // signed in.
    if (context_.selected_profile.load() == nullptr || !context_.signed_in.load()) {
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
        PostError(0, LineFailure::Code(kCodeUnexpectedError), std::nullopt);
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
    for (int slot = 0; slot < lines_count_; ++slot) {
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
        auto end = lines_.begin() + lines_count_;
        auto free_line =
            std::find_if(lines_.begin(), end, [](const Line& line) { return line.key.empty(); });
        if (free_line == end) {
            ++beyond;
            continue;
        }
        int slot = static_cast<int>(free_line - lines_.begin());
        Plugged(slot, keys[i]);
        lines_[slot].index = static_cast<int>(i);
        visible_slots_ = std::max(visible_slots_, slot + 1);
    }
    if (options_.once && !once_loggers_) {
        once_loggers_ = std::min(lines_count_, static_cast<int>(found));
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
        PostSearching(0);
    }
    std::bitset<kStationLines> plugged;
    for (int slot = 0; slot < lines_count_; ++slot) {
        plugged.set(static_cast<size_t>(slot), !lines_[slot].key.empty());
    }
    context_.rules.TakeReprogramRequest(plugged);
    TakeFinished();
    for (int slot : ExamineOrder()) {
        if (context_.stop.Requested()) {
            break;
        }
        if (workers_.Busy(slot)) {
            PostProgress(slot);
            continue;
        }
        if (lines_[slot].key.empty()) {
            PostSearching(slot);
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

std::vector<int> WatchLoop::ExamineOrder() const {
    std::vector<int> order;
    order.reserve(static_cast<size_t>(visible_slots_));
    int first = options_.parallel || last_started_ < 0 ? 0 : last_started_ + 1;
    for (int i = 0; i < visible_slots_; ++i) {
        order.push_back((first + i) % visible_slots_);
    }
    return order;
}

void WatchLoop::MarkOnce(int slot, bool failed) {
    once_final_[slot] = true;
    once_failed_[slot] = once_failed_[slot] || failed;
}

void WatchLoop::PostProgress(int slot) {
    if (lines_[slot].failed) {
        return;  // a retry: the line keeps its error until the retry ends otherwise
    }
    std::optional<uint32_t> serial = workers_.Serial(slot);
    if (!serial) {
        return;  // still identifying its logger: the line says what it said
    }
    LineState state;
    state.state = kSlotProgramming;
    state.serial = serial;
    state.profile = workers_.ProfileName(slot);
    state.percent = workers_.Percent(slot);
    Post(slot, state);
}

void WatchLoop::ReportAttempt(const FinishedSlot& finished) {
    if (options_.attempts == nullptr || !finished.reached) {
        return;
    }
    options_.attempts->OnAttemptEnded(finished.attempt);
}

void WatchLoop::TakeFinished() {
    for (FinishedSlot& finished : workers_.Collect()) {
        ProgrammingAttempt& attempt = finished.attempt;
        Line& line = lines_[attempt.slot];
        const bool same_plugging = line.plug_sequence == attempt.plug_sequence;
        const bool identified = finished.look == LoggerLook::kAlreadyProgrammed ||
                                finished.look == LoggerLook::kProgrammed;
        if (same_plugging && identified && line.serial && *line.serial != attempt.serial) {
            // Another logger on the same device path: unplugged and plugged
            // in between two enumerations.
            int index = line.index;
            Plugged(attempt.slot, line.key);
            line.index = index;
            table_.last_serial[attempt.slot].reset();
            attempt.plug_sequence = line.plug_sequence;
        }
        if (same_plugging && identified) {
            line.serial = attempt.serial;
        }
        // Told on this thread, so the observer never sees two at once; even
        // when stopped part-way: the logger was written to.
        ReportAttempt(finished);
        if (context_.stop.Requested() || !same_plugging) {
            continue;  // stopped part-way, or unplugged: the line is another logger's now
        }
        TakeLook(finished);
    }
}

void WatchLoop::TakeLook(const FinishedSlot& finished) {
    const ProgrammingAttempt& attempt = finished.attempt;
    const int slot = attempt.slot;
    Line& line = lines_[slot];
    switch (finished.look) {
        case LoggerLook::kStopped:
            return;
        case LoggerLook::kTypeUnreadable:
            MarkOnce(slot, true);  // not reported: the page keeps the slot's last text
            return;
        case LoggerLook::kUnknownType:
            line.unknown_type = true;
            MarkOnce(slot, true);
            return;
        case LoggerLook::kWrongType:
            line.wrong_for = attempt.profile->logger_type;
            context_.rules.TakeReprogram(slot);  // Yes reaches loggers of the profile's type only
            PostWrongType(slot, attempt.device_type);
            MarkOnce(slot, true);
            return;
        case LoggerLook::kSerialUnreadable:
            line.failed = true;
            PostError(slot, LineFailure::Code(static_cast<int32_t>(finished.identify_rc)),
                      std::nullopt);
            MarkOnce(slot, true);
            return;
        case LoggerLook::kAlreadyProgrammed:
            line.failed = false;
            PostProgrammed(slot);
            MarkOnce(slot, false);
            return;
        case LoggerLook::kProgrammed:
            break;
    }
    if (finished.password_cancelled) {
        line.password_cancelled = true;
    }
    line.failed = attempt.result != 0;
    if (line.failed) {
        // Whatever the logger held before, this attempt wrote to it: an
        // earlier "programmed" no longer stands.
        table_.last_serial[slot].reset();
        table_.verified[slot] = false;
        PostError(slot, {attempt.result, true, attempt.step, attempt.command}, attempt.serial);
        MarkOnce(slot, true);
        return;
    }
    table_.last_serial[slot] = attempt.serial;
    table_.verified[slot] = attempt.verified == VerifyOutcome::kYes;
    table_.last_profile[slot] = attempt.profile->name.bytes;
    table_.last_programmed_at[slot] = attempt.ended;
    PostProgrammed(slot);
    MarkOnce(slot, false);
}

void WatchLoop::StartWorker(int slot, std::shared_ptr<const Profile> held) {
    const Profile& profile = *held;
    Line& line = lines_[slot];
    // The worker opens the logger on its own link; this one lets it go.
    bus_.Close();
    ResultCode rc = kOk;
    std::unique_ptr<ILoggerSession> session = bus_.OpenSession(static_cast<size_t>(line.index), rc);
    const bool reprogram = context_.rules.ReprogramPending(slot);
    context_.rules.NoteStart(slot, Now());
    context_.rules.TakeReprogram(slot);
    last_started_ = slot;
    if (session == nullptr) {
        PostSearching(slot, static_cast<int32_t>(rc));
        MarkOnce(slot, true);
        return;
    }
    LaunchPlan plan;
    plan.profile_type = profile.logger_type;
    plan.programmed_serial = table_.last_serial[slot];
    plan.reprogram = reprogram;
    if (!line.failed) {
        // As soon as the worker knows its logger, the line says it is being
        // programmed (a retry keeps its error until it ends otherwise).
        plan.on_programming = [this, slot, name = profile.name.bytes](uint32_t serial) {
            LineState state;
            state.state = kSlotProgramming;
            state.serial = serial;
            state.profile = name;
            context_.lines.Publish(slot, state);
        };
    }
    ProgrammingAttempt attempt;
    attempt.slot = slot;
    attempt.plug_sequence = line.plug_sequence;
    workers_.Launch(attempt, std::move(held), std::move(plan), std::move(session));
}

bool WatchLoop::StillSettled(int slot, const Profile& profile) {
    Line& line = lines_[slot];
    if (ResultCode rc = bus_.Open(static_cast<size_t>(line.index)); rc != kOk) {
        PostSearching(slot, static_cast<int32_t>(rc));
        MarkOnce(slot, true);
        return true;
    }
    uint16_t type = 0;
    if (bus_.GetDeviceType(type) != kOk || !IsKnownLoggerType(type)) {
        MarkOnce(slot, true);  // not reported: the page keeps the slot's last text
        return true;
    }
    int32_t model = LoggerModelOf(type);
    if (model != profile.logger_type) {
        line.wrong_for = profile.logger_type;
        context_.rules.TakeReprogram(slot);
        PostWrongType(slot, type);
        MarkOnce(slot, true);
        return true;
    }
    uint32_t serial = 0;
    if (ResultCode rc = bus_.GetSerialNumber(serial); rc != kOk) {
        PostError(slot, LineFailure::Code(static_cast<int32_t>(rc)), std::nullopt);
        MarkOnce(slot, true);
        return true;
    }
    if (line.serial && *line.serial != serial) {
        // Another logger on the same device path: a new plugging.
        int index = line.index;
        Plugged(slot, line.key);
        line.index = index;
        table_.last_serial[slot].reset();
        return false;
    }
    line.serial = serial;
    if (table_.last_serial[slot] == serial) {
        PostProgrammed(slot);
        MarkOnce(slot, false);
        return true;
    }
    return false;  // the right model now (another profile was picked)
}

void WatchLoop::ExamineSlot(int slot) {
    Line& line = lines_[slot];
    // Held: a reload may replace the list while this logger is programmed.
    std::shared_ptr<const Profile> held = context_.HoldSelected();
    const Profile* profile = held.get();
    if (profile == nullptr) {
        return;
    }
    if (profile->logger_type != kLoggerTypeKlv20 && profile->logger_type != kLoggerTypeKlv21 &&
        profile->logger_type != kLoggerTypeKlv23) {
        // No logger can match the profile: say why instead of showing nothing.
        PostError(slot, LineFailure::Code(kCodeUnknownLoggerType), std::nullopt);
        MarkOnce(slot, true);
        return;
    }
    if (!profile->not_approved.empty()) {
        // Nothing is written to a logger before the profile as it stands is
        // approved; the line says why until it is (or another is selected).
        PostError(slot, LineFailure::Code(kCodeProfileNotApproved), std::nullopt);
        MarkOnce(slot, true);
        return;
    }
    if (line.unknown_type) {
        MarkOnce(slot, true);
        return;
    }
    if (line.password_cancelled) {
        // The operator cancelled its password prompt: not asked again while
        // plugged; the line keeps what its attempt said.
        if (table_.state[slot] != kSlotError) {
            PostError(slot, LineFailure::Code(kCodeWrongPassword), line.serial);
        }
        MarkOnce(slot, true);
        return;
    }
    if (options_.once && once_final_[slot] && once_failed_[slot]) {
        return;  // once: a failure is not retried; the line keeps its error
    }
    const bool pending = context_.rules.ReprogramPending(slot);
    const bool programmed = table_.last_serial[slot].has_value() && !pending && !line.failed;
    const bool other_model = line.wrong_for != 0 && line.wrong_for == profile->logger_type;
    if ((programmed || other_model) && StillSettled(slot, *profile)) {
        return;
    }
    if (line.failed && !context_.rules.MayRetry(slot, Now())) {
        return;  // the retry rhythm: the line keeps its error until the next try
    }
    line.wrong_for = 0;
    StartWorker(slot, std::move(held));
}

void WatchLoop::Post(int slot, const LineState& state) {
    table_.state[slot] = state.state;
    table_.code[slot] = LinePageCode(state);
    table_.index = slot;
    context_.lines.Publish(slot, state);
}

void WatchLoop::PostSearching(int slot, int32_t code) {
    LineState state;
    state.state = kSlotSearching;
    if (code != 0) {
        state.failure = LineFailure::Code(code);
    }
    Post(slot, state);
}

void WatchLoop::PostError(int slot, LineFailure failure, std::optional<uint32_t> serial) {
    LineState state;
    state.state = kSlotError;
    state.serial = serial ? serial : table_.last_serial[slot];
    state.failure = std::move(failure);
    Post(slot, state);
}

void WatchLoop::PostWrongType(int slot, uint16_t type) {
    LineState state;
    state.state = kSlotWrongType;
    // The logger's model, for the operator (268 is a KLV23).
    state.model = LoggerModelOf(type);
    state.serial = table_.last_serial[slot];
    Post(slot, state);
}

void WatchLoop::PostProgrammed(int slot) {
    LineState state;
    state.state = kSlotProgrammed;
    state.serial = table_.last_serial[slot];
    state.verified = table_.verified[slot];
    state.profile = table_.last_profile[slot];
    state.programmed_at = table_.last_programmed_at[slot];
    Post(slot, state);
}

OnceOutcome WatchLoop::MakeOnceOutcome() const {
    int loggers = once_loggers_.value_or(0);
    OnceOutcome outcome;
    outcome.loggers = loggers;
    outcome.table = table_;
    outcome.beyond = once_beyond_;
    outcome.lines = lines_count_;
    for (int slot = 0; slot < loggers; ++slot) {
        if (once_final_[slot] && !once_failed_[slot]) {
            ++outcome.programmed;
        }
    }
    return outcome;
}

bool WatchLoop::OnceDone() {
    int loggers = once_loggers_.value_or(0);
    for (int slot = 0; slot < loggers; ++slot) {
        if (!once_final_[slot]) {
            return false;
        }
    }
    once_told_ = true;
    if (options_.once_finished) {
        options_.once_finished(MakeOnceOutcome());
    }
    return true;
}

}  // namespace morvane
