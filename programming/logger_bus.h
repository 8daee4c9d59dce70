#pragma once
// The loggers as the watch loop sees them. The implementation over the USB
// link and the command set is in watch_bus.h; tests may stand in their own.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "link/result_codes.h"

namespace morvane {

struct Profile;
struct ProgrammingAttempt;
class ProgrammingGate;

// What a worker's logger is programmed with besides the bus's services.
struct SessionServices {
    int slot = 0;
    // Prompts and the firmware check take the slot's turn here; none: as alone.
    ProgrammingGate* gate = nullptr;
    std::stop_token stop;
    // The share done of the current transfer, 0 to 100.
    std::function<void(int percent)> progress;
};

// One logger of an enumeration, opened on a link of its own, so that it can be
// programmed on a worker while the watch loop goes on with its other slots.
class ILoggerSession {
public:
    virtual ~ILoggerSession() = default;
    virtual int32_t Program(const Profile& profile, const SessionServices& services) = 0;
    // The firmware number the last Program read; none when it did not get that far.
    virtual std::optional<uint32_t> LastFirmwareNumber() const { return std::nullopt; }
    // Adds what the last Program knows of its run to `attempt`: the step and
    // command where it stopped, and the read-back verification.
    virtual void DescribeAttempt(ProgrammingAttempt& attempt) const { (void)attempt; }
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
    // Programs the open logger; 0 or the code to report.
    virtual int32_t Program(const Profile& profile) = 0;
    // The firmware number the last Program read; none when it did not get that far.
    virtual std::optional<uint32_t> LastFirmwareNumber() const { return std::nullopt; }
    // As ILoggerSession::DescribeAttempt, for the last Program of the bus.
    virtual void DescribeAttempt(ProgrammingAttempt& attempt) const { (void)attempt; }
    // Closes the open logger (so that a session can have it alone).
    virtual void Close() {}
    // What tells the logger at `index` of the last enumeration from the
    // others (its device path); the same logger keeps it while plugged.
    virtual std::string DeviceKey(size_t index) const { return std::to_string(index); }
    // Opens the logger at `index` of the last enumeration on a new link;
    // nullptr with `rc` set when that fails.
    // kErrNotSupported: this bus has no sessions, its loggers are programmed
    // one at a time.
    virtual std::unique_ptr<ILoggerSession> OpenSession(size_t index, ResultCode& rc) {
        (void)index;
        rc = kErrNotSupported;
        return nullptr;
    }
};

}  // namespace morvane
