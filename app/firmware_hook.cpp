#include "app/firmware_hook.h"

#include <iostream>

#include "update/firmware_check.h"
#include "update/terminal_download_window.h"

namespace morvane {

namespace {

class NoMainWindow final : public IMainWindowControl {
public:
    void EnableMainWindow(bool) override {}
    void SetWaitCursor(bool) override {}
};

struct FirmwareHookState {
    UpdateSettings settings;
    FirmwareUpdateState state;
    TerminalDownloadWindowFactory terminal_windows{std::cerr};
    NoMainWindow no_main_window;
    PosixProcessRunner runner;
};

}  // namespace

std::function<void(uint32_t, int32_t)> MakeFirmwareCheck(FirmwareHookSetup setup) {
    auto hook = std::make_shared<FirmwareHookState>();
    hook->settings = ReadUpdateSettings(setup.settings_file);
    return [hook, setup = std::move(setup)](uint32_t firmware_number, int32_t logger_type) {
        if (setup.dialogs == nullptr) {
            return;
        }
        FirmwareCheckServices services{
            hook->settings,
            hook->state,
            *setup.dialogs,
            setup.download_windows != nullptr ? *setup.download_windows : hook->terminal_windows,
            hook->runner,
            setup.main_window != nullptr ? *setup.main_window : hook->no_main_window,
            SystemClock::Instance(),
            {}};
        CheckFirmwareUpdate(static_cast<int>(firmware_number), logger_type, services);
    };
}

}  // namespace morvane
