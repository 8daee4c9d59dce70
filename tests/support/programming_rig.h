#pragma once
// Simulated loggers on the simulated HID platform, reached through the real
// link, packet layer and command set (the watch thread's bus), with every
// command the host sends recorded from the wire trace.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/wire_trace.h"
#include "profiles/profile.h"
#include "programming/logger_bus.h"
#include "programming/program_logger.h"
#include "sim/logger_model.h"
#include "sim/simulated_hid_platform.h"
#include "sim/simulated_logger.h"
#include "sim/virtual_clock.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

namespace morvane::testing {

// Fixed "now" of the tests: 2023-11-14 22:13:20 UTC.
inline constexpr UnixTime kTestNow = 1700000000;

struct SentCommand {
    uint16_t code = 0;
    std::vector<uint8_t> payload;
};

// The host's command packets, from the wire trace.
class CommandTrace final : public IWireTrace {
public:
    void OnPacket(uint32_t, int, WireDirection dir, const Packet& packet) override;
    void OnUnknown(uint32_t, int, const uint8_t*, size_t) override {}
    std::vector<SentCommand> Commands() const;
    std::vector<uint16_t> Codes() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<SentCommand> commands_;
};

class ProgrammingRig {
public:
    // `working_directory` empty: a folder without resource files. The
    // operator answers the password prompt with the empty text and every
    // message box with No, unless the test scripts otherwise.
    // `verify`: how much the bus reads back before the start.
    explicit ProgrammingRig(std::string working_directory = {},
                            VerifyLevel verify = VerifyLevel::kSettings);
    ~ProgrammingRig();

    // Plugs in a logger with the model's command set; returns its index.
    size_t Plug(LoggerModelConfig config, SimLoggerConfig link = {});
    void Unplug(size_t index);
    LoggerModelState State(size_t index) const;

    ILoggerBus& Bus() { return *bus_; }
    ScriptedDialogs& Dialogs() { return dialogs_; }
    CommandTrace& Trace() { return trace_; }
    ProgrammingServices& Services() { return services_; }
    // Enumerates, opens the first logger and programs it.
    int32_t ProgramFirst(const Profile& profile);
    // What the last ProgramFirst's session tells of its run (step, command,
    // verification).
    ProgrammingAttempt LastAttempt() const;
    // The payload of the last command with `code` sent (empty when none).
    std::vector<uint8_t> LastPayload(uint16_t code) const;
    size_t Count(uint16_t code) const;

private:
    VirtualClock clock_;
    SimulatedHidPlatform platform_{clock_};
    CommandTrace trace_;
    ScriptedDialogs dialogs_;
    ProgrammingServices services_;
    std::unique_ptr<ILoggerBus> bus_;
    std::unique_ptr<ILoggerSession> session_;
    ProgrammingOutcome last_outcome_;  // what the last Program returned
    std::vector<std::shared_ptr<LoggerModel>> models_;
    std::vector<std::string> paths_;
    TempFolder empty_folder_;
};

// A KLV profile that programs without faults: one temperature channel 2-8 °C,
// interval 5 minutes, start immediately, no alarm, no zones.
Profile MakeProfile(int32_t logger_type);

// The CET rules: daylight time from the last Sunday of March, bias -60.
TimeZoneRules CetRules();

std::string ExamplesFolder();

}  // namespace morvane::testing
