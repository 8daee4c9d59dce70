#pragma once
// What a simulated logger does with a complete packet from the host. The
// framing (reports, acknowledges, busy, faults) is SimulatedLogger's; the
// meaning of each command is the handler's.
#include <cstdint>
#include <optional>
#include <vector>

#include "link/packet.h"

namespace morvane {

struct SimAnswer {
    // Acknowledge status sent when the command is done: kAckDone or an
    // error status.
    uint8_t status = kAckDone;
    // The command keeps the logger busy this long first: busy (0x80)
    // acknowledges go out every SimLoggerConfig::busy_interval_ms until then.
    uint32_t busy_ms = 0;
    // A reading command's answer: a data packet sent after a done
    // acknowledge.
    std::optional<std::vector<uint8_t>> data;

    static SimAnswer Done() { return {}; }
    static SimAnswer Status(uint8_t status) {
        SimAnswer a;
        a.status = status;
        return a;
    }
    static SimAnswer WithData(std::vector<uint8_t> body) {
        SimAnswer a;
        a.data = std::move(body);
        return a;
    }
};

class ISimCommandHandler {
public:
    virtual ~ISimCommandHandler() = default;
    // A complete command packet arrived.
    virtual SimAnswer OnCommand(uint16_t code, const std::vector<uint8_t>& payload) = 0;
    // A complete data packet arrived (the body announced by the previous
    // command). The logger sends nothing back for it.
    virtual void OnData(const std::vector<uint8_t>& body) = 0;
};

}  // namespace morvane
