#pragma once
// A dispatcher for single-threaded tests: the work runs at once on the
// calling thread, until shutdown has begun.
#include <functional>

#include "base/ui_dispatcher.h"

namespace morvane::testing {

class InlineDispatcher final : public IUiDispatcher {
public:
    bool RunSync(const std::function<void()>& work) override {
        if (shut_down) {
            return false;
        }
        work();
        return true;
    }
    void Post(std::function<void()> work) override {
        if (!shut_down) {
            work();
        }
    }
    void BeginShutdown() override { shut_down = true; }

    bool shut_down = false;
};

}  // namespace morvane::testing
