// The station's rules on their own: the operator's turn, the updater's time,
// the reprogram request and the retry rhythm; every wait ends on stop, and
// every guard ends what it began, also when an exception passes.
#include "programming/station_rules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// True when `done` becomes ready within `ms`.
template <class T>
bool ReadyWithin(std::future<T>& done, std::chrono::milliseconds ms) {
    return done.wait_for(ms) == std::future_status::ready;
}

struct WaitCase {
    const char* name;
    // Sets up what makes the wait wait; returns guards that must outlive it.
    std::function<std::vector<StationRules::Guard>(StationRules&)> hold;
    // The wait; true when it was granted.
    std::function<bool(StationRules&, const std::stop_token&)> wait;
};

TEST(StationRulesTest, StopEndsEveryWait) {
    const std::vector<WaitCase> cases = {
        {"a worker's start while the updater runs",
         [](StationRules& r) {
             std::vector<StationRules::Guard> held;
             held.push_back(r.BeginUpdater({}));
             return held;
         },
         [](StationRules& r, const std::stop_token& stop) {
             return static_cast<bool>(r.StartWorker(1, stop));
         }},
        {"a worker's start while the updater settles",
         [](StationRules& r) {
             r.BeginUpdater({}).Release();
             return std::vector<StationRules::Guard>{};
         },
         [](StationRules& r, const std::stop_token& stop) {
             return static_cast<bool>(r.StartWorker(1, stop));
         }},
        {"a turn while a lower line holds it",
         [](StationRules& r) {
             std::vector<StationRules::Guard> held;
             held.push_back(r.StartWorker(0, {}));
             held.push_back(r.StartWorker(1, {}));
             EXPECT_TRUE(r.AwaitTurn(0, {}));
             return held;
         },
         [](StationRules& r, const std::stop_token& stop) { return r.AwaitTurn(1, stop); }},
        {"the updater while another worker is on its link",
         [](StationRules& r) {
             std::vector<StationRules::Guard> held;
             held.push_back(r.StartWorker(0, {}));
             return held;
         },
         [](StationRules& r, const std::stop_token& stop) {
             return static_cast<bool>(r.BeginUpdater(stop));
         }},
        {"the cycle's examination while the updater runs",
         [](StationRules& r) {
             std::vector<StationRules::Guard> held;
             held.push_back(r.BeginUpdater({}));
             return held;
         },
         [](StationRules& r, const std::stop_token& stop) {
             return static_cast<bool>(r.BeginExamine(stop));
         }},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.name);
        StationRules rules(10s);
        std::vector<StationRules::Guard> held = c.hold(rules);
        std::stop_source stop;
        std::future<bool> granted =
            std::async(std::launch::async, [&] { return c.wait(rules, stop.get_token()); });
        EXPECT_FALSE(ReadyWithin(granted, 50ms)) << "the wait did not wait";
        stop.request_stop();
        ASSERT_TRUE(ReadyWithin(granted, 2s));
        EXPECT_FALSE(granted.get());
    }
}

