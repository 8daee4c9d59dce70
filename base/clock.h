#pragma once
// Time for the link and everything above it goes through IClock, so that tests
// and benchmarks run the real logic with a simulated clock where they need not
// wait real time.
#include <chrono>
#include <cstdint>
#include <thread>

namespace morvane {

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start; differences are wrap-around safe.
    virtual uint32_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    // Microseconds, for timing finer than a millisecond (the simulated USB
    // wire). A clock that keeps only milliseconds gets these for free.
    virtual uint64_t NowUs() { return static_cast<uint64_t>(NowMs()) * 1000; }
    virtual void SleepUs(uint64_t us) { SleepMs(static_cast<uint32_t>((us + 999) / 1000)); }
};

// The steady system clock.
class SystemClock final : public IClock {
public:
    uint32_t NowMs() override {
        auto d = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }
    void SleepMs(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    uint64_t NowUs() override {
        auto d = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(d).count());
    }
    void SleepUs(uint64_t us) override {
        std::this_thread::sleep_for(std::chrono::microseconds(us));
    }
    static SystemClock& Instance() {
        static SystemClock clock;
        return clock;
    }
};

}  // namespace morvane
