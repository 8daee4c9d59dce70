#include "sim/simulated_hid_platform.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace morvane {

namespace {

constexpr char kPathPrefix[] = "sim:hidraw";
// Output reports in flight at most, the one on the wire included: a write
// returns once fewer are ahead of it, as with transfers queued at the host
// controller. So a late wake-up of the writing thread (under load, sleeps
// overshoot by more than a frame now and then) is hidden behind the
// reports already queued instead of adding up.
constexpr uint64_t kOutputQueueDepth = 4;

// Waits for the wire until `until_us`. On a real link the reader is woken
// by the transfer's completion, an event; here a timer stands in for it,
// and a timer's slack (50 us by default) would be added to every report a
// host waits for. So the wait runs with the least slack the kernel allows,
// and the thread's own slack is restored afterwards.
void WaitForWire(IClock& clock, uint64_t until_us) {
    const uint64_t now = clock.NowUs();
    if (until_us <= now) {
        return;
    }
    const int previous = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    const bool lowered = previous > 1 && prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0) == 0;
    clock.SleepUs(until_us - now);
    if (lowered) {
        prctl(PR_SET_TIMERSLACK, previous, 0, 0, 0);
    }
}

}  // namespace

// One plugged device: its logger (none for a device of another kind), the
// reports on their way to the host, the host's queue of reports that have
// arrived, and the two wire directions.
struct SimPort {
    int number = 0;
    std::string path;
    std::string port_path;
    std::shared_ptr<SimulatedLogger> logger;
    HidDeviceCaps caps;
    bool query_fails = false;
    uint32_t queue_depth = 0;  // reports the host queues for its reader; 0: no bound

    std::mutex mutex;
    bool unplugged = false;
    struct Queued {
        uint64_t available_us;
        std::vector<uint8_t> bytes;
    };
    std::deque<Queued> wire;                // on the way, in order of arrival
    std::deque<std::vector<uint8_t>> held;  // arrived, waiting for the reader
    uint64_t dropped = 0;
    uint64_t out_free_us = 0;
    uint64_t in_free_us = 0;
    int64_t crossed = 0;

    uint32_t LatencyUs() const { return logger ? logger->Config().report_latency_us : 0; }
    // Counts one report across the wire; true when that was the last one
    // before the configured unplug.
    void CountCrossed() {
        ++crossed;
        int64_t limit = logger ? logger->Config().unplug_after_reports : -1;
        if (limit >= 0 && crossed >= limit) {
            unplugged = true;
        }
    }
    // Moves the reports that have arrived by `now` into the host's queue. As
    // hidraw does, a report that finds the queue full is dropped: the logger
    // sends at the wire's pace whether anyone reads or not. A wire without
    // time (latency 0) would deliver a whole answer in one instant, which no
    // USB link does; it stands for an untimed link and hands every report
    // over as the host reads, so nothing overflows there.
    void Arrive(uint64_t now) {
        const bool bounded = queue_depth > 0 && LatencyUs() > 0;
        while (!wire.empty() && wire.front().available_us <= now) {
            if (bounded && held.size() >= queue_depth) {
                ++dropped;
                CountCrossed();
            } else {
                held.push_back(std::move(wire.front().bytes));
            }
            wire.pop_front();
        }
    }
};

namespace {

// A logger cut off by `unplug_after_reports` is gone from the bus as an
// unplugged one is: the kernel removes its node, so it is neither listed nor
// opened again. Called with the platform's lock held (platform, then port).
bool Present(SimPort& port) {
    std::lock_guard<std::mutex> lock(port.mutex);
    return !port.unplugged;
}

class SimHidDevice final : public IHidDevice {
public:
    SimHidDevice(std::shared_ptr<SimPort> port, IClock& clock)
        : port_(std::move(port)), clock_(clock) {}

