#pragma once
// Diagnostics of the update check: one line on standard error, only when the
// MORVANE_DEBUG environment variable is set. Nothing is ever shown to the
// operator from here.
#include <cstdarg>
#include <cstdio>

#include "base/debug_output.h"

namespace morvane {

__attribute__((format(printf, 1, 2))) inline void UpdateDebugLine(const char* format, ...) {
    if (!DebugOutputEnabled()) {
        return;
    }
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    DebugOutput("update: %s\n", line);
}

}  // namespace morvane
