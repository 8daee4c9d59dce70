#pragma once
// The link interface the packet layer talks to. The USB HID link (CHidLayer)
// is the only implementation; tests may add their own.
#include <cstdint>
#include <functional>
#include <stop_token>
#include <vector>

#include "link/packet.h"
#include "link/result_codes.h"

namespace morvane {

class CGimp;

// Called while a data body arrives: (bytes received so far, total bytes);
// returns true to go on, false to cancel the receive.
using ProgressCallback = std::function<bool(uint32_t received, uint32_t total)>;

class CLayer2Protocol {
public:
    virtual ~CLayer2Protocol() = default;

    // Opens the logger the record names (for USB: byte 0 of Address is the
    // device-table index of the last enumeration).
    virtual ResultCode Open(const DeviceRecord& record) = 0;
    virtual ResultCode OpenDefault() = 0;
    virtual ResultCode Close() = 0;
    // Fails with kErrNoLink unless a packet layer owns the link.
    virtual ResultCode Connect() = 0;
    virtual ResultCode Disconnect() = 0;
    virtual ResultCode Reserved1() = 0;
    virtual ResultCode Reserved2() = 0;
    // Sends one packet (command or data); input queued before is discarded
    // first, so a later read sees only answers to this packet.
    virtual ResultCode WritePacket(const Packet& packet) = 0;
    // Receives one packet from the opened logger.
    virtual ResultCode ReadPacket(Packet& packet) = 0;
    // Appends one record per logger found; the list is not cleared.
    virtual ResultCode EnumerateDevices(std::vector<DeviceRecord>& records) = 0;

    // The packet layer bound to this link; plain pointer, not owned.
    void SetOwner(CGimp* owner) { owner_ = owner; }
    CGimp* Owner() const { return owner_; }

    // The callback to call while a data body arrives (none by default).
    void SetProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }

    // The program's stop request: once it is set, the link and the packet layer
    // above it send nothing more, end every wait at once and answer
    // kErrCancelled (none by default).
    void SetStopToken(std::stop_token token) { stop_ = std::move(token); }
    bool StopRequested() const { return stop_.stop_requested(); }

protected:
    CGimp* owner_ = nullptr;
    ProgressCallback progress_;
    std::stop_token stop_;
};

}  // namespace morvane
