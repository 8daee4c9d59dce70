#include "tests/support/recording_watch_owner.h"

#include <algorithm>

namespace morvane::testing {

std::ostream& operator<<(std::ostream& out, const PostedStatus& s) {
    return out << "{slot " << s.slot << ", state " << s.state << ", serial " << s.serial
               << ", code " << s.code << "}";
}

void RecordingWatchOwner::Attach(WatchContext& context) {
    context.owner = this;
    LineBoard& board = context.lines;
    board.SetWake([this, &board] { TakeFrom(board); });
}

void RecordingWatchOwner::TakeFrom(LineBoard& board) {
    const bool refuse = refuse_ && refuse_();
    std::vector<LineBoard::Change> changes = board.TakeChanged();
    std::lock_guard lock(mutex_);
    for (const LineBoard::Change& change : changes) {
        if (refuse) {
            ++refused_;
            continue;
        }
        statuses_.push_back({change.line, change.state.state, change.state.serial.value_or(0),
                             LinePageCode(change.state)});
    }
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
