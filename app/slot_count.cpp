/*
 * Reduces the slot states to four totals and words them as one line, leaving out the failed and
 * other-model parts when they are zero.
 */
#include "app/slot_count.h"

#include "programming/watch_loop.h"

namespace morvane {

SlotCount CountSlots(const std::vector<int32_t>& states) {
    SlotCount count;
    for (int32_t state : states) {
        if (state == kSlotSearching) {
            continue;
        }
        ++count.loggers;
        // A logger still being programmed raises only the total. States 2, 2, 1, 0, 4 give 4
        // loggers, 2 programmed and 1 failed: "2 of 4 programmed · 1 failed".
        count.programmed += state == kSlotProgrammed ? 1 : 0;
        count.failed += state == kSlotError ? 1 : 0;
        count.other_model += state == kSlotWrongType ? 1 : 0;
    }
    return count;
}

std::string SlotCountText(const SlotCount& count) {
    if (count.loggers == 0) {
        return "No logger connected";
    }
    // U+00B7 MIDDLE DOT between the parts.
    constexpr const char* kSeparator = " \xC2\xB7 ";
    std::string text =
        std::to_string(count.programmed) + " of " + std::to_string(count.loggers) + " programmed";
    if (count.failed > 0) {
        text += kSeparator + std::to_string(count.failed) + " failed";
    }
    if (count.other_model > 0) {
        text += kSeparator + std::to_string(count.other_model) + " other model";
    }
    return text;
}

}  // namespace morvane
