#pragma once
// The program in a window: the controller with the WebKitGTK page and GTK dialogs.
#include "app/common/options.h"
#include "app/common/single_instance.h"
#include "app/station/morvane_dlg.h"

namespace morvane {

// RunGui's result when no display can be opened: run on the terminal instead.
constexpr int kGuiUnavailable = -1;

// Shows the main window until it is closed. Returns the exit status (0, or 1
// when config.xml held no profile) or kGuiUnavailable.
int RunGui(const Options& options, SingleInstance* instance, WatchProc watch = WatchThreadProc);

}  // namespace morvane
