#pragma once
// The packet layer: a request/answer channel to one logger over a link.
// It keeps the connection state, stamps every outgoing packet with the
// station byte and the logger's address, runs command transactions (command
// packet, then the logger's acknowledge) and moves data packets.
//
// States: detached -> (AttachLink) idle -> (Connect) connected ->
// (Open succeeds) open -> (Close) connected; Disconnect from connected or
// open goes back to idle (closing first); Connect while connected
// reconnects.
#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "link/layer2_protocol.h"
#include "link/packet.h"
#include "link/result_codes.h"

namespace morvane {

constexpr uint8_t kDefaultStation = 3;
constexpr uint32_t kTransactionTimeoutMs = 1000;
// Pause after a failed read while waiting for an acknowledge.
constexpr uint32_t kAckRetryPauseMs = 50;

class CGimp {
public:
    explicit CGimp(IClock& clock = SystemClock::Instance()) : clock_(&clock) {}
    ~CGimp();
    CGimp(const CGimp&) = delete;
    CGimp& operator=(const CGimp&) = delete;

    // Stores the link (not owned) and makes this packet layer its owner.
    ResultCode AttachLink(CLayer2Protocol* link);
    CLayer2Protocol* Link() const { return link_; }

    ResultCode Connect();
    ResultCode Disconnect();
    // Stores the record's 9 address bytes (also when the open then fails)
    // and opens the logger on the link.
    ResultCode Open(const DeviceRecord& record);
    ResultCode Close();

    // One command transaction: sends the command packet and waits for the
    // acknowledge. Busy (0x80) acknowledges restart the transaction time-out;
    // done (0x00) returns 0; any other status ss returns 0x800200ss; a data
    // packet or an unknown kind returns kErrUnexpectedPacket. A failed read,
    // a command packet from the logger included, is tried again after 50 ms
    // until the time-out, which returns the last read's code. A payload over
    // 255 bytes is refused with kErrPayloadTooLong and nothing is sent.
    ResultCode SendCommand(uint16_t code, const uint8_t* payload, size_t length);
    ResultCode SendCommand(uint16_t code, const std::vector<uint8_t>& payload) {
        return SendCommand(code, payload.data(), payload.size());
    }
    // Sends one data packet; waits for nothing.
    ResultCode SendData(const uint8_t* body, size_t length);
    ResultCode SendData(const std::vector<uint8_t>& body) {
        return SendData(body.data(), body.size());
    }
    // The same, taking the body over: a large body is sent without a copy.
    ResultCode SendData(std::vector<uint8_t>&& body);
    // Receives one packet. A command packet from the logger gives the link's
    // kErrNotSupported; a packet of an unknown kind gives kErrUnexpectedPacket.
    ResultCode ReceivePacket(Packet& packet);

    void SetStation(uint8_t station) { station_ = station; }
    uint8_t Station() const { return station_; }
    void SetTransactionTimeout(uint32_t ms) { transaction_timeout_ms_ = ms; }
    uint32_t TransactionTimeout() const { return transaction_timeout_ms_; }
    void SetClock(IClock& clock) { clock_ = &clock; }
    IClock& Clock() const { return *clock_; }

    bool IsConnected() const { return connected_; }
    bool IsOpen() const { return open_; }
    const std::array<uint8_t, kAddressSize>& DeviceAddress() const { return address_; }

    // The code of the last command SendCommand was asked to send (also when
    // it failed before reaching the wire), so that a failure can name it;
    // none since ForgetLastCommand.
    std::optional<uint16_t> LastCommand() const { return last_command_; }
    void ForgetLastCommand() { last_command_.reset(); }

private:
    IClock* clock_;
    CLayer2Protocol* link_ = nullptr;
    uint8_t station_ = kDefaultStation;
    uint32_t transaction_timeout_ms_ = kTransactionTimeoutMs;
    bool connected_ = false;
    bool open_ = false;
    std::array<uint8_t, kAddressSize> address_{};
    std::optional<uint16_t> last_command_;
};

// Keeps the calling thread responsive while it waits, for at most `max_ms`.
// On Linux the user-interface thread runs its own GTK main loop and work
// for it goes through the UI dispatcher, so the threads that call this have
// no window messages to dispatch: it only lets `max_ms` pass (with the
// system clock), so that a caller polling a flag in a loop around it does
// not spin a processor.
void PumpMessages(uint32_t max_ms);

}  // namespace morvane
