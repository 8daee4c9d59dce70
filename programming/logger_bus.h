#pragma once
// The loggers as the watch loop sees them. The implementation over the USB
// link and the command set is in watch_bus.h; tests may stand in their own.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "link/result_codes.h"

namespace morvane {

struct Profile;

class ILoggerBus {
public:
    virtual ~ILoggerBus() = default;
    // Enumerates the loggers afresh; `count` is the number found.
    virtual ResultCode Enumerate(size_t& count) = 0;
    // Connects to and opens the logger of the last enumeration at `index`.
    virtual ResultCode Open(size_t index) = 0;
    virtual ResultCode GetDeviceType(uint16_t& type) = 0;
    // The serial number at the start of the logger's device information.
    virtual ResultCode GetSerialNumber(uint32_t& serial) = 0;
    // Programs the open logger; 0 or the code to report.
    virtual int32_t Program(const Profile& profile) = 0;
    // The firmware number the last Program read; none when it did not get that far.
    virtual std::optional<uint32_t> LastFirmwareNumber() const { return std::nullopt; }
};

}  // namespace morvane
