/*
 * Keeps slot threads, the updater and examinations apart with one mutex and one condition
 * variable. A worker goes through Claim, Start, AwaitTurn, EndTurn and Finish; BeginUpdater and
 * EndUpdater nest inside a turn. They meet in on_link_, the count the updater waits to see fall.
 * Waiters test different conditions, so changes that may free one wake them all.
 */
#include "programming/programming_gate.h"

namespace morvane {

void ProgrammingGate::Claim(int slot) {
    std::lock_guard lock(mutex_);
    claimed_.insert(slot);
}

bool ProgrammingGate::Start(int slot, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    // Testing updater_wanted_ too keeps new workers off while the updater waits, so on_link_ can
    // only drain.
    if (!changed_.wait(lock, stop, [&] { return !updater_wanted_ && !updater_running_; })) {
        return false;
    }
    running_.insert(slot);
    ++on_link_;
    return true;
}

void ProgrammingGate::EndTurnLocked(int slot) {
    claimed_.erase(slot);
    // A slot that ends without the turn must leave another slot's turn alone.
    if (holder_ == slot) {
        holder_ = -1;
    }
}

void ProgrammingGate::Finish(int slot) {
    {
        std::lock_guard lock(mutex_);
        EndTurnLocked(slot);
        // Nothing is erased for a slot whose Start was refused, so on_link_ loses only what Start
        // added.
        if (running_.erase(slot) != 0) {
            --on_link_;
        }
    }
    changed_.notify_all();
}

bool ProgrammingGate::AwaitTurn(int slot, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (holder_ == slot || running_.count(slot) == 0 || claimed_.count(slot) == 0) {
        // The holder asks again, or a slot that is not a worker (one at a time).
        return true;
    }
    // If the waiting slot stayed counted, a holder in BeginUpdater would wait for it while it
    // waits for the holder.
    --on_link_;
    changed_.notify_all();  // an updater may be waiting for this slot to leave its link
    bool granted = changed_.wait(lock, stop, [&] {
        // With claims 2 and 5, slot 5 waits until 2 is erased by EndTurn or Finish.
        return holder_ < 0 && !claimed_.empty() && *claimed_.begin() == slot && !updater_running_;
    });
    // Restored after a stop as well, because Finish will take it off again.
    ++on_link_;
    if (granted) {
        holder_ = slot;
    }
    return granted;
}

void ProgrammingGate::EndTurn(int slot) {
    {
        std::lock_guard lock(mutex_);
        EndTurnLocked(slot);
    }
    changed_.notify_all();
}

bool ProgrammingGate::BeginUpdater(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    updater_wanted_ = true;
    // The holder of the turn is on its link itself, waiting here.
    const int own = holder_ >= 0 ? 1 : 0;
    bool free = changed_.wait(lock, stop, [&] { return on_link_ <= own && !updater_running_; });
    // Cleared after a stop too, or Start and BeginExamine would stay blocked.
    updater_wanted_ = false;
    if (free) {
        updater_running_ = true;
    }
    lock.unlock();
    changed_.notify_all();
    return free;
}

void ProgrammingGate::EndUpdater() {
    {
        std::lock_guard lock(mutex_);
        updater_running_ = false;
    }
    changed_.notify_all();
}

bool ProgrammingGate::BeginExamine(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return !updater_wanted_ && !updater_running_; })) {
        return false;
    }
    ++on_link_;
    return true;
}

void ProgrammingGate::EndExamine() {
    {
        std::lock_guard lock(mutex_);
        --on_link_;
    }
    changed_.notify_all();
}

int ProgrammingGate::Running() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(running_.size());
}

}  // namespace morvane
