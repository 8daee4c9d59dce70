// The logger's memory, read and written by position.
#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

// Request @0 u32 position, @4 u32 count; the answer is exactly count bytes.
ResultCode CFurtherCommands::ReadMemory(uint32_t position, uint32_t count,
                                        std::vector<uint8_t>& data) {
    return patterns_.Get(cmd::kReadMemory, ByteWriter().U32(position).U32(count),
                         AnswerLength::Exact(count), [&](ByteReader& in) {
                             data = TakeRest(in);
                             return kOk;
                         });
}

// @0 u32 position, @4 u32 count; then the bytes in one data packet.
ResultCode CFurtherCommands::WriteMemory(uint32_t position, const std::vector<uint8_t>& data) {
    uint32_t count = static_cast<uint32_t>(data.size());
    return patterns_.Put(cmd::kWriteMemory, ByteWriter().U32(position).U32(count), data.data(),
                         data.size());
}

// @0 u32 position, @4 u32 count, @8 the bytes.
ResultCode CFurtherCommands::WriteMemoryInline(uint32_t position,
                                               const std::vector<uint8_t>& data) {
    uint32_t count = static_cast<uint32_t>(data.size());
    return patterns_.Set(cmd::kWriteMemoryInline,
                         ByteWriter().U32(position).U32(count).Bytes(data));
}

}  // namespace morvane
