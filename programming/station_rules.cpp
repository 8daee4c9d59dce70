#include "programming/station_rules.h"

namespace morvane {

StationRules::Guard& StationRules::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        // What this guard still holds ends first; overwriting it would leave its worker, updater
        // or examination counted for good.
        Release();
        end_ = other.end_;
        rules_ = other.rules_;
        line_ = other.line_;
        other.rules_ = nullptr;
    }
    return *this;
}

void StationRules::Guard::Release() {
    StationRules* rules = rules_;
    rules_ = nullptr;
    if (rules == nullptr) {
        return;
    }
    switch (end_) {
        case End::kWorker:
            rules->FinishWorker(line_);
            break;
        case End::kUpdater:
            rules->EndUpdater();
            break;
        case End::kExamine:
            rules->EndExamine();
            break;
    }
}

void StationRules::NotifyLocked() {
    ++generation_;
    changed_.notify_all();
}

template <class Ready>
bool StationRules::WaitLocked(std::unique_lock<std::mutex>& lock, const std::stop_token& stop,
                              Ready ready, bool despite_updater) {
    for (;;) {
        if (stop.stop_requested()) {
            return false;
        }
        // No timer ends the settling time: the next waiter to look after the deadline clears it.
        if (updater_ == Updater::kSettling && Clock::now() >= settled_at_ + settle_) {
            updater_ = Updater::kNone;
        }
        if (ready() && (despite_updater || updater_ == Updater::kNone)) {
            return true;
        }
        const uint64_t seen = generation_;
        auto changed = [&] { return generation_ != seen; };
        // With an updater that ended at 10000 ms and a settle_ of 2000 ms the sleep times out at
        // 12000 ms, unless a change or a stop comes sooner.
        if (updater_ == Updater::kSettling) {
            changed_.wait_until(lock, stop, settled_at_ + settle_, changed);
        } else {
            changed_.wait(lock, stop, changed);
        }
    }
}

StationRules::Guard StationRules::StartWorker(int line, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!WaitLocked(lock, stop, [] { return true; })) {
        return {};
    }
    running_.insert(line);
    ++on_link_;
    return Guard(Guard::End::kWorker, *this, line);
}

void StationRules::EndTurnLocked(int line) {
    asking_.erase(line);
    if (holder_ == line) {
        holder_ = -1;
    }
}

void StationRules::FinishWorker(int line) {
    std::lock_guard lock(mutex_);
    EndTurnLocked(line);
    if (running_.erase(line) != 0 && off_link_.erase(line) == 0) {
        --on_link_;
    }
    NotifyLocked();
}

bool StationRules::AwaitTurn(int line, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (holder_ == line) {
        return !stop.stop_requested();  // its question is open already
    }
    if (running_.count(line) != 0 && off_link_.insert(line).second) {
        --on_link_;
        NotifyLocked();  // an updater may be waiting for this line to leave its link
    }
    asking_.insert(line);
    // A question is no link work: it is shown also while the updater has the station.
    bool granted = WaitLocked(
        lock, stop, [&] { return holder_ < 0 && *asking_.begin() == line; }, true);
    asking_.erase(line);
    if (granted) {
        holder_ = line;
    }
    NotifyLocked();
    return granted;
}

void StationRules::EndTurn(int line) {
    std::lock_guard lock(mutex_);
    EndTurnLocked(line);
    NotifyLocked();
}

bool StationRules::BackOnLink(int line, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    bool ready = WaitLocked(lock, stop, [] { return true; });
    if (off_link_.erase(line) != 0) {
        ++on_link_;  // also when stopped: the worker's end takes it off again
    }
    return ready;
}

int StationRules::Running() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(running_.size());
}

StationRules::Guard StationRules::BeginUpdater(const std::stop_token& stop, int own_line) {
    std::unique_lock lock(mutex_);
    // Another updater (and its settling time) first.
    if (!WaitLocked(lock, stop, [] { return true; })) {
        return {};
    }
    updater_ = Updater::kWanted;
    NotifyLocked();
    bool free = WaitLocked(
        lock, stop, [&] { return on_link_ <= (running_.count(own_line) != 0 ? 1 : 0); }, true);
    updater_ = free ? Updater::kRunning : Updater::kNone;
    NotifyLocked();
    return free ? Guard(Guard::End::kUpdater, *this, -1) : Guard();
}

void StationRules::EndUpdater() {
    std::lock_guard lock(mutex_);
    updater_ = Updater::kSettling;
    settled_at_ = Clock::now();
    // Waiters asleep without a deadline must wake here to take up the timed wait for the settling
    // time.
    NotifyLocked();
}

bool StationRules::UpdaterRunning() const {
    std::lock_guard lock(mutex_);
    return updater_ == Updater::kRunning;
}

StationRules::Guard StationRules::BeginExamine(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!WaitLocked(lock, stop, [] { return true; })) {
        return {};
    }
    ++on_link_;
    return Guard(Guard::End::kExamine, *this, -1);
}

void StationRules::EndExamine() {
    std::lock_guard lock(mutex_);
    --on_link_;
    NotifyLocked();
}

void StationRules::RequestReprogram() {
    std::lock_guard lock(mutex_);
    reprogram_requested_ = true;
}

void StationRules::EndReprogram() {
    std::lock_guard lock(mutex_);
    reprogram_requested_ = false;
    reprogram_.reset();
}

void StationRules::TakeReprogramRequest(const std::bitset<kStationLines>& plugged) {
    std::lock_guard lock(mutex_);
    if (reprogram_requested_) {
        reprogram_ |= plugged;
        reprogram_requested_ = false;
    }
}

bool StationRules::ReprogramPending(int line) const {
    std::lock_guard lock(mutex_);
    return reprogram_.test(static_cast<size_t>(line));
}

void StationRules::TakeReprogram(int line) {
    std::lock_guard lock(mutex_);
    reprogram_.reset(static_cast<size_t>(line));
}

void StationRules::NoteStart(int line, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    last_start_[static_cast<size_t>(line)] = now;
}

bool StationRules::MayRetry(int line, Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    // A line never started may go at once; one started at 5000 ms is refused at 5099 and allowed
    // at 5100.
    const auto& last = last_start_[static_cast<size_t>(line)];
    return !last || now - *last >= std::chrono::milliseconds(kRetryIntervalMs);
}

void StationRules::ForgetLine(int line) {
    // A running worker, its claim and its turn are untouched; its guard ends those.
    std::lock_guard lock(mutex_);
    reprogram_.reset(static_cast<size_t>(line));
    last_start_[static_cast<size_t>(line)].reset();
}

}  // namespace morvane
