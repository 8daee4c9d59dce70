#include "programming/watch_bus.h"

#include <functional>
#include <optional>
#include <vector>

#include "commands/gimp_commands.h"
#include "link/hid_layer.h"
#include "programming/programming_gate.h"
#include "programming/turn_dialogs.h"

namespace morvane {

namespace {

// A link and a command object set up as the watch loop's are.
struct LoggerLink {
    explicit LoggerLink(const WatchBusSetup& setup)
        : link(*setup.platform, *setup.clock), commands(*setup.clock) {
        commands.Gimp().AttachLink(&link);
        commands.Gimp().SetStation(kDefaultStation);
        link.SetVendorFilter(kLoggerVendorId);
        link.SetWireTrace(setup.trace);
        link.SetStopToken(setup.stop);
        if (setup.services.wall_clock) {
            commands.SetWallClock(setup.services.wall_clock);
        }
    }
    ~LoggerLink() {
        commands.CloseDevice();
        link.SetWireTrace(nullptr);
    }
    LoggerLink(const LoggerLink&) = delete;
    LoggerLink& operator=(const LoggerLink&) = delete;

    CHidLayer link;
    CGimpCommands commands;
};

void DescribeOutcome(const ProgrammingOutcome& outcome, ProgrammingAttempt& attempt) {
    attempt.step = outcome.step;
    attempt.command = outcome.command;
    attempt.verified = outcome.verified;
    attempt.verify_difference = outcome.verify_difference;
}

using FirmwareCheck = std::function<void(uint32_t firmware_number, int32_t logger_type)>;

// The firmware check the sequence calls: it notes the firmware number read
// (the attempt's report takes it from `last`), then checks. On a worker the
// check and its downloads wait for the slot's turn: two loggers of one model
// never fetch the same package twice.
FirmwareCheck NotingCheck(std::optional<uint32_t>& last, FirmwareCheck check,
                          const SessionServices* slot = nullptr) {
    return [&last, check = std::move(check), slot](uint32_t firmware_number, int32_t logger_type) {
        last = firmware_number;
        if (!check) {
            return;
        }
        if (slot == nullptr || slot->gate == nullptr ||
            slot->gate->AwaitTurn(slot->slot, slot->stop)) {
            check(firmware_number, logger_type);
        }
    };
}

class CommandSession final : public ILoggerSession {
public:
    CommandSession(const WatchBusSetup& setup, ProgrammingServices services,
                   std::vector<HidDeviceEntry> table)
        : services_(std::move(services)), link_(setup) {
        link_.link.SetDeviceTable(std::move(table));
    }
    ResultCode Open(size_t index) {
        return link_.commands.OpenDevice(DeviceRecord::ForIndex(static_cast<uint8_t>(index)));
    }
    int32_t Program(const Profile& profile, const SessionServices& slot) override {
        ProgrammingServices services = services_;
        last_firmware_.reset();
        services.check_firmware = NotingCheck(last_firmware_, services_.check_firmware, &slot);
        std::optional<TurnDialogs> dialogs;
        if (slot.gate != nullptr) {
            ProgrammingGate& gate = *slot.gate;
            if (services.dialogs != nullptr) {
                dialogs.emplace(*services.dialogs, gate, slot.slot, slot.stop);
                services.dialogs = &*dialogs;
            }
            services.operator_done = [&gate, &slot] { gate.EndTurn(slot.slot); };
        }
        if (slot.progress) {
            link_.link.SetSendProgress([&slot](size_t sent, size_t total) {
                slot.progress(total == 0 ? 100 : static_cast<int>(sent * 100 / total));
            });
        }
        outcome_ = ProgramLoggerOutcome(link_.commands, profile, services);
        link_.link.SetSendProgress(nullptr);
        link_.commands.CloseDevice();
        return outcome_.result;
    }

    std::optional<uint32_t> LastFirmwareNumber() const override { return last_firmware_; }
    void DescribeAttempt(ProgrammingAttempt& attempt) const override {
        DescribeOutcome(outcome_, attempt);
    }

private:
    ProgrammingServices services_;
    LoggerLink link_;
    std::optional<uint32_t> last_firmware_;
    ProgrammingOutcome outcome_;
};

WatchBusSetup WithServiceClock(WatchBusSetup setup) {
    if (setup.services.clock == nullptr) {
        setup.services.clock = setup.clock;
    }
    return setup;
}

class CommandBus final : public ILoggerBus {
public:
    explicit CommandBus(WatchBusSetup setup)
        : setup_(WithServiceClock(std::move(setup))),
          main_(setup_),
          link_(main_.link),
          commands_(main_.commands),
          session_services_(setup_.services) {
        setup_.services.check_firmware =
            NotingCheck(last_firmware_, std::move(setup_.services.check_firmware));
    }

    ResultCode Enumerate(size_t& count) override {
        if (setup_.before_enumerate) {
            setup_.before_enumerate();
        }
        devices_.clear();
        ResultCode rc = link_.EnumerateDevices(devices_);
        count = devices_.size();
        return rc;
    }
    ResultCode Open(size_t index) override {
        if (index >= devices_.size()) {
            return kErrNoSuchDevice;
        }
        return commands_.OpenDevice(devices_[index]);
    }
    ResultCode GetDeviceType(uint16_t& type) override { return commands_.GetDeviceType(type); }
    ResultCode GetSerialNumber(uint32_t& serial) override {
        DeviceInfo info;
        ResultCode rc = commands_.GetDeviceInfo(info);
        if (rc == kOk) {
            serial = info.SerialNumber();
        }
        return rc;
    }
    int32_t Program(const Profile& profile) override {
        last_firmware_.reset();
        outcome_ = ProgramLoggerOutcome(commands_, profile, setup_.services);
        return outcome_.result;
    }
    std::optional<uint32_t> LastFirmwareNumber() const override { return last_firmware_; }
    void DescribeAttempt(ProgrammingAttempt& attempt) const override {
        DescribeOutcome(outcome_, attempt);
    }
    void Close() override { commands_.CloseDevice(); }
    std::string DeviceKey(size_t index) const override {
        const std::vector<HidDeviceEntry>& table = link_.DeviceTable();
        return index < table.size() ? table[index].device_path : std::string();
    }
    std::unique_ptr<ILoggerSession> OpenSession(size_t index, ResultCode& rc) override {
        if (index >= devices_.size()) {
            rc = kErrNoSuchDevice;
            return nullptr;
        }
        auto session =
            std::make_unique<CommandSession>(setup_, session_services_, link_.DeviceTable());
        rc = session->Open(index);
        if (rc != kOk) {
            return nullptr;
        }
        return session;
    }

private:
    WatchBusSetup setup_;
    LoggerLink main_;
    CHidLayer& link_;
    CGimpCommands& commands_;
    std::vector<DeviceRecord> devices_;
    std::optional<uint32_t> last_firmware_;
    ProgrammingOutcome outcome_;
    // The services as given, for the sessions (each notes its own firmware number).
    ProgrammingServices session_services_;
};

}  // namespace

std::unique_ptr<ILoggerBus> MakeWatchBus(WatchBusSetup setup) {
    return std::make_unique<CommandBus>(std::move(setup));
}

}  // namespace morvane
