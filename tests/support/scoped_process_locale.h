#pragma once
// The process locale for the life of the object (as GTK sets it from LANG at
// start-up), then the one before. A locale that is not installed leaves the
// process locale as it is.
#include <clocale>
#include <string>

namespace morvane::testing {

class ScopedProcessLocale {
public:
    explicit ScopedProcessLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
        std::setlocale(LC_ALL, name);
    }
    ~ScopedProcessLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    ScopedProcessLocale(const ScopedProcessLocale&) = delete;
    ScopedProcessLocale& operator=(const ScopedProcessLocale&) = delete;

private:
    std::string previous_;
};

}  // namespace morvane::testing
