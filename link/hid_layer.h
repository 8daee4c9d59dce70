#pragma once
// The USB HID link: finds the vendor's loggers, opens one at a time, cuts
// packets into output reports and joins input reports back into packets.
//
// Framing, as the loggers speak it:
// - Output: the packet's bytes are cut into reports of R bytes (R = output
//   report length, ID byte included): byte 0 the report ID 0, bytes 1..R-1
//   the next R-1 packet bytes; the last report is padded with zeros.
// - Input: each report's byte 0 (the ID) is dropped; a packet starts at
//   byte 1 of a new report. A data body is read in bursts of several reports
//   that double while reads come back full and halve when they come back
//   short.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/protocol_constants.h"
#include "link/hid_platform.h"
#include "link/layer2_protocol.h"

namespace morvane {

class IWireTrace;

// Longest wait for input reports in one read.
constexpr uint32_t kReceiveTimeoutMs = 1000;
// Longest wait for the link mutex.
constexpr uint32_t kLinkMutexTimeoutMs = 10000;
// Size of each receive buffer; a burst never exceeds it.
constexpr size_t kReceiveBufferSize = 32500;
// Input reports the link asks the driver to queue; bounds the burst factor.
constexpr uint32_t kInputBufferCount = 512;
// Longest single wait of a read: a stop request is seen within this.
constexpr uint32_t kReadSliceMs = 20;
// Burst factor at the start of a data body.
constexpr uint32_t kInitialBurst = 8;
// A data body announced longer than this is refused (kErrBodyTooLong).
constexpr uint32_t kMaxBodyLength = 16u * 1024 * 1024;

struct HidDeviceEntry {
    std::string device_path;
    HidDeviceCaps caps;
};

class CHidLayer : public CLayer2Protocol {
public:
    // The platform and clock must outlive the link.
    explicit CHidLayer(IHidPlatform& platform, IClock& clock = SystemClock::Instance());
    ~CHidLayer() override;

    CHidLayer(const CHidLayer&) = delete;
    CHidLayer& operator=(const CHidLayer&) = delete;

    ResultCode Open(const DeviceRecord& record) override;
    ResultCode OpenDefault() override;
    ResultCode Close() override;
    ResultCode Connect() override;
    ResultCode Disconnect() override;
    ResultCode Reserved1() override;
    ResultCode Reserved2() override;
    ResultCode WritePacket(const Packet& packet) override;
    ResultCode ReadPacket(Packet& packet) override;
    ResultCode EnumerateDevices(std::vector<DeviceRecord>& records) override;
    virtual bool IsOpen() const;
    virtual bool Reserved3() const { return false; }

    void SetVendorFilter(uint32_t vendor) { vendor_filter_ = vendor; }
    uint32_t VendorFilter() const { return vendor_filter_; }
    void SetReceiveTimeout(uint32_t ms) { receive_timeout_ms_ = ms; }
    uint32_t ReceiveTimeout() const { return receive_timeout_ms_; }

    // Every packet written or read is reported to the trace (none by
    // default); the trace must outlive the link or be reset to nullptr.
    void SetWireTrace(IWireTrace* trace) { trace_ = trace; }
    void SetClock(IClock& clock) { clock_ = &clock; }
    // Told after each report of a data packet is written: bytes of the
    // packet's stream written so far and in all (none by default).
    using SendProgress = std::function<void(size_t sent, size_t total)>;
    void SetSendProgress(SendProgress progress) { send_progress_ = std::move(progress); }
    // Counts every report written and read (none by default): how far an
    // attempt has come, whatever its transfers are.
    void SetReportCounter(std::atomic<uint64_t>* counter) { report_counter_ = counter; }
    // Takes the device table of another link's enumeration, so that a second
    // link opens the same logger by the same index (and traces it as that slot).
    void SetDeviceTable(std::vector<HidDeviceEntry> table);

    // The device table of the last enumeration (index = DeviceRecord byte 0).
    const std::vector<HidDeviceEntry>& DeviceTable() const { return table_; }
    // Burst factor after the last read; for tests and the benchmark.
    uint32_t BurstFactor() const { return burst_; }

private:
    ResultCode ReadRaw(size_t request, uint8_t* dest, size_t& stripped);
    ResultCode ReadReportsStoppable(size_t request, size_t& received);
    ResultCode ReadPacketLocked(Packet& packet);
    void Trace(bool from_host, const Packet& packet);
    void TraceUnknown(const uint8_t* bytes, size_t size);

    IHidPlatform& platform_;
    IClock* clock_;
    IWireTrace* trace_ = nullptr;
    SendProgress send_progress_;
    std::atomic<uint64_t>* report_counter_ = nullptr;
    uint32_t vendor_filter_ = kLoggerVendorId;
    uint32_t receive_timeout_ms_ = kReceiveTimeoutMs;
    std::timed_mutex mutex_;
    // The device table: rebuilt by every enumeration, read by Open. Kept by
    // the link object: the watch thread's link enumerates, and each worker's
    // link gets a copy of that table for the one logger it opens.
    std::vector<HidDeviceEntry> table_;
    std::unique_ptr<IHidDevice> device_;
    HidDeviceCaps caps_;
    int open_index_ = -1;
    std::vector<uint8_t> raw_;       // input reports as read, IDs included
    std::vector<uint8_t> assembly_;  // report contents with IDs removed
    std::vector<uint8_t> report_;    // one output report
    uint32_t burst_ = 1;
    uint32_t max_burst_ = kInputBufferCount / 2;  // the opened device's queue depth bounds it
};

}  // namespace morvane
