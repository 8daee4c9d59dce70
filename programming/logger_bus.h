#pragma once
// The loggers as the watch loop sees them. The implementation over the USB
// link and the command set is in watch_bus.h; tests may stand in their own.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "link/result_codes.h"
#include "programming/program_logger.h"

namespace morvane {

struct Profile;
class StationRules;

// What a worker's logger is programmed with besides the bus's services.
struct SessionServices {
    int slot = 0;  // the logger's line
    // Questions and the firmware check take the line's turn here; none: as alone.
    StationRules* rules = nullptr;
    std::stop_token stop;
    // Counts every report the attempt writes and reads; none: not counted.
    std::atomic<uint64_t>* reports = nullptr;
};

// One logger of an enumeration, opened on a link of its own, so that it can be
// programmed on a worker while the watch loop goes on with its other slots.
class ILoggerSession {
public:
    virtual ~ILoggerSession() = default;
    // Reads the logger's type and serial number (on the worker: a logger
    // that answers busy holds up nobody else).
    virtual ResultCode Identify(uint16_t& type, uint32_t& serial) = 0;
    // How the run ended: its code with the step and command where it
    // stopped, and the read-back verification, all in the one value returned.
    virtual ProgrammingOutcome Program(const Profile& profile, const SessionServices& services) = 0;
    // The firmware number the last Program read; none when it did not get that far.
    virtual std::optional<uint32_t> LastFirmwareNumber() const { return std::nullopt; }
    // The operator cancelled the last Program's password prompt.
    virtual bool PasswordCancelled() const { return false; }
};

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
    // Closes the open logger (so that a session can have it alone).
    virtual void Close() {}
    // What tells the logger at `index` of the last enumeration from the
    // others (its device path); the same logger keeps it while plugged.
    virtual std::string DeviceKey(size_t index) const { return std::to_string(index); }
    // The physical port the logger at `index` is plugged into (sysfs on
    // Linux), for ordering new loggers; empty when unknown.
    virtual std::string PortPath(size_t index) const {
        (void)index;
        return {};
    }
    // Opens the logger at `index` of the last enumeration on a new link, for
    // a worker; nullptr with `rc` set when that fails.
    virtual std::unique_ptr<ILoggerSession> OpenSession(size_t index, ResultCode& rc) = 0;
};

}  // namespace morvane
