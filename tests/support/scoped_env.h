#pragma once
// An environment variable set (or removed) for the life of the object, then
// restored. The time-zone rules are read again both times, so TZ takes effect.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace morvane::testing {

class ScopedEnv {
public:
    // `value` nullopt: the variable is removed for the while.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        Set(value);
    }
    ~ScopedEnv() { Set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
        ::tzset();
    }

    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace morvane::testing
