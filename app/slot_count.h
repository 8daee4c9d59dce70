#pragma once
// The count of a batch that sits beside the status lines:
// "6 of 8 programmed · 1 failed · 1 other model".
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

struct SlotCount {
    int loggers = 0;  // positions with a logger (every state but searching)
    int programmed = 0;
    int failed = 0;
    int other_model = 0;
};

// Counts the status-line states of the positions shown (0 searching, 1 error,
// 2 programmed, 3 other model, 4 being programmed).
SlotCount CountSlots(const std::vector<int32_t>& states);

// The count as one line, UTF-8; "No logger connected" when there is none.
std::string SlotCountText(const SlotCount& count);

}  // namespace morvane