    ResultCode WriteReport(const uint8_t* report, size_t length) override {
        uint64_t done_us;
        {
            std::lock_guard<std::mutex> lock(port_->mutex);
            if (port_->unplugged) {
                return EIO;
            }
            const uint64_t now = clock_.NowUs();
            const uint64_t latency = port_->LatencyUs();
            const uint64_t start = std::max(now, port_->out_free_us);
            port_->out_free_us = start + latency;
            // The logger has the report when it has crossed; the write
            // returns when it is next in line.
            const uint64_t crossed_us = port_->out_free_us;
            done_us = crossed_us - std::min(crossed_us, latency * (kOutputQueueDepth - 1));
            port_->CountCrossed();
            if (port_->logger) {
                std::vector<SimInputReport> answers;
                port_->logger->OnOutputReport(report, length, answers);
                for (auto& a : answers) {
                    uint64_t begin = std::max(crossed_us + a.ready_after_us, port_->in_free_us);
                    port_->in_free_us = begin + latency;
                    port_->wire.push_back({port_->in_free_us, std::move(a.bytes)});
                }
            }
        }
        WaitForWire(clock_, done_us);
        return kOk;
    }

    ResultCode ReadReports(uint8_t* buffer, size_t max_bytes, size_t report_length,
                           uint32_t timeout_ms, size_t& received) override {
        received = 0;
        if (report_length == 0 || max_bytes < report_length) {
            return EINVAL;
        }
        const uint64_t deadline = clock_.NowUs() + static_cast<uint64_t>(timeout_ms) * 1000;
        uint64_t wake;
        {
            std::lock_guard<std::mutex> lock(port_->mutex);
            if (port_->unplugged) {
                return ENODEV;
            }
            port_->Arrive(clock_.NowUs());
            if (!port_->held.empty()) {
                wake = 0;
            } else {
                wake = port_->wire.empty() ? deadline
                                           : std::min(deadline, port_->wire.front().available_us);
            }
        }
        WaitForWire(clock_, wake);
        std::lock_guard<std::mutex> lock(port_->mutex);
        port_->Arrive(clock_.NowUs());
        // Only what has arrived: the next report is not waited for.
        while (received + report_length <= max_bytes && !port_->unplugged && !port_->held.empty()) {
            const std::vector<uint8_t>& r = port_->held.front();
            size_t n = std::min(r.size(), report_length);
            std::memcpy(buffer + received, r.data(), n);
            std::memset(buffer + received + n, 0, report_length - n);
            received += report_length;
            port_->held.pop_front();
            port_->CountCrossed();
        }
        if (received > 0) {
            return kOk;
        }
        return port_->unplugged ? ENODEV : ETIMEDOUT;
    }

    void FlushInput() override {
        std::lock_guard<std::mutex> lock(port_->mutex);
        // Only what has reached the host; the logger still holds the rest.
        port_->Arrive(clock_.NowUs());
        port_->held.clear();
    }

    void SetInputBuffers(uint32_t) override {}  // the queue is fixed, as hidraw's
    uint32_t InputQueueDepth() const override { return port_->queue_depth; }

private:
    std::shared_ptr<SimPort> port_;
    IClock& clock_;
};

}  // namespace

SimulatedHidPlatform::SimulatedHidPlatform(IClock& clock, uint32_t input_queue_depth)
    : clock_(clock), input_queue_depth_(input_queue_depth) {}

SimulatedHidPlatform::~SimulatedHidPlatform() {
    UnplugAll();
}

std::string SimulatedHidPlatform::PlugPort(std::shared_ptr<SimPort> port) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    while (ports_.count(n) != 0) {
        ++n;
    }
    port->number = n;
    port->path = kPathPrefix + std::to_string(n);
    port->port_path = "sim-" + std::to_string(++plugged_);
    port->queue_depth = input_queue_depth_;
    std::string path = port->path;
    ports_[n] = std::move(port);
    return path;
}

