#pragma once
// The unit in which loggers are listed (DeviceRecord) and the packet that
// crosses the link (Packet).
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace morvane {

constexpr size_t kAddressSize = 9;

// Names one logger found on USB, valid until the next enumeration.
// @0 length 9 Address: for the USB link byte 0 is the device-table index,
//                      bytes 1-8 are zero
// @9 length 1 Reserved: always 0
struct DeviceRecord {
    std::array<uint8_t, kAddressSize> address{};
    uint8_t reserved = 0;

    static DeviceRecord ForIndex(uint8_t index) {
        DeviceRecord r;
        r.address[0] = index;
        return r;
    }
    bool operator==(const DeviceRecord&) const = default;
};

enum PacketKind : uint8_t {
    kCommandPacket = 0x00,
    kAckPacket = 0x40,
    kDataPacket = 0x80,
};

// Acknowledge statuses; any other value is an error status of the logger.
constexpr uint8_t kAckDone = 0x00;
constexpr uint8_t kAckBusy = 0x80;

// Wire layouts (little-endian; a packet starts at byte 1 of a new report):
// command     @0 kind 0x00, @1 station, @2 address (9), @11 code (2),
//             @13 payload length (1), @14 payload
// acknowledge @0 kind 0x40, @1 station, @2 address (9), @11 status (1)
// data        @0 kind 0x80, @1 station, @2 address (9), @11 body length (4),
//             @15 body
constexpr size_t kCommandHeaderSize = 14;
constexpr size_t kAckHeaderSize = 12;
constexpr size_t kDataHeaderSize = 15;
constexpr size_t kMaxCommandPayload = 255;

// The in-memory packet. `body` holds the command payload (kind 0x00) or the
// data body (kind 0x80); the packet owns it, so a received body belongs to
// whoever holds the packet. A received packet of a kind the link does not
// know keeps that kind byte and nothing else, so every caller that checks
// the kind sees an unexpected packet.
struct Packet {
    uint8_t kind = kCommandPacket;
    uint8_t station = 0;
    std::array<uint8_t, kAddressSize> address{};
    uint16_t code = 0;   // command packets
    uint8_t status = 0;  // acknowledge packets
    std::vector<uint8_t> body;

    static Packet Command(uint16_t code, std::vector<uint8_t> payload = {}) {
        Packet p;
        p.kind = kCommandPacket;
        p.code = code;
        p.body = std::move(payload);
        return p;
    }
    static Packet Ack(uint8_t status) {
        Packet p;
        p.kind = kAckPacket;
        p.status = status;
        return p;
    }
    static Packet Data(std::vector<uint8_t> body) {
        Packet p;
        p.kind = kDataPacket;
        p.body = std::move(body);
        return p;
    }
};

// The packet as it goes on the wire, up to a data packet's body: the whole
// command or acknowledge, the 15-byte header of a data packet (its body
// follows on the wire as it is, so the link sends it without a copy). A
// command payload longer than 255 bytes or a kind other than the three yields
// an empty vector (nothing to send).
std::vector<uint8_t> SerializePacketHead(const Packet& packet);

// The header fields of a packet as it arrives on the wire. ParsePacketHeader
// reads them from the first `size` bytes; false for an unknown kind or when
// `size` does not cover the kind's header (12, 14 or 15 bytes). Used by the
// link and by the simulated logger alike.
struct PacketHeader {
    uint8_t kind = 0;
    uint8_t station = 0;
    std::array<uint8_t, kAddressSize> address{};
    uint16_t code = 0;
    uint8_t status = 0;
    uint32_t length = 0;  // command payload length or data body length
};
size_t PacketHeaderSize(uint8_t kind);
bool ParsePacketHeader(const uint8_t* bytes, size_t size, PacketHeader& header);

}  // namespace morvane
