#pragma once
// A clock for tests: time stands still until someone sleeps, and a sleep
// moves it on at once. Safe to share between threads.
#include <atomic>
#include <cstdint>

#include "base/clock.h"

namespace morvane {

class VirtualClock final : public IClock {
public:
    explicit VirtualClock(uint64_t start_us = 0) : now_us_(start_us) {}
    uint32_t NowMs() override { return static_cast<uint32_t>(now_us_.load() / 1000); }
    void SleepMs(uint32_t ms) override { now_us_ += static_cast<uint64_t>(ms) * 1000; }
    uint64_t NowUs() override { return now_us_.load(); }
    void SleepUs(uint64_t us) override { now_us_ += us; }
    void Advance(uint64_t us) { now_us_ += us; }

private:
    std::atomic<uint64_t> now_us_;
};

}  // namespace morvane
