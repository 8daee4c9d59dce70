#include "app/station/firmware_hook.h"

#include <iostream>
#include <map>
#include <mutex>

#include "base/protocol_constants.h"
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

// The check's view of the window: its wait cursor. Disabling is the
// runner's, once the updater really starts.
class WaitCursorOnly final : public IMainWindowControl {
public:
    explicit WaitCursorOnly(IMainWindowControl& window) : window_(window) {}
    void EnableMainWindow(bool) override {}
    void SetWaitCursor(bool on) override { window_.SetWaitCursor(on); }

private:
    IMainWindowControl& window_;
};

// The updater runs in the station's updater time: alone on the loggers, and
// seen by the window's close (it is never killed, so a close waits for it).
// The window is disabled only once the updater starts, not while it waits
// for the other loggers to finish.
class StationRunner final : public IProcessRunner {
public:
    StationRunner(StationRules& rules, std::stop_token stop, int line,
                  IMainWindowControl& main_window)
        : rules_(rules), stop_(std::move(stop)), line_(line), main_window_(main_window) {}
    int RunAndWait(const std::string& path, const std::vector<std::string>& args) override {
        StationRules::Guard updater_time = rules_.BeginUpdater(stop_, line_);
        if (!updater_time) {
            return kNotStarted;  // stopping
        }
        main_window_.EnableMainWindow(false);
        int status = inner_.RunAndWait(path, args);
        main_window_.EnableMainWindow(true);
        return status;
    }
    static constexpr int kNotStarted = -1;

private:
    PosixProcessRunner inner_;
    StationRules& rules_;
    std::stop_token stop_;
    int line_;
    IMainWindowControl& main_window_;
};

// The station's settling time and the check's pause after the updater are one.
static_assert(kUpdaterSettleMs == kAfterUpdaterWaitMs);

struct FirmwareHookState {
    UpdateSettings settings;
    FirmwareUpdateState state;
    TerminalDownloadWindowFactory terminal_windows{std::cerr};
    NoMainWindow no_main_window;
    // Two loggers of one model check one after the other, so that the
    // second finds the package the first fetched; other models and the
    // rest of each logger's programming do not wait for it.
    std::mutex models_mutex;
    std::map<int32_t, std::mutex> model_checks;
    std::mutex& ModelCheck(int32_t logger_type) {
        std::lock_guard lock(models_mutex);
        return model_checks[logger_type];
    }
};

// Whether the check can do anything for this model: only then does a
// logger wait for another of its model.
bool CheckApplies(const FirmwareHookState& hook, int32_t logger_type) {
    return (logger_type == kLoggerTypeKlv20 || logger_type == kLoggerTypeKlv21) &&
           !hook.settings.firmware_base_url.empty() && !hook.state.skip_all_updates;
}

}  // namespace

FirmwareCheck MakeFirmwareCheck(FirmwareHookSetup setup) {
    auto hook = std::make_shared<FirmwareHookState>();
    hook->settings = ReadUpdateSettings(setup.settings_file);
    return [hook, setup = std::move(setup)](uint32_t firmware_number, int32_t logger_type, int line,
                                            IOperatorDialogs& dialogs) {
        if (!CheckApplies(*hook, logger_type)) {
            return;
        }
        std::lock_guard one_per_model(hook->ModelCheck(logger_type));
        IMainWindowControl& main_window =
            setup.main_window != nullptr ? *setup.main_window : hook->no_main_window;
        StationRunner runner(*setup.rules, setup.stop, line, main_window);
        WaitCursorOnly cursor(main_window);
        FirmwareCheckServices services{
            hook->settings,
            hook->state,
            dialogs,
            setup.download_windows != nullptr ? *setup.download_windows : hook->terminal_windows,
            runner,
            cursor,
            *setup.clock,
            {},
            {},
            setup.stop};
        CheckFirmwareUpdate(static_cast<int>(firmware_number), logger_type, services);
    };
}

}  // namespace morvane
