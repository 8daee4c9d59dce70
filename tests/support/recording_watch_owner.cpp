/*
 * Collects the accepted slot statuses in one growing list under a mutex, and gives tests copies of
 * it. Take only moves an index forward, so Statuses and CountState still see what it has handed
 * out. Refused statuses raise a counter and never enter the list.
 */
#include "tests/support/recording_watch_owner.h"

#include <algorithm>

namespace morvane::testing {

std::ostream& operator<<(std::ostream& out, const PostedStatus& s) {
    return out << "{slot " << s.slot << ", state " << s.state << ", serial " << s.serial
               << ", code " << s.code << "}";
}

bool RecordingWatchOwner::SendSlotStatus(int slot, int32_t state, uint32_t serial, int32_t code) {
    // Called before the lock is taken, so the callback may itself read this object without
    // deadlock.
    const bool refuse = refuse_ && refuse_();
    std::lock_guard lock(mutex_);
    if (refuse) {
        ++refused_;
        return false;
    }
    statuses_.push_back({slot, state, serial, code});
    return true;
}

std::vector<PostedStatus> RecordingWatchOwner::Statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
}

std::vector<PostedStatus> RecordingWatchOwner::Take() {
    std::lock_guard lock(mutex_);
    // With 5 statuses and taken_ at 3, this copies entries 3 and 4; a repeat call returns none.
    std::vector<PostedStatus> recent(statuses_.begin() + static_cast<std::ptrdiff_t>(taken_),
                                     statuses_.end());
    taken_ = statuses_.size();
    return recent;
}

size_t RecordingWatchOwner::CountState(int32_t state) const {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(
        std::count_if(statuses_.begin(), statuses_.end(),
                      [state](const PostedStatus& s) { return s.state == state; }));
}

size_t RecordingWatchOwner::Refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

}  // namespace morvane::testing
