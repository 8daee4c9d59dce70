#include "programming/watch_bus.h"

#include <vector>

#include "commands/gimp_commands.h"
#include "link/hid_layer.h"

namespace morvane {

namespace {

class CommandBus final : public ILoggerBus {
public:
    explicit CommandBus(WatchBusSetup setup)
        : setup_(std::move(setup)),
          link_(*setup_.platform, *setup_.clock),
          commands_(*setup_.clock) {
        commands_.Gimp().AttachLink(&link_);
        commands_.Gimp().SetStation(kDefaultStation);
        link_.SetVendorFilter(kLoggerVendorId);
        link_.SetWireTrace(setup_.trace);
        link_.SetStopToken(setup_.stop);
        if (setup_.services.clock == nullptr) {
            setup_.services.clock = setup_.clock;
        }
        if (setup_.services.wall_clock) {
            commands_.SetWallClock(setup_.services.wall_clock);
        }
        // The sequence hands the firmware number it read to the firmware check;
        // the attempt's report takes it from there.
        setup_.services.check_firmware = [this, check = std::move(setup_.services.check_firmware)](
                                             uint32_t firmware_number, int32_t logger_type) {
            last_firmware_ = firmware_number;
            if (check) {
                check(firmware_number, logger_type);
            }
        };
    }
    ~CommandBus() override {
        commands_.CloseDevice();
        link_.SetWireTrace(nullptr);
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
        return ProgramLogger(commands_, profile, setup_.services);
    }
    std::optional<uint32_t> LastFirmwareNumber() const override { return last_firmware_; }

private:
    WatchBusSetup setup_;
    CHidLayer link_;
    CGimpCommands commands_;
    std::vector<DeviceRecord> devices_;
    std::optional<uint32_t> last_firmware_;
};

}  // namespace

std::unique_ptr<ILoggerBus> MakeWatchBus(WatchBusSetup setup) {
    return std::make_unique<CommandBus>(std::move(setup));
}

}  // namespace morvane
