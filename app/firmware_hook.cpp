#include "app/firmware_hook.h"

#include <iostream>

#include "programming/programming_gate.h"
#include "update/firmware_check.h"
#include "update/terminal_download_window.h"

namespace morvane {

namespace {

class NoMainWindow final : public IMainWindowControl {
public:
    void EnableMainWindow(bool) override {}
    void SetWaitCursor(bool) override {}
};

// Tells the window while the updater runs: it is never killed, so a close
// waits for it (or ends morvane at once when repeated).
class FlaggingRunner final : public IProcessRunner {
public:
    int RunAndWait(const std::string& path, const std::vector<std::string>& args) override {
        if (gate != nullptr && !gate->BeginUpdater(stop)) {
            return kNotStarted;  // stopping
        }
        if (flag != nullptr) {
            *flag = true;
        }
        int status = inner.RunAndWait(path, args);
        if (flag != nullptr) {
            *flag = false;
        }
        if (gate != nullptr) {
            gate->EndUpdater();
        }
        return status;
    }
    static constexpr int kNotStarted = -1;
    PosixProcessRunner inner;
    std::atomic<bool>* flag = nullptr;
    ProgrammingGate* gate = nullptr;
    std::stop_token stop;
};

struct FirmwareHookState {
    UpdateSettings settings;
    FirmwareUpdateState state;
    TerminalDownloadWindowFactory terminal_windows{std::cerr};
    NoMainWindow no_main_window;
    FlaggingRunner runner;
};

}  // namespace

std::function<void(uint32_t, int32_t)> MakeFirmwareCheck(FirmwareHookSetup setup) {
    auto hook = std::make_shared<FirmwareHookState>();
    hook->settings = ReadUpdateSettings(setup.settings_file);
    hook->runner.flag = setup.updater_running;
    hook->runner.gate = setup.gate;
    hook->runner.stop = setup.stop;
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
            *setup.clock,
            {},
            {},
            setup.stop};
        CheckFirmwareUpdate(static_cast<int>(firmware_number), logger_type, services);
    };
}

}  // namespace morvane
