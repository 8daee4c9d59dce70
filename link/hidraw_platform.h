#pragma once
// The HID platform on Linux: hidraw nodes found through sysfs.
// - Listing: /sys/class/hidraw/hidrawN, in the order of N.
// - Query: device/uevent gives HID_ID=bus:vendor:product, and
//   device/report_descriptor the report lengths; neither needs access to
//   the device node, so other vendors' devices are never opened.
// - Open: /dev/hidrawN read-write with O_NOCTTY; HIDIOCGRAWINFO checks that
//   the node still belongs to the expected vendor.
// - Reads: poll() with the time-out, then one read() per report. For a
//   device without numbered reports hidraw delivers the data without the ID
//   byte; the 0 is put back in front.
// - Writes: one write() per report, report-ID byte first.
// - Flush: reads every queued report without waiting.
// - Port path: the sysfs path the node's device links to (it runs through
//   the USB controller, hub and port numbers).
// The roots are settable so tests can point them elsewhere.
#include <string>

#include "link/hid_platform.h"

namespace morvane {

// Input reports the kernel queues per hidraw reader; there is no call to enlarge it.
inline constexpr uint32_t kHidrawQueueDepth = 64;

class HidrawPlatform final : public IHidPlatform {
public:
    explicit HidrawPlatform(std::string sys_root = "/sys", std::string dev_root = "/dev")
        : sys_root_(std::move(sys_root)), dev_root_(std::move(dev_root)) {}

    // Paths are "/dev/hidrawN".
    ResultCode ListDevices(std::vector<std::string>& paths) override;
    ResultCode QueryDevice(const std::string& path, HidDeviceCaps& caps) override;
    ResultCode OpenDevice(const std::string& path, uint16_t expected_vendor,
                          std::unique_ptr<IHidDevice>& device) override;
    std::string PortPath(const std::string& path) override;

private:
    std::string SysDir(const std::string& path) const;
    std::string sys_root_;
    std::string dev_root_;
};

}  // namespace morvane
