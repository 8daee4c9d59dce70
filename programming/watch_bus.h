#pragma once
// The watch loop's loggers over a USB HID link: one transport and one command
// object for the watch thread's identification, and one more of each per
// logger being programmed (its session, on a worker), all with the packet
// layer's station byte 3 and the transport's vendor filter 0x19BA.
#include <functional>
#include <memory>
#include <stop_token>

#include "base/clock.h"
#include "base/operator_dialogs.h"
#include "link/hid_platform.h"
#include "programming/logger_bus.h"
#include "programming/program_logger.h"

namespace morvane {

class IWireTrace;

struct WatchBusSetup {
    IHidPlatform* platform = nullptr;  // must outlive the bus
    IClock* clock = &SystemClock::Instance();
    IWireTrace* trace = nullptr;  // every packet, when set
    // Once stop is requested the link sends nothing more and ends its waits.
    std::stop_token stop;
    // The services of every session; their dialogs and firmware check are
    // replaced by the logger's line's (see firmware_check).
    ProgrammingServices services;
    // The firmware check, given the logger's line and the line's dialogs
    // (its questions name the USB position and wait for the turn); empty: none.
    std::function<void(uint32_t firmware_number, int32_t logger_type, int line,
                       IOperatorDialogs& dialogs)>
        firmware_check;
    // Called before each enumeration (the simulation plugs and unplugs loggers here).
    std::function<void()> before_enumerate;
};

std::unique_ptr<ILoggerBus> MakeWatchBus(WatchBusSetup setup);

}  // namespace morvane
