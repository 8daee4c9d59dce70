#pragma once
// Line states as the page's updateItem numbers them, for tests that drive a
// controller line by line: the state, the serial (0: none) and the code
// (the share done, the logger's model, the verified flag or the failure's
// code), with the failed attempt's step and command when given.
#include <cstdint>

#include "programming/attempt_report.h"
#include "programming/line_board.h"

namespace morvane::testing {

inline LineState TestLine(int32_t state, uint32_t serial, int32_t code,
                          const ProgrammingAttempt* failed = nullptr) {
    LineState line;
    line.state = state;
    if (serial != 0) {
        line.serial = serial;
    }
    switch (state) {
        case kSlotProgramming:
            line.percent = code;
            break;
        case kSlotWrongType:
            line.model = static_cast<uint16_t>(code);
            break;
        case kSlotProgrammed:
            line.verified = code == kProgrammedVerified;
            break;
        default:
            if (code != 0 || state == kSlotError) {
                line.failure = LineFailure::Code(code);
                if (failed != nullptr && failed->result == code) {
                    line.failure = LineFailure{code, true, failed->step, failed->command};
                }
            }
            break;
    }
    return line;
}

// Publishes the line on `board` as the watch loop would.
inline void PublishLine(LineBoard& board, int slot, int32_t state, uint32_t serial, int32_t code,
                        const ProgrammingAttempt* failed = nullptr) {
    board.Publish(slot, TestLine(state, serial, code, failed));
}

}  // namespace morvane::testing
