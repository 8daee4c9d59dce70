#pragma once
// The smallest logger command set, enough to exercise the link: it tells its
// type and device information, keeps what is written to it, and answers
// anything else done.
//   0x0C84 GetDeviceType  -> 2-byte type (16-bit)
//   0x0C89 GetDeviceInfo  -> 30 bytes, starting with the 32-bit serial
//   kSimEchoCommand       -> data packet with the command's payload
//   kSimReadStoreCommand  -> data packet with the last data body received
//   kSimReadSizedCommand  -> payload @0 u32 n: data packet of n bytes
//                            (byte i = i & 0xFF)
//   any other code        -> done; its payload is kept
// Data packets from the host are kept as the store.
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/protocol_constants.h"
#include "sim/sim_command_handler.h"

namespace morvane {

constexpr uint16_t kSimEchoCommand = 0x7E01;
constexpr uint16_t kSimReadStoreCommand = 0x7E02;
constexpr uint16_t kSimReadSizedCommand = 0x7E03;

class BasicLoggerHandler final : public ISimCommandHandler {
public:
    explicit BasicLoggerHandler(uint16_t type = kLoggerTypeKlv20, uint32_t serial = 1000001)
        : type_(type), serial_(serial) {}

    SimAnswer OnCommand(uint16_t code, const std::vector<uint8_t>& payload) override;
    void OnData(const std::vector<uint8_t>& body) override;

    std::vector<uint8_t> Store() const;
    std::vector<uint8_t> LastPayload() const;

private:
    mutable std::mutex mutex_;
    uint16_t type_;
    uint32_t serial_;
    std::vector<uint8_t> store_;
    std::vector<uint8_t> last_payload_;
};

}  // namespace morvane