// Of the lines waiting to ask, the lowest goes first once the open question
// has been answered, also when it began waiting after a higher one.
TEST(StationRulesTest, TheLowestLineWaitingToAskGoesFirst) {
    StationRules rules;
    StationRules::Guard first = rules.StartWorker(0, {});
    StationRules::Guard third = rules.StartWorker(2, {});
    ASSERT_TRUE(rules.AwaitTurn(0, {}));
    std::mutex mutex;
    std::vector<int> order;
    auto ask = [&](int line) {
        EXPECT_TRUE(rules.AwaitTurn(line, {}));
        {
            std::lock_guard lock(mutex);
            order.push_back(line);
        }
        rules.EndTurn(line);
    };
    std::thread waiting(ask, 2);
    std::this_thread::sleep_for(30ms);
    // Later, while line 2 waits.
    StationRules::Guard second = rules.StartWorker(1, {});
    std::thread later(ask, 1);
    std::this_thread::sleep_for(30ms);
    rules.EndTurn(0);
    waiting.join();
    later.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// Only a question takes the turn: a line that never asks holds nobody up,
// and a worker that has asked goes back to its logger only when the updater
// has left the station.
TEST(StationRulesTest, OnlyAQuestionTakesTheTurnAndTheUpdaterKeepsItsTime) {
    StationRules rules(50ms);
    StationRules::Guard quiet = rules.StartWorker(0, {});
    StationRules::Guard asking = rules.StartWorker(1, {});
    ASSERT_TRUE(rules.AwaitTurn(1, {})) << "line 0 has no question: line 1 asks at once";
    // While line 1's question is open it is off its link: the updater of
    // line 0 may start.
    StationRules::Guard updater = rules.BeginUpdater({}, 0);
    ASSERT_TRUE(updater);
    rules.EndTurn(1);
    std::future<bool> back =
        std::async(std::launch::async, [&] { return rules.BackOnLink(1, {}); });
    EXPECT_FALSE(ReadyWithin(back, 50ms)) << "back on the link while the updater runs";
    updater.Release();
    ASSERT_TRUE(ReadyWithin(back, 2s));
    EXPECT_TRUE(back.get());
}

// A guard left by an exception ends its worker and its turn, and the
// updater's time; nothing stays held.
TEST(StationRulesTest, GuardsEndWhatTheyBeganWhenAnExceptionPasses) {
    StationRules rules(50ms);
    EXPECT_THROW(
        {
            StationRules::Guard worker = rules.StartWorker(0, {});
            ASSERT_TRUE(rules.AwaitTurn(0, {}));
            StationRules::Guard updater = rules.BeginUpdater({});
            ASSERT_TRUE(updater);
            EXPECT_TRUE(rules.UpdaterRunning());
            throw std::runtime_error("the updater could not be started");
        },
        std::runtime_error);
    EXPECT_FALSE(rules.UpdaterRunning());
    EXPECT_EQ(rules.Running(), 0);
    StationRules::Guard next = rules.StartWorker(1, {});
    ASSERT_TRUE(next);
    EXPECT_TRUE(rules.AwaitTurn(1, {})) << "line 0's turn ended with it";
}

// The updater is alone on the loggers until its settling time after it has
// ended has passed: a worker's start and the cycle's examination wait so long.
TEST(StationRulesTest, TheUpdatersTimeLastsThroughTheWaitAfterIt) {
    StationRules rules(200ms);
    StationRules::Guard updater = rules.BeginUpdater({});
    ASSERT_TRUE(updater);
    std::future<Clock::time_point> examined = std::async(std::launch::async, [&] {
        StationRules::Guard examine = rules.BeginExamine({});
        return Clock::now();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(ReadyWithin(examined, 0ms));
    const Clock::time_point ended = Clock::now();
    updater.Release();
    EXPECT_FALSE(rules.UpdaterRunning());
    EXPECT_GE(examined.get() - ended, 190ms);
}

TEST(StationRulesTest, ReprogramReachesTheLinesPluggedWhenTakenUntilEachIsProgrammed) {
    StationRules rules;
    rules.TakeReprogramRequest(std::bitset<kStationLines>("00000011"));
    EXPECT_FALSE(rules.ReprogramPending(0)) << "no request yet";
    rules.RequestReprogram();
    rules.TakeReprogramRequest(std::bitset<kStationLines>("00000101"));
    EXPECT_TRUE(rules.ReprogramPending(0));
    EXPECT_FALSE(rules.ReprogramPending(1));
    EXPECT_TRUE(rules.ReprogramPending(2));
    // Taken once per request: the next cycle adds nothing.
    rules.TakeReprogramRequest(std::bitset<kStationLines>("00000010"));
    EXPECT_FALSE(rules.ReprogramPending(1));
    // Line 0 is busy for cycles: the request waits for it.
    EXPECT_TRUE(rules.ReprogramPending(0));
    rules.TakeReprogram(0);
    EXPECT_FALSE(rules.ReprogramPending(0));
    rules.ForgetLine(2);  // unplugged
    EXPECT_FALSE(rules.ReprogramPending(2));
}

TEST(StationRulesTest, AFailedLineStartsAgainOnceACycleHasPassed) {
    StationRules rules;
    const Clock::time_point t0 = Clock::now();
    EXPECT_TRUE(rules.MayRetry(3, t0));
    rules.NoteStart(3, t0);
    EXPECT_FALSE(rules.MayRetry(3, t0 + 99ms));
    EXPECT_TRUE(rules.MayRetry(3, t0 + 100ms));
    EXPECT_TRUE(rules.MayRetry(4, t0)) << "each line has its own rhythm";
    rules.ForgetLine(3);
    EXPECT_TRUE(rules.MayRetry(3, t0 + 1ms)) << "plugged in again: at once";
}

}  // namespace
}  // namespace morvane
