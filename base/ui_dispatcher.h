#pragma once
#include <functional>

namespace morvane {

// Runs work on the user-interface thread. The watch thread uses it for the
// synchronous status message and for dialogs it shows. Once shutdown has
// begun, RunSync returns false at once without running the work, so a thread
// that waits on the user interface can never deadlock the shutdown.
class IUiDispatcher {
public:
    virtual ~IUiDispatcher() = default;
    // Runs work on the UI thread and waits for it; false when it was not run.
    virtual bool RunSync(const std::function<void()>& work) = 0;
    // From now on RunSync returns false at once; callers waiting now are released.
    virtual void BeginShutdown() {}
};

}  // namespace morvane
