/*
 * Turns packets into wire bytes and reads header fields back out of received bytes. Writing and
 * parsing use the same field order, so a layout change has to be made in both functions and in the
 * header size constants. Parsing first asks for the size by kind, where 0 stands for an unknown
 * kind.
 */
#include "link/packet.h"

#include "base/byte_io.h"

namespace morvane {

size_t PacketHeaderSize(uint8_t kind) {
    switch (kind) {
        case kCommandPacket:
            return kCommandHeaderSize;
        case kAckPacket:
            return kAckHeaderSize;
        case kDataPacket:
            return kDataHeaderSize;
        default:
            return 0;
    }
}

std::vector<uint8_t> SerializePacketHead(const Packet& packet) {
    ByteWriter w(kCommandHeaderSize + kMaxCommandPayload);
    switch (packet.kind) {
        case kCommandPacket:
            // The length field below is one byte: without this check 256 bytes would be announced
            // as 0.
            if (packet.body.size() > kMaxCommandPayload) {
                return {};
            }
            // @0 kind, @1 station, @2 address (9), @11 code (2), @13 length (1), @14 payload
            w.U8(kCommandPacket).U8(packet.station).Bytes(packet.address.data(), kAddressSize);
            w.U16(packet.code).U8(static_cast<uint8_t>(packet.body.size())).Bytes(packet.body);
            break;
        case kAckPacket:
            // @0 kind, @1 station, @2 address (9), @11 status (1)
            w.U8(kAckPacket).U8(packet.station).Bytes(packet.address.data(), kAddressSize);
            w.U8(packet.status);
            break;
        case kDataPacket:
            // @0 kind, @1 station, @2 address (9), @11 length (4), @15 body
            w.U8(kDataPacket).U8(packet.station).Bytes(packet.address.data(), kAddressSize);
            w.U32(static_cast<uint32_t>(packet.body.size()));
            break;
        default:
            return {};
    }
    return w.Take();
}

bool ParsePacketHeader(const uint8_t* bytes, size_t size, PacketHeader& header) {
    // A reused header keeps no fields of an earlier packet, even when parsing fails.
    header = PacketHeader{};
    if (size == 0) {
        return false;
    }
    // Stored before the size checks, so the kind byte can still be read after a false return for
    // an unknown kind.
    header.kind = bytes[0];
    size_t need = PacketHeaderSize(header.kind);
    if (need == 0 || size < need) {
        return false;
    }
    ByteReader r(bytes, size);
    // Steps over the kind, already taken from bytes[0].
    r.U8();
    header.station = r.U8();
    for (auto& b : header.address) {
        b = r.U8();
    }
    switch (header.kind) {
        case kCommandPacket:
            header.code = r.U16();
            header.length = r.U8();
            break;
        case kAckPacket:
            header.status = r.U8();
            break;
        // Can only be a data packet: unknown kinds have left above with need 0.
        default:
            header.length = r.U32();
            break;
    }
    return r.Ok();
}

}  // namespace morvane