std::string SimulatedHidPlatform::Plug(std::shared_ptr<SimulatedLogger> logger, uint16_t vendor,
                                       uint16_t product) {
    auto port = std::make_shared<SimPort>();
    logger->Attach();  // a logger plugged in again has lost any packet cut off by the unplug
    SimLoggerConfig config = logger->Config();
    port->caps =
        HidDeviceCaps{vendor, product, config.input_report_length, config.output_report_length};
    port->logger = std::move(logger);
    return PlugPort(std::move(port));
}

std::string SimulatedHidPlatform::PlugOther(uint16_t vendor, uint16_t product,
                                            uint32_t input_report_length,
                                            uint32_t output_report_length) {
    auto port = std::make_shared<SimPort>();
    port->caps = HidDeviceCaps{vendor, product, input_report_length, output_report_length};
    return PlugPort(std::move(port));
}

bool SimulatedHidPlatform::Unplug(const std::string& path) {
    std::shared_ptr<SimPort> port;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        port = FindLocked(path);
        if (port) {
            ports_.erase(port->number);
        }
    }
    if (!port) {
        return false;
    }
    std::lock_guard<std::mutex> lock(port->mutex);
    port->unplugged = true;
    port->wire.clear();
    port->held.clear();
    return true;
}

void SimulatedHidPlatform::UnplugAll() {
    for (const std::string& path : Paths()) {
        Unplug(path);
    }
}

std::vector<std::string> SimulatedHidPlatform::Paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> paths;
    for (const auto& [n, port] : ports_) {
        paths.push_back(port->path);
    }
    return paths;
}

std::shared_ptr<SimPort> SimulatedHidPlatform::FindLocked(const std::string& path) const {
    for (const auto& [n, port] : ports_) {
        if (port->path == path) {
            return port;
        }
    }
    return nullptr;
}

std::shared_ptr<SimulatedLogger> SimulatedHidPlatform::LoggerAt(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<SimPort> port = FindLocked(path);
    return port ? port->logger : nullptr;
}

void SimulatedHidPlatform::SetQueryFails(const std::string& path, bool fails) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::shared_ptr<SimPort> port = FindLocked(path)) {
        port->query_fails = fails;
    }
}

uint64_t SimulatedHidPlatform::DroppedReports(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<SimPort> port = FindLocked(path);
    if (!port) {
        return 0;
    }
    std::lock_guard<std::mutex> port_lock(port->mutex);
    return port->dropped;
}

uint64_t SimulatedHidPlatform::OutputDoneAtUs(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<SimPort> port = FindLocked(path);
    if (!port) {
        return 0;
    }
    std::lock_guard<std::mutex> port_lock(port->mutex);
    return port->out_free_us;
}

ResultCode SimulatedHidPlatform::ListDevices(std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths.clear();
    for (const auto& [n, port] : ports_) {
        if (Present(*port)) {
            paths.push_back(port->path);
        }
    }
    return kOk;
}

std::string SimulatedHidPlatform::PortPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<SimPort> port = FindLocked(path);
    return port ? port->port_path : std::string();
}

ResultCode SimulatedHidPlatform::QueryDevice(const std::string& path, HidDeviceCaps& caps) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<SimPort> port = FindLocked(path);
    if (!port || !Present(*port)) {
        return ENOENT;
    }
    if (port->query_fails) {
        return EACCES;
    }
    caps = port->caps;
    return kOk;
}

ResultCode SimulatedHidPlatform::OpenDevice(const std::string& path, uint16_t expected_vendor,
                                            std::unique_ptr<IHidDevice>& device) {
    device.reset();
    std::lock_guard<std::mutex> lock(mutex_);
    std::shared_ptr<SimPort> port = FindLocked(path);
    if (!port || !Present(*port)) {
        return ENOENT;
    }
    if (port->caps.vendor_id != expected_vendor) {
        return kErrDeviceChanged;
    }
    device = std::make_unique<SimHidDevice>(port, clock_);
    return kOk;
}

}  // namespace morvane
