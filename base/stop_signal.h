#pragma once
// The one stop request of the program: set once, at shutdown, and seen by every
// long operation (the watch cycle, a programming sequence between commands, the
// link's waits, transfers, downloads, prompts). Never consumed by a wait, so any
// number of places may look at it. Long operations hold a std::stop_token
// (cheap to copy); a default token never stops.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

#include "base/clock.h"

namespace morvane {

// Waits at most ms; true as soon as stop is requested (also when it already was).
inline bool WaitForStop(const std::stop_token& token, uint32_t ms) {
    if (token.stop_requested()) {
        return true;
    }
    if (!token.stop_possible()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return false;
    }
    std::mutex mutex;
    std::condition_variable_any cv;
    std::unique_lock<std::mutex> lock(mutex);
    return cv.wait_for(lock, token, std::chrono::milliseconds(ms), [] { return false; }) ||
           token.stop_requested();
}

class StopSignal {
public:
    void Request() { source_.request_stop(); }
    bool Requested() const { return source_.stop_requested(); }
    std::stop_token Token() const { return source_.get_token(); }
    // Waits at most ms; true when stop has been requested.
    bool WaitFor(uint32_t ms) const { return WaitForStop(source_.get_token(), ms); }

private:
    std::stop_source source_;
};

// A clock whose sleeps end early once stop is requested: the link's pauses
// (busy restarts, retry pauses, the simulated wire) and the pause after the
// updater all sleep through it. Sleeps are cut into slices on the inner clock
// so that a simulated clock keeps its own notion of time.
class StoppableClock final : public IClock {
public:
    // Longest slice of one sleep; bounds how late a stop is seen.
    static constexpr uint64_t kSliceUs = 5000;

    StoppableClock(IClock& inner, std::stop_token token)
        : inner_(inner), token_(std::move(token)) {}

    uint32_t NowMs() override { return inner_.NowMs(); }
    uint64_t NowUs() override { return inner_.NowUs(); }
    void SleepMs(uint32_t ms) override { SleepUs(static_cast<uint64_t>(ms) * 1000); }
    void SleepUs(uint64_t us) override {
        while (us > 0 && !token_.stop_requested()) {
            uint64_t slice = us < kSliceUs ? us : kSliceUs;
            inner_.SleepUs(slice);
            us -= slice;
        }
    }
    const std::stop_token& Token() const { return token_; }

private:
    IClock& inner_;
    std::stop_token token_;
};

}  // namespace morvane
