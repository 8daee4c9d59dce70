#include "programming/line_board.h"

namespace morvane {

int32_t LinePageCode(const LineState& line) {
    switch (line.state) {
        case kSlotProgramming:
            return line.percent;
        case kSlotWrongType:
            return line.model;
        case kSlotProgrammed:
            return line.verified ? kProgrammedVerified : 0;
        default:
            return line.failure ? line.failure->code : 0;
    }
}

void LineBoard::SetWake(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void LineBoard::SetChangeObserver(std::function<void(int, const LineState&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

void LineBoard::Publish(int line, const LineState& state) {
    if (line < 0 || line >= kStationLines) {
        return;
    }
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        auto& latest = latest_[static_cast<size_t>(line)];
        if (latest && *latest == state) {
            return;
        }
        latest = state;
        changed_[static_cast<size_t>(line)] = true;
        if (observer_) {
            observer_(line, state);
        }
        if (!woken_ && wake_) {
            woken_ = true;
            wake = wake_;
        }
    }
    if (wake) {
        wake();
    }
}

std::vector<LineBoard::Change> LineBoard::TakeChanged() {
    std::lock_guard lock(mutex_);
    woken_ = false;
    std::vector<Change> changes;
    for (size_t line = 0; line < latest_.size(); ++line) {
        if (changed_[line]) {
            changed_[line] = false;
            changes.push_back({static_cast<int>(line), *latest_[line]});
        }
    }
    return changes;
}

std::vector<LineBoard::Change> LineBoard::Snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<Change> all;
    for (size_t line = 0; line < latest_.size(); ++line) {
        if (latest_[line]) {
            all.push_back({static_cast<int>(line), *latest_[line]});
        }
    }
    return all;
}

std::optional<LineState> LineBoard::Latest(int line) const {
    std::lock_guard lock(mutex_);
    if (line < 0 || line >= kStationLines) {
        return std::nullopt;
    }
    return latest_[static_cast<size_t>(line)];
}

}  // namespace morvane
