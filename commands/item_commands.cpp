// Stored items (report texts, settings, language packages, layouts, files) and
// extended values: which items a logger holds, reading and writing them.
#include <utility>

#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

ResultCode CGimpCommands::GetItemMask(uint16_t& mask) {
    return patterns_.Get(cmd::kGetItemMask, {}, AnswerLength::Exact(2, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             mask = in.U16();
                             return kOk;
                         });
}

ResultCode CGimpCommands::ReadItem(uint8_t item, std::vector<uint8_t>& data) {
    return patterns_.VariableGet(cmd::kReadItem, ByteWriter().U8(item), data);
}

// @0 item id, @1 u32 data length; then the data in one data packet.
ResultCode CGimpCommands::WriteItem(uint8_t item, const uint8_t* data, uint32_t length) {
    return patterns_.Put(cmd::kWriteItem, ByteWriter().U8(item).U32(length), data, length);
}

ResultCode CGimpCommands::WriteItem(uint8_t item, const std::vector<uint8_t>& data) {
    return WriteItem(item, data.data(), static_cast<uint32_t>(data.size()));
}

ResultCode CGimpCommands::WriteItem(uint8_t item, std::vector<uint8_t>&& data) {
    const auto length = static_cast<uint32_t>(data.size());
    return patterns_.Put(cmd::kWriteItem, ByteWriter().U8(item).U32(length), std::move(data));
}

// @0 u16 sub-id, @2 the request bytes; the whole payload at most 255 bytes.
ResultCode CGimpCommands::ReadExtended(uint16_t sub_id, const std::vector<uint8_t>& request,
                                       std::vector<uint8_t>& data) {
    std::vector<uint8_t> body;
    ResultCode rc =
        patterns_.VariableGet(cmd::kExtended, ByteWriter().U16(sub_id).Bytes(request), body);
    if (rc == kOk) {
        data = std::move(body);
    }
    return rc;
}

// @0 u16 sub-id, @2 the data bytes; the whole payload at most 255 bytes.
ResultCode CGimpCommands::WriteExtended(uint16_t sub_id, const uint8_t* data, size_t length) {
    return patterns_.Set(cmd::kExtended, ByteWriter().U16(sub_id).Bytes(data, length));
}

ResultCode CGimpCommands::WriteExtended(uint16_t sub_id, const std::vector<uint8_t>& data) {
    return WriteExtended(sub_id, data.data(), data.size());
}

}  // namespace morvane
