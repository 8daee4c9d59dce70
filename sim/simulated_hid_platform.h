#pragma once
// A HID platform of simulated devices that can be plugged in and out while
// the program runs. Devices get paths "sim:hidrawN" with the lowest free N,
// as the kernel numbers hidraw nodes, and are listed in that order.
//
// Timing: each device has a wire per direction on which one report crosses
// at a time, taking SimLoggerConfig::report_latency_us. An input report
// reaches the host's queue when the logger has it ready and the wire is
// free; a write returns once at most three reports are ahead of it on the
// way out (as a host controller queues transfers). Waiting
// goes through the platform's clock, so a VirtualClock makes time-outs and
// busy periods instant.
//
// The host queues input reports for its reader as hidraw does: at most
// `input_queue_depth` of them (hidraw's 64 unless told otherwise). The logger
// sends at the wire's pace whether anyone reads or not, so a report that
// arrives while the queue is full is dropped, and the device reports that
// depth as its InputQueueDepth.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/protocol_constants.h"
#include "link/hid_platform.h"
#include "link/hidraw_platform.h"
#include "sim/simulated_logger.h"

namespace morvane {

struct SimPort;

class SimulatedHidPlatform final : public IHidPlatform {
public:
    // The clock must outlive the platform. `input_queue_depth` 0: the host's
    // queue has no bound.
    explicit SimulatedHidPlatform(IClock& clock = SystemClock::Instance(),
                                  uint32_t input_queue_depth = kHidrawQueueDepth);
    ~SimulatedHidPlatform() override;

    // Plugs a logger in; returns its path.
    std::string Plug(std::shared_ptr<SimulatedLogger> logger, uint16_t vendor = kLoggerVendorId,
                     uint16_t product = 0x0001);
    // Plugs in a HID device that is not a logger (it never answers).
    std::string PlugOther(uint16_t vendor, uint16_t product, uint32_t input_report_length = 9,
                          uint32_t output_report_length = 2);
    // Unplugs a device: open handles fail from now on. False if not plugged.
    bool Unplug(const std::string& path);
    void UnplugAll();
    std::vector<std::string> Paths() const;
    // The logger plugged at `path` (nullptr if none).
    std::shared_ptr<SimulatedLogger> LoggerAt(const std::string& path) const;
    // QueryDevice of this path fails from now on (a device the system
    // will not open for query).
    void SetQueryFails(const std::string& path, bool fails);
    // Input reports of the device at `path` that arrived while the host's
    // queue was full, and so were lost.
    uint64_t DroppedReports(const std::string& path) const;
    // The clock time (microseconds) at which the last output report written
    // to `path` has crossed the wire; 0 if none.
    uint64_t OutputDoneAtUs(const std::string& path) const;

    ResultCode ListDevices(std::vector<std::string>& paths) override;
    ResultCode QueryDevice(const std::string& path, HidDeviceCaps& caps) override;
    ResultCode OpenDevice(const std::string& path, uint16_t expected_vendor,
                          std::unique_ptr<IHidDevice>& device) override;
    // "sim-1", "sim-2", ...: in the order the devices were plugged in (a
    // plan's loggers in plan order).
    std::string PortPath(const std::string& path) override;

    IClock& Clock() const { return clock_; }

private:
    std::string PlugPort(std::shared_ptr<SimPort> port);
    // The port at `path`, or nullptr; called with `mutex_` held.
    std::shared_ptr<SimPort> FindLocked(const std::string& path) const;

    IClock& clock_;
    const uint32_t input_queue_depth_;
    mutable std::mutex mutex_;
    int plugged_ = 0;                                // devices plugged in so far
    std::map<int, std::shared_ptr<SimPort>> ports_;  // by hidraw number
};

}  // namespace morvane
