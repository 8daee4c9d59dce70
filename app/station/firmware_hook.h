#pragma once
// The firmware check as the programming sequence calls it: given the
// logger's firmware number, the profile's logger type and the dialogs of the
// logger's line (its questions and the updater's notices name its USB
// position), it runs the update check with the program's settings
// (morvane.ini) on the calling thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "base/clock.h"

namespace morvane {

class IOperatorDialogs;
class IDownloadWindowFactory;
class IMainWindowControl;
class StationRules;

struct FirmwareHookSetup {
    // The download window; nullptr: progress on standard error.
    IDownloadWindowFactory* download_windows = nullptr;
    // Disabled while the updater runs; nullptr: nothing to disable.
    IMainWindowControl* main_window = nullptr;
    std::string settings_file = "morvane.ini";
    // The pauses of the check (the one after the updater ends early on stop).
    IClock* clock = &SystemClock::Instance();
    // Ends downloads; no updater starts once it is requested.
    std::stop_token stop;
    // The station: the updater starts only while no other logger is on its
    // link, and the station holds every other logger until the updater has
    // ended and settled; the window's close sees it running there. Required.
    StationRules* rules = nullptr;
};

// `line` is the logger's (its worker starts the updater); `dialogs` the line's.
using FirmwareCheck = std::function<void(uint32_t firmware_number, int32_t logger_type, int line,
                                         IOperatorDialogs& dialogs)>;

// The check. The flags that live as long as the process (update all, skip
// all) live as long as the returned function.
FirmwareCheck MakeFirmwareCheck(FirmwareHookSetup setup);

}  // namespace morvane
