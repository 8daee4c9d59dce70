#include "app/firmware_hook.h"

#include <iostream>

#include "programming/station_rules.h"
#include "update/firmware_check.h"
#include "update/terminal_download_window.h"

namespace morvane {

namespace {

class NoMainWindow final : public IMainWindowControl {
public:
    void EnableMainWindow(bool) override {}
    void SetWaitCursor(bool) override {}
};

// The updater runs in the station's updater time: alone on the loggers, and
// seen by the window's close (it is never killed, so a close waits for it).
class StationRunner final : public IProcessRunner {
public:
    int RunAndWait(const std::string& path, const std::vector<std::string>& args) override {
        StationRules::Guard updater_time = rules->BeginUpdater(stop);
        if (!updater_time) {
            return kNotStarted;  // stopping
        }
        return inner.RunAndWait(path, args);
    }
    static constexpr int kNotStarted = -1;
    PosixProcessRunner inner;
    StationRules* rules = nullptr;
    std::stop_token stop;
};

// The station's settling time and the check's pause after the updater are one.
static_assert(kUpdaterSettleMs == kAfterUpdaterWaitMs);

struct FirmwareHookState {
    UpdateSettings settings;
    FirmwareUpdateState state;
    TerminalDownloadWindowFactory terminal_windows{std::cerr};
    NoMainWindow no_main_window;
    StationRunner runner;
};

}  // namespace

FirmwareCheck MakeFirmwareCheck(FirmwareHookSetup setup) {
    auto hook = std::make_shared<FirmwareHookState>();
    hook->settings = ReadUpdateSettings(setup.settings_file);
    hook->runner.rules = setup.rules;
    hook->runner.stop = setup.stop;
    return [hook, setup = std::move(setup)](uint32_t firmware_number, int32_t logger_type,
                                            IOperatorDialogs& dialogs) {
        FirmwareCheckServices services{
            hook->settings,
            hook->state,
            dialogs,
            setup.download_windows != nullptr ? *setup.download_windows : hook->terminal_windows,
            hook->runner,
            setup.main_window != nullptr ? *setup.main_window : hook->no_main_window,
            *setup.clock,
            {},
            {},
            setup.stop};
        CheckFirmwareUpdate(static_cast<int>(firmware_number), logger_type, services);
    };
}

}  // namespace morvane
