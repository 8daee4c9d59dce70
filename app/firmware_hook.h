#pragma once
// The firmware check as the programming sequence calls it: given the
// logger's firmware number and the profile's logger type, it runs the update
// check with the program's settings (morvane.ini) on the calling thread.
#include <atomic>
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
class ProgrammingGate;

struct FirmwareHookSetup {
    IOperatorDialogs* dialogs = nullptr;  // required
    // The download window; nullptr: progress on standard error.
    IDownloadWindowFactory* download_windows = nullptr;
    // Disabled while the updater runs; nullptr: nothing to disable.
    IMainWindowControl* main_window = nullptr;
    std::string settings_file = "morvane.ini";
    // The pauses of the check (the one after the updater ends early on stop).
    IClock* clock = &SystemClock::Instance();
    // Ends downloads; no updater starts once it is requested.
    std::stop_token stop;
    // Set while the updater runs, for the window's close; may be null.
    std::atomic<bool>* updater_running = nullptr;
    // Loggers programmed side by side: the updater starts only while none
    // other is on its link, and none starts while it runs; may be null.
    ProgrammingGate* gate = nullptr;
};

// The check. The flags that live as long as the process (update all, skip
// all) live as long as the returned function.
std::function<void(uint32_t firmware_number, int32_t logger_type)> MakeFirmwareCheck(
    FirmwareHookSetup setup);

}  // namespace morvane
