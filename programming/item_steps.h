#pragma once
// The item reads and writes of the programming steps, with their result rule:
// a written item succeeds with 0 and with the logger's status 0xA0, a read
// item only with 0. The command set is only declared here, so that code
// built on profiles need not see the command set's own records.
#include <cstdint>
#include <vector>

#include "link/result_codes.h"

namespace morvane {

class CGimpCommands;

// A writing step succeeds with 0 and with the logger's status 0xA0.
inline bool IsWriteSuccess(ResultCode rc) {
    return rc == kOk || rc == kErrLoggerStatusA0;
}

// WriteItem, with 0x800200A0 taken as 0.
ResultCode WriteItemStep(CGimpCommands& commands, uint8_t item, const std::vector<uint8_t>& data);
// The same, taking `data` over (the whole resource file, sent without a copy).
ResultCode WriteItemStep(CGimpCommands& commands, uint8_t item, std::vector<uint8_t>&& data);

// ReadItem; only 0 succeeds.
ResultCode ReadItemStep(CGimpCommands& commands, uint8_t item, std::vector<uint8_t>& data);

}  // namespace morvane
