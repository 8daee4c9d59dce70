#pragma once
// The command set over the real CHidLayer and CGimp, talking to a simulated
// logger (LoggerModel) on a simulated HID platform with a virtual clock.
//
// Two helpers for answers a healthy logger model never gives:
// - ScriptedHandler answers chosen codes with chosen answers and passes every
//   other command to the model; it also logs every command it saw.
// - WirePlatform records the host's output reports and can turn the next
//   data packet from the logger into an acknowledge on the wire.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/further/further_commands.h"
#include "link/hid_layer.h"
#include "sim/logger_model.h"
#include "sim/simulated_hid_platform.h"
#include "sim/virtual_clock.h"
#include "tests/link/link_fixture.h"

namespace morvane::testing {

struct SeenCommand {
    uint16_t code;
    std::vector<uint8_t> payload;
};

class ScriptedHandler final : public ISimCommandHandler {
public:
    explicit ScriptedHandler(std::shared_ptr<LoggerModel> model) : model_(std::move(model)) {}

    SimAnswer OnCommand(uint16_t code, const std::vector<uint8_t>& payload) override {
        seen.push_back({code, payload});
        auto it = script.find(code);
        if (it != script.end()) {
            return it->second;
        }
        return model_->OnCommand(code, payload);
    }
    void OnData(const std::vector<uint8_t>& body) override {
        data.push_back(body);
        model_->OnData(body);
    }

    std::map<uint16_t, SimAnswer> script;
    std::vector<SeenCommand> seen;
    std::vector<std::vector<uint8_t>> data;

private:
    std::shared_ptr<LoggerModel> model_;
};

class WirePlatform final : public RecordingPlatform {
public:
    explicit WirePlatform(IHidPlatform& inner) : RecordingPlatform(inner) {
        on_read = [this](uint8_t* buffer, size_t received) {
            // A report starting a data packet: @1 kind, @12 the acknowledge status.
            if (ack_instead_of_data && received >= 13 && buffer[1] == 0x80) {
                buffer[1] = 0x40;
                buffer[12] = 0x00;
                ack_instead_of_data = false;
            }
        };
    }
    // The next data packet from the logger reaches the host as an acknowledge.
    bool ack_instead_of_data = false;
};

class CommandsFixture : public ::testing::Test {
protected:
    // Plugs a logger with this model configuration, then opens it.
    void Start(LoggerModelConfig config = {}, SimLoggerConfig wire = {}) {
        model_ = std::make_shared<LoggerModel>(config);
        handler_ = std::make_shared<ScriptedHandler>(model_);
        logger_ = std::make_shared<SimulatedLogger>(handler_, wire);
        sim_.Plug(logger_);
        ASSERT_EQ(commands_.Gimp().AttachLink(&link_), kOk);
        std::vector<DeviceRecord> records;
        ASSERT_EQ(link_.EnumerateDevices(records), kOk);
        ASSERT_EQ(records.size(), 1u);
        ASSERT_EQ(commands_.OpenDevice(records[0]), kOk);
    }

    // Answers `code` with this data packet from now on.
    void Answer(uint16_t code, std::vector<uint8_t> body) {
        handler_->script[code] = SimAnswer::WithData(std::move(body));
    }
    // The last command the logger saw.
    const SeenCommand& Last() const { return handler_->seen.back(); }
    LoggerModelState State() const { return model_->State(); }

    VirtualClock clock_{1'000'000};
    SimulatedHidPlatform sim_{clock_};
    WirePlatform platform_{sim_};
    CHidLayer link_{platform_, clock_};
    CFurtherCommands commands_{clock_};
    std::shared_ptr<LoggerModel> model_;
    std::shared_ptr<ScriptedHandler> handler_;
    std::shared_ptr<SimulatedLogger> logger_;
};

using Bytes = std::vector<uint8_t>;

}  // namespace morvane::testing
