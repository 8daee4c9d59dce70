#pragma once
// The operations the USB link needs from the operating system's HID stack.
// The framing above (CHidLayer) uses nothing else, so it runs unchanged over
// Linux hidraw (hidraw_platform.h) and over the simulated loggers
// (sim/simulated_hid_platform.h).
//
// Reports are always handled with their report-ID byte first: a platform
// whose devices deliver input without the ID (hidraw for devices without
// numbered reports) adds a 0 byte, so every report is exactly the length the
// device's capabilities give.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/result_codes.h"

namespace morvane {

struct HidDeviceCaps {
    uint16_t vendor_id = 0;
    uint16_t product_id = 0;
    // Longest input and output report, report-ID byte included; 0 when the
    // device has no such report.
    uint32_t input_report_length = 0;
    uint32_t output_report_length = 0;
};

// One opened HID device. Destroying it closes it.
class IHidDevice {
public:
    virtual ~IHidDevice() = default;
    // Writes exactly one output report (byte 0 the report ID); returns 0 or
    // an error number.
    virtual ResultCode WriteReport(const uint8_t* report, size_t length) = 0;
    // Reads whole input reports of `report_length` bytes each into `buffer`,
    // at most `max_bytes` (a multiple of report_length): waits at most
    // `timeout_ms` for the first report, then takes those already queued
    // without waiting. `received` is the byte count. Returns 0 when at least
    // one report arrived, else an error number (ETIMEDOUT on time-out).
    virtual ResultCode ReadReports(uint8_t* buffer, size_t max_bytes, size_t report_length,
                                   uint32_t timeout_ms, size_t& received) = 0;
    // Discards every input report queued so far.
    virtual void FlushInput() = 0;
    // Asks the driver to queue this many input reports; a hint only.
    virtual void SetInputBuffers(uint32_t count) = 0;
    // Input reports the platform queues for this reader before it drops new
    // ones (hidraw: 64, fixed); 0 when the platform does not say. A read never
    // asks for more, or reports would be lost while it waits.
    virtual uint32_t InputQueueDepth() const { return 0; }
};

class IHidPlatform {
public:
    virtual ~IHidPlatform() = default;
    // Paths of all present HID devices, in the system's order.
    virtual ResultCode ListDevices(std::vector<std::string>& paths) = 0;
    // Vendor, product and report lengths of a listed device, without opening
    // it for reading or writing.
    virtual ResultCode QueryDevice(const std::string& path, HidDeviceCaps& caps) = 0;
    // Opens a listed device for reading and writing. `expected_vendor` is
    // checked again on the opened device where the platform can (a path may
    // be reused by another device after an unplug): kErrDeviceChanged.
    virtual ResultCode OpenDevice(const std::string& path, uint16_t expected_vendor,
                                  std::unique_ptr<IHidDevice>& device) = 0;
    // Where a listed device is plugged in physically (the USB port path, as
    // in "1-1.2"), so that new loggers get their lines in port order; empty
    // when the platform cannot say.
    virtual std::string PortPath(const std::string& path) {
        (void)path;
        return {};
    }
};

// Port paths in physical order: runs of digits compare as numbers, so that
// "1-1.10" comes after "1-1.9".
bool PortPathBefore(const std::string& a, const std::string& b);

}  // namespace morvane
