#pragma once
// Where the station leaves each line's latest state for whoever shows it.
// Publishing never waits for a front end: it stores the state, notes that the
// line changed and, when the front end had taken everything before, wakes it
// once. The front end takes the changed lines, each with its latest state
// only, whenever it gets round to it; a state equal to the one already
// stored is no change and wakes nobody.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "programming/line_state.h"
#include "programming/station_rules.h"

namespace morvane {

class LineBoard {
public:
    struct Change {
        int line = 0;
        LineState state;
    };

    // Called without the board's lock, from the publishing thread; it must
    // not wait (it posts a wake-up). Set before the station starts.
    void SetWake(std::function<void()> wake);

    // Told of every change on the publishing thread, before the wake-up
    // (measurements; none by default). Set before the station starts.
    void SetChangeObserver(std::function<void(int line, const LineState& state)> observer);

    // The station; from any thread.
    void Publish(int line, const LineState& state);

    // The front end: the lines changed since the last call, in line order.
    std::vector<Change> TakeChanged();
    // Every line published so far with its latest state (a page loaded
    // again draws them all).
    std::vector<Change> Snapshot() const;
    // The latest state of one line; none when it was never published.
    std::optional<LineState> Latest(int line) const;

private:
    mutable std::mutex mutex_;
    std::function<void()> wake_;
    std::function<void(int, const LineState&)> observer_;
    std::array<std::optional<LineState>, kStationLines> latest_{};
    std::array<bool, kStationLines> changed_{};
    bool woken_ = false;  // a wake-up is out that the front end has not answered yet
};

}  // namespace morvane
