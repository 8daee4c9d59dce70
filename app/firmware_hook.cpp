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
    TerminalDownloadWindowFactory terminalWindows{std::cerr};
    NoMainWindow noMainWindow;
    PosixProcessRunner runner;
};

}  // namespace

std::function<void(uint32_t, int32_t)> MakeFirmwareCheck(FirmwareHookSetup setup) {
    auto hook = std::make_shared<FirmwareHookState>();
    hook->settings = ReadUpdateSettings(setup.settingsFile);
    return [hook, setup = std::move(setup)](uint32_t firmware_number, int32_t logger_type) {
        if (setup.dialogs == nullptr) {
            return;
        }
        FirmwareCheckServices services{
            hook->settings,
            hook->state,
            *setup.dialogs,
            setup.downloadWindows != nullptr ? *setup.downloadWindows : hook->terminalWindows,
            hook->runner,
            setup.mainWindow != nullptr ? *setup.mainWindow : hook->noMainWindow,
            SystemClock::Instance(),
            {}};
        CheckFirmwareUpdate(static_cast<int>(firmware_number), logger_type, services);
    };
}

}  // namespace morvane
