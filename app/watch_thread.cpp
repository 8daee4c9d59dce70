#include "app/watch_thread.h"

#include "app/watch_thread.h"
#include "link/hidraw_platform.h"
#include "link/wire_trace.h"
#include "app/firmware_hook.h"
#include "programming/preset_password.h"
#include "programming/watch_bus.h"

namespace morvane {

int RunWatchThread(WatchContext& context, const WatchThreadOptions& options) {
    IClock& clock = SystemClock::Instance();
    std::unique_ptr<SimulationRig> rig;
    std::unique_ptr<HidrawPlatform> hidraw;
    IHidPlatform* platform = nullptr;
    if (options.simulate) {
        rig = std::make_unique<SimulationRig>(*options.simulate, clock);
        platform = &rig->Platform();
    } else {
        hidraw = std::make_unique<HidrawPlatform>();
        platform = hidraw.get();
    }

    IOperatorDialogs* dialogs = context.Owner != nullptr ? &context.Owner->Dialogs() : nullptr;
    std::unique_ptr<PresetPasswordDialogs> preset;
    if (dialogs != nullptr && options.presetPassword) {
        preset = std::make_unique<PresetPasswordDialogs>(*dialogs, *options.presetPassword);
        dialogs = preset.get();
    }

    WatchBusSetup setup;
    setup.platform = platform;
    setup.clock = &clock;
    setup.trace = options.trace.get();
    setup.services.dialogs = dialogs;
    setup.services.workingDirectory = options.workingDirectory;
    setup.services.clock = &clock;
    if (dialogs != nullptr) {
        FirmwareHookSetup hook;
        hook.dialogs = dialogs;
        hook.downloadWindows = options.downloadWindows != nullptr
                                   ? options.downloadWindows
                                   : context.Owner->DownloadWindows();
        hook.mainWindow =
            options.mainWindow != nullptr ? options.mainWindow : context.Owner->MainWindow();
        hook.settingsFile = options.workingDirectory + "/morvane.ini";
        setup.services.checkFirmware = MakeFirmwareCheck(hook);
    }
    if (rig) {
        setup.beforeEnumerate = [&rig, &context] { rig->Tick(context.SelectedProfile.load()); };
    }
    std::unique_ptr<ILoggerBus> bus = MakeWatchBus(std::move(setup));

    WatchLoopOptions loop_options;
    loop_options.once = options.once;
    loop_options.onceFinished = options.onceFinished;
    WatchLoop loop(context, *bus, loop_options);
    return loop.Run();
}

std::function<int(WatchContext&)> MakeWatchThread(WatchThreadOptions options) {
    return [options = std::move(options)](WatchContext& context) {
        return RunWatchThread(context, options);
    };
}

int WatchThreadProc(WatchContext& context) {
    return RunWatchThread(context, WatchThreadOptions{});
}

}  // namespace morvane
