/*
 * Carries out the command exchanges on top of the packet layer. Each one starts in SendChecked,
 * and the first failing step ends it with that step's code; nothing is retried here. Get is
 * VariableGet plus a length check and the caller's unpacker, while Put follows the accepted
 * command with a data packet.
 */
#include "commands/command_patterns.h"

#include <utility>

#include "link/gimp.h"
#include "link/packet.h"

namespace morvane {

std::vector<uint8_t> TakeBytes(ByteReader& in, size_t n) {
    std::vector<uint8_t> out;
    // With n = 10 and 4 bytes left, 4 are returned and the other 6 are skipped. Reserving only
    // this clamped size keeps a large n from causing a large allocation.
    size_t take = n < in.Remaining() ? n : in.Remaining();
    out.reserve(take);
    for (size_t i = 0; i < take; ++i) {
        out.push_back(in.U8());
    }
    if (take < n) {
        in.Skip(n - take);  // marks the reader as overrun
    }
    return out;
}

ResultCode AnswerLength::Check(size_t size) const {
    switch (kind) {
        case Kind::kExact:
            return size == length ? kOk : error;
        case Kind::kAtLeast:
            return size >= length ? kOk : error;
        // Without a length rule the error field is not used.
        case Kind::kAny:
            break;
    }
    return kOk;
}

ResultCode CommandPatterns::SendChecked(uint16_t code, const ByteWriter& payload) const {
    // The packet layer refuses a payload longer than its length byte can
    // express (kErrPayloadTooLong); nothing is ever cut.
    return gimp_.SendCommand(code, payload.Bytes().data(), payload.Size());
}

ResultCode CommandPatterns::ReceiveBody(std::vector<uint8_t>& body) const {
    Packet packet;
    ResultCode rc = gimp_.ReceivePacket(packet);
    if (rc != kOk) {
        return rc;
    }
    // Checked before the move, so body changes only when a data packet has arrived.
    if (packet.kind != kDataPacket) {
        return kErrUnexpectedPacket;
    }
    body = std::move(packet.body);
    return kOk;
}

ResultCode CommandPatterns::Set(uint16_t code, const ByteWriter& payload) const {
    return SendChecked(code, payload);
}

ResultCode CommandPatterns::Get(uint16_t code, const ByteWriter& payload, AnswerLength rule,
                                const AnswerUnpacker& unpack) const {
    std::vector<uint8_t> body;
    ResultCode rc = VariableGet(code, payload, body);
    if (rc != kOk) {
        return rc;
    }
    // The check comes before unpacking so that unpackers can read the fixed part without testing.
    // The reader's state is not examined afterwards, so an unpacker with variable-length parts
    // must check those itself.
    rc = rule.Check(body.size());
    if (rc != kOk) {
        return rc;
    }
    ByteReader answer(body);
    return unpack(answer);
}

ResultCode CommandPatterns::VariableGet(uint16_t code, const ByteWriter& payload,
                                        std::vector<uint8_t>& body) const {
    ResultCode rc = SendChecked(code, payload);
    if (rc != kOk) {
        return rc;
    }
    return ReceiveBody(body);
}

ResultCode CommandPatterns::Put(uint16_t code, const ByteWriter& header, const uint8_t* data,
                                size_t length) const {
    // The header must be accepted first; if it fails, no data packet is sent.
    ResultCode rc = SendChecked(code, header);
    if (rc != kOk) {
        return rc;
    }
    return gimp_.SendData(data, length);
}

ResultCode CommandPatterns::Put(uint16_t code, const ByteWriter& header,
                                std::vector<uint8_t>&& data) const {
    ResultCode rc = SendChecked(code, header);
    if (rc != kOk) {
        return rc;
    }
    // The vector is given up only here, so after a failed command the caller still holds its data.
    return gimp_.SendData(std::move(data));
}

}  // namespace morvane
