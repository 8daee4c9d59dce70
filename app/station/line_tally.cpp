#include "app/station/line_tally.h"

#include "programming/watch_loop.h"

namespace morvane {

namespace {

// The middle dot in Windows-1252.
constexpr char kSeparator[] = " \xB7 ";

}  // namespace

LineTally TallyLines(const std::vector<int32_t>& states) {
    LineTally tally;
    for (int32_t state : states) {
        switch (state) {
            case kSlotError:
                ++tally.failed;
                break;
            case kSlotProgrammed:
                ++tally.programmed;
                break;
            case kSlotWrongType:
                ++tally.other_model;
                break;
            case kSlotProgramming:
                ++tally.programming;
                break;
            default:
                continue;  // searching, or not shown yet: no logger on the line
        }
        ++tally.loggers;
    }
    return tally;
}

std::string TallyText(const LineTally& tally) {
    if (tally.loggers == 0) {
        return "No logger connected";
    }
    std::string text =
        std::to_string(tally.programmed) + " of " + std::to_string(tally.loggers) + " programmed";
    if (tally.programming > 0) {
        text += kSeparator + std::to_string(tally.programming) + " being programmed";
    }
    if (tally.failed > 0) {
        text += kSeparator + std::to_string(tally.failed) + " failed";
    }
    if (tally.other_model > 0) {
        text += kSeparator + std::to_string(tally.other_model) + " other model";
    }
    return text;
}

}  // namespace morvane
