/*
 * Passes item reads and writes on to the command set and folds the one extra success status of a
 * write into kOk, so that callers of either step compare with kOk alone.
 */
#include "programming/item_steps.h"

#include <utility>

#include "commands/gimp_commands.h"

namespace morvane {

ResultCode WriteItemStep(CGimpCommands& commands, uint8_t item, const std::vector<uint8_t>& data) {
    ResultCode rc = commands.WriteItem(item, data);
    return IsWriteSuccess(rc) ? kOk : rc;
}

ResultCode WriteItemStep(CGimpCommands& commands, uint8_t item, std::vector<uint8_t>&& data) {
    ResultCode rc = commands.WriteItem(item, std::move(data));
    return IsWriteSuccess(rc) ? kOk : rc;
}

ResultCode ReadItemStep(CGimpCommands& commands, uint8_t item, std::vector<uint8_t>& data) {
    return commands.ReadItem(item, data);
}

}  // namespace morvane
