#include "programming/watch_bus.h"

#include <optional>
#include <vector>

#include "commands/gimp_commands.h"
#include "link/hid_layer.h"
#include "programming/station_rules.h"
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
        // The trace is detached last, so anything sent by the close is still recorded.
        commands.CloseDevice();
        link.SetWireTrace(nullptr);
    }
    // A copy's command object would still point to the first object's link.
    LoggerLink(const LoggerLink&) = delete;
    LoggerLink& operator=(const LoggerLink&) = delete;

    // Declared before the commands, which hold its address, so it is built first and destroyed
    // last.
    CHidLayer link;
    CGimpCommands commands;
};

class CommandSession final : public ILoggerSession {
public:
    CommandSession(const WatchBusSetup& setup, std::vector<HidDeviceEntry> table)
        : setup_(setup), link_(setup) {
        link_.link.SetDeviceTable(std::move(table));
    }
    ResultCode Open(size_t index) {
        return link_.commands.OpenDevice(DeviceRecord::ForIndex(static_cast<uint8_t>(index)));
    }
    ResultCode Identify(uint16_t& type, uint32_t& serial) override {
        if (ResultCode rc = link_.commands.GetDeviceType(type); rc != kOk) {
            return rc;
        }
        DeviceInfo info;
        ResultCode rc = link_.commands.GetDeviceInfo(info);
        if (rc == kOk) {
            serial = info.SerialNumber();
        }
        return rc;
    }
    ProgrammingOutcome Program(const Profile& profile, const SessionServices& slot) override {
        ProgrammingServices services = setup_.services;
        last_firmware_.reset();
        password_cancelled_ = false;
        std::optional<TurnDialogs> dialogs;
        if (services.dialogs != nullptr) {
            dialogs.emplace(*services.dialogs, slot.rules, slot.slot, slot.stop);
            services.dialogs = &*dialogs;
        }
        // The check notes the firmware number read (the attempt's report
        // takes it); its questions take the line's turn themselves.
        services.check_firmware = [this, &slot, &dialogs](uint32_t firmware_number,
                                                          int32_t logger_type) {
            last_firmware_ = firmware_number;
            if (setup_.firmware_check && dialogs) {
                setup_.firmware_check(firmware_number, logger_type, slot.slot, *dialogs);
            }
        };
        link_.link.SetReportCounter(slot.reports);
        ProgrammingOutcome outcome = ProgramLoggerOutcome(link_.commands, profile, services);
        link_.link.SetReportCounter(nullptr);
        link_.commands.CloseDevice();
        password_cancelled_ = dialogs && dialogs->PasswordCancelled();
        return outcome;
    }

    std::optional<uint32_t> LastFirmwareNumber() const override { return last_firmware_; }
    bool PasswordCancelled() const override { return password_cancelled_; }

private:
    const WatchBusSetup& setup_;
    LoggerLink link_;
    std::optional<uint32_t> last_firmware_;
    bool password_cancelled_ = false;
};

// Fills in the services' clock only when the caller gave none.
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
          commands_(main_.commands) {}

    ResultCode Enumerate(size_t& count) override {
        if (setup_.before_enumerate) {
            setup_.before_enumerate();
        }
        devices_.clear();
        ResultCode rc = link_.EnumerateDevices(devices_);
        // The count is set even when the enumeration fails, so callers must check the result
        // first.
        count = devices_.size();
        const std::vector<HidDeviceEntry>& table = link_.DeviceTable();
        ports_.clear();
        for (size_t i = 0; i < count && i < table.size(); ++i) {
            // Stored under the table's index, so later port lookups answer from this enumeration.
            ports_.push_back(setup_.platform->PortPath(table[i].device_path));
        }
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
    void Close() override { commands_.CloseDevice(); }
    // The node's path and where it is plugged in: a node path alone is
    // reused by the system for the next logger plugged in after an unplug.
    std::string DeviceKey(size_t index) const override {
        const std::vector<HidDeviceEntry>& table = link_.DeviceTable();
        // A position past the table gives an empty key, which the watch loop takes to mean a free
        // line.
        return index < table.size() ? table[index].device_path + " at " + PortPath(index)
                                    : std::string();
    }
    std::string PortPath(size_t index) const override {
        return index < ports_.size() ? ports_[index] : std::string();
    }
    std::unique_ptr<ILoggerSession> OpenSession(size_t index, ResultCode& rc) override {
        if (index >= devices_.size()) {
            rc = kErrNoSuchDevice;
            return nullptr;
        }
        auto session = std::make_unique<CommandSession>(setup_, link_.DeviceTable());
        rc = session->Open(index);
        if (rc != kOk) {
            // Dropping the session here also runs its link's cleanup; the caller finds the reason
            // in rc.
            return nullptr;
        }
        return session;
    }

private:
    // Must stay ahead of the main link, whose constructor reads it.
    WatchBusSetup setup_;
    LoggerLink main_;
    CHidLayer& link_;
    CGimpCommands& commands_;
    std::vector<DeviceRecord> devices_;
    std::vector<std::string> ports_;  // of the last enumeration's loggers
};

}  // namespace

std::unique_ptr<ILoggerBus> MakeWatchBus(WatchBusSetup setup) {
    return std::make_unique<CommandBus>(std::move(setup));
}

}  // namespace morvane
