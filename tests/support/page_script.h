#pragma once
// Tests and benchmarks read the page by running a script and waiting for its
// value in the main loop; the window itself never waits for the page.
#include <memory>
#include <optional>
#include <string>

#include "app/window/web_page_host.h"
#include "tests/support/gtk_test_support.h"

namespace morvane::testing {

// Runs script (UTF-8) after every call posted before it and gives its value
// as text; nothing when it threw, or when no answer came within 20 s (the web
// process ended).
inline std::optional<std::string> RunPageScript(WebPageHost& page, const std::string& script) {
    struct Result {
        bool done = false;
        std::optional<std::string> value;
    };
    auto result = std::make_shared<Result>();  // an answer after the wait finds it still
    page.RunScript(script, [result](const std::optional<std::string>& value) {
        result->value = value;
        result->done = true;
    });
    if (!IterateUntil([&] { return result->done; })) {
        return std::nullopt;
    }
    return result->value;
}

}  // namespace morvane::testing
