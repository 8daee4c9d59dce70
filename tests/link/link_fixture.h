#pragma once
// A link over simulated loggers: the real CHidLayer and CGimp on a
// simulated HID platform, with a virtual clock and a record of every report
// the host wrote and every read it made.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/gimp.h"
#include "link/hid_layer.h"
#include "sim/basic_handler.h"
#include "sim/simulated_hid_platform.h"
#include "sim/virtual_clock.h"

namespace morvane::testing {

// Passes everything to the simulated platform and keeps what crossed.
class RecordingPlatform : public IHidPlatform {
public:
    explicit RecordingPlatform(IHidPlatform& inner) : inner_(inner) {}

    std::vector<std::vector<uint8_t>> written;
    std::vector<size_t> read_sizes;     // bytes returned by each read
    std::vector<size_t> read_requests;  // bytes asked for by each read
    // What the devices report as their input queue; none: what the simulated
    // device reports (the queue it models).
    std::optional<uint32_t> queue_depth;
    // Sees (and may change) the reports of each successful read before the host does.
    std::function<void(uint8_t* buffer, size_t received)> on_read;

    ResultCode ListDevices(std::vector<std::string>& paths) override {
        return inner_.ListDevices(paths);
    }
    ResultCode QueryDevice(const std::string& path, HidDeviceCaps& caps) override {
        return inner_.QueryDevice(path, caps);
    }
    ResultCode OpenDevice(const std::string& path, uint16_t vendor,
                          std::unique_ptr<IHidDevice>& device) override {
        std::unique_ptr<IHidDevice> inner;
        ResultCode rc = inner_.OpenDevice(path, vendor, inner);
        if (rc == kOk) {
            device = std::make_unique<Device>(*this, std::move(inner));
        }
        return rc;
    }

private:
    class Device final : public IHidDevice {
    public:
        Device(RecordingPlatform& owner, std::unique_ptr<IHidDevice> inner)
            : owner_(owner), inner_(std::move(inner)) {}
        ResultCode WriteReport(const uint8_t* report, size_t length) override {
            owner_.written.emplace_back(report, report + length);
            return inner_->WriteReport(report, length);
        }
        ResultCode ReadReports(uint8_t* buffer, size_t max_bytes, size_t report_length,
                               uint32_t timeout_ms, size_t& received) override {
            owner_.read_requests.push_back(max_bytes);
            ResultCode rc =
                inner_->ReadReports(buffer, max_bytes, report_length, timeout_ms, received);
            owner_.read_sizes.push_back(rc == kOk ? received : 0);
            if (rc == kOk && owner_.on_read) {
                owner_.on_read(buffer, received);
            }
            return rc;
        }
        void FlushInput() override { inner_->FlushInput(); }
        void SetInputBuffers(uint32_t count) override { inner_->SetInputBuffers(count); }
        uint32_t InputQueueDepth() const override {
            return owner_.queue_depth.value_or(inner_->InputQueueDepth());
        }

    private:
        RecordingPlatform& owner_;
        std::unique_ptr<IHidDevice> inner_;
    };
    IHidPlatform& inner_;
};

class LinkFixture : public ::testing::Test {
protected:
    // Plugs a logger with `config`, enumerates and opens it.
    void Start(SimLoggerConfig config = {}) {
        handler_ = std::make_shared<BasicLoggerHandler>(11, 4242);
        logger_ = std::make_shared<SimulatedLogger>(handler_, config);
        sim_.Plug(logger_);
        ASSERT_EQ(gimp_.AttachLink(&link_), kOk);
        std::vector<DeviceRecord> records;
        ASSERT_EQ(link_.EnumerateDevices(records), kOk);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(gimp_.Connect(), kOk);
        ASSERT_EQ(gimp_.Open(records[0]), kOk);
    }
    void SetConfig(const SimLoggerConfig& config) { logger_->SetConfig(config); }

    VirtualClock clock_{5'000'000};
    SimulatedHidPlatform sim_{clock_};
    RecordingPlatform platform_{sim_};
    CHidLayer link_{platform_, clock_};
    CGimp gimp_{clock_};
    std::shared_ptr<BasicLoggerHandler> handler_;
    std::shared_ptr<SimulatedLogger> logger_;
};

}  // namespace morvane::testing
