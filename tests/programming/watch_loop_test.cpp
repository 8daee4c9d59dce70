// The watch loop cycle by cycle against simulated loggers: each cycle waits
// for the workers it launched, and the retry rhythm's clock moves one cycle
// (100 ms) per cycle.
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <utility>

#include "base/protocol_constants.h"
#include "programming/programming_codes.h"
#include "programming/watch_loop.h"
#include "tests/support/programming_rig.h"
#include "tests/support/recording_watch_owner.h"

namespace morvane {
namespace {

using testing::MakeProfile;
using testing::ProgrammingRig;
using testing::RecordingWatchOwner;

using Status = testing::PostedStatus;

LoggerModelConfig Logger(uint16_t model, uint32_t serial) {
    LoggerModelConfig c;
    c.model = model;
    c.serial = serial;
    c.firmware_version = 136;
    c.firmware_build = 4;
    return c;
}

class WatchLoopTest : public ::testing::Test {
protected:
    WatchLoopTest() : owner_(rig_.Dialogs()), profile_(MakeProfile(10)) {
        owner_.Attach(context_);
        context_.selected_profile = &profile_;
    }
    // One cycle and the workers it launched; the statuses it posted.
    std::vector<Status> Cycle(std::chrono::milliseconds later = std::chrono::milliseconds(100)) {
        now_ += later;
        EXPECT_TRUE(loop_.RunCycle());
        loop_.AwaitWorkers();
        return owner_.Take();
    }
    WatchLoopOptions Options() {
        WatchLoopOptions options;
        options.now = [this] { return now_; };
        options.attempts = &attempts_;
        return options;
    }
    class Attempts final : public IAttemptObserver {
    public:
        void OnAttemptEnded(const ProgrammingAttempt& attempt) override { all.push_back(attempt); }
        std::vector<ProgrammingAttempt> all;
    };
    size_t StartCount(size_t logger) {
        return rig_.State(logger).start_parameters.has_value() ? 1 : 0;
    }

    ProgrammingRig rig_;
    RecordingWatchOwner owner_;
    Profile profile_;
    WatchContext context_;
    std::chrono::steady_clock::time_point now_;
    Attempts attempts_;
    WatchLoop loop_{context_, rig_.Bus(), Options()};
};

TEST_F(WatchLoopTest, NoLoggerReportsSlotZeroSearching) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 0, 0, 0}}));
    }
    EXPECT_EQ(loop_.VisibleSlots(), 0);
}

TEST_F(WatchLoopTest, NoProfileSelectedAbandonsTheCycle) {
    rig_.Plug(Logger(10, 7));
    context_.selected_profile = nullptr;
    EXPECT_FALSE(loop_.RunCycle());
    EXPECT_TRUE(owner_.Take().empty());
}

TEST_F(WatchLoopTest, ProgrammedThenReportedFromTheNextCycle) {
    rig_.Plug(Logger(10, 4711));
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 4, 4711, 0}}));  // being programmed
    EXPECT_EQ(StartCount(0), 1u);
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 4711, kProgrammedVerified}}));
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 4711, kProgrammedVerified}}));
    EXPECT_EQ(loop_.Table().last_serial[0], 4711u);
}

// Lines follow loggers: an unplug frees only its own line, nobody moves up
// or is programmed again, and a new logger takes the lowest free line.
TEST_F(WatchLoopTest, LoggersKeepTheirLinesWhateverIsUnplugged) {
    size_t first = rig_.Plug(Logger(10, 1));
    rig_.Plug(Logger(10, 2));
    rig_.Plug(Logger(10, 3));
    Cycle();
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 1, kProgrammedVerified},
                                            {1, 2, 2, kProgrammedVerified},
                                            {2, 2, 3, kProgrammedVerified}}));
    rig_.Unplug(first);
    rig_.Trace().Clear();
    EXPECT_EQ(Cycle(),
              (std::vector<Status>{
                  {0, 0, 1, 0}, {1, 2, 2, kProgrammedVerified}, {2, 2, 3, kProgrammedVerified}}));
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 0u);
    rig_.Plug(Logger(10, 4));
    EXPECT_EQ(Cycle(),
              (std::vector<Status>{
                  {0, 4, 4, 0}, {1, 2, 2, kProgrammedVerified}, {2, 2, 3, kProgrammedVerified}}));
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 4, kProgrammedVerified},
                                            {1, 2, 2, kProgrammedVerified},
                                            {2, 2, 3, kProgrammedVerified}}));
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 1u);
    EXPECT_EQ(loop_.VisibleSlots(), 3);
}

// New loggers found in one enumeration take the free lines in the order of
// their USB ports, not in the order the system lists them.
TEST_F(WatchLoopTest, NewLoggersTakeTheFreeLinesInPortOrder) {
    size_t first = rig_.Plug(Logger(10, 1));
    size_t second = rig_.Plug(Logger(10, 2));
    Cycle();
    // Plugged into the ports in the order 3, 4, but listed as 4, 3: the
    // system reuses the lower node of a logger unplugged later.
    rig_.Unplug(second);
    rig_.Plug(Logger(10, 3));
    rig_.Unplug(first);
    rig_.Plug(Logger(10, 4));
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 4, 3, 0}, {1, 4, 4, 0}}));
}

TEST_F(WatchLoopTest, OnlyEightOfNineLoggersAreExamined) {
    for (uint32_t serial = 1; serial <= 9; ++serial) {
        rig_.Plug(Logger(10, serial));
    }
    Cycle();
    std::vector<Status> statuses = Cycle();
    ASSERT_EQ(statuses.size(), 8u);
    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(statuses[slot], (Status{slot, 2, slot + 1, kProgrammedVerified}));
    }
    EXPECT_FALSE(rig_.State(8).start_parameters.has_value());
}

TEST_F(WatchLoopTest, TypesDecideWhatIsReported) {
    rig_.Plug(Logger(11, 1));  // another model: state 3, never programmed
    rig_.Plug(Logger(13, 2));  // unknown model: never reported
    rig_.Plug(Logger(10, 3));
    for (int i = 0; i < 2; ++i) {
        std::vector<Status> statuses = Cycle();
        ASSERT_FALSE(statuses.empty());
        EXPECT_EQ(statuses[0], (Status{0, 3, 0, 11})) << "the code names the logger's model";
        for (const Status& s : statuses) {
            EXPECT_NE(s.slot, 1);
        }
    }
    EXPECT_FALSE(rig_.State(0).start_parameters.has_value());
    EXPECT_EQ(StartCount(2), 1u);
}

TEST_F(WatchLoopTest, Type268IsTreatedAsKlv23) {
    profile_ = MakeProfile(12);
    rig_.Plug(Logger(268, 99));
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 4, 99, 0}}));
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 99, kProgrammedVerified}}));
}

// A failed logger is tried again once per cycle, and its line keeps the
// error meanwhile: no "being programmed" between two failures.
TEST_F(WatchLoopTest, FailureIsRetriedOncePerCycleAndKeepsItsError) {
    LoggerModelConfig config = Logger(10, 5);
    config.password = Md5Hex("right");
    rig_.Plug(config);
    rig_.Dialogs().prompt_answer = "wrong";
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 4, 5, 0}, {0, 1, 0, kCodeWrongPassword}}));
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 1, 0, kCodeWrongPassword}}));
    EXPECT_EQ(rig_.Dialogs().prompts.size(), 2u);
    // Less than a cycle's time later: not tried again, the error stays.
    EXPECT_TRUE(Cycle(std::chrono::milliseconds(10)).empty());
    EXPECT_EQ(rig_.Dialogs().prompts.size(), 2u);
    rig_.Dialogs().prompt_answer = "right";
    EXPECT_TRUE(Cycle().empty());  // programmed: reported from the next cycle on
    EXPECT_EQ(rig_.Dialogs().prompts.size(), 3u);
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 5, kProgrammedVerified}}));
}

// Cancel at a logger's password prompt: not asked again while it stays
// plugged in; plugged in again, it is asked again.
TEST_F(WatchLoopTest, CancelledPasswordIsNotAskedAgainWhilePlugged) {
    LoggerModelConfig config = Logger(10, 5);
    config.password = Md5Hex("right");
    size_t logger = rig_.Plug(config);
    rig_.Dialogs().prompt_answer.reset();  // Cancel
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 4, 5, 0}, {0, 1, 0, kCodeWrongPassword}}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 1, 0, kCodeWrongPassword}}));
    }
    EXPECT_EQ(rig_.Dialogs().prompts.size(), 1u);
    EXPECT_EQ(rig_.Dialogs().prompts[0].label.rfind("USB position 1: ", 0), 0u);
    rig_.Unplug(logger);
    Cycle();
    rig_.Plug(config);
    rig_.Dialogs().prompt_answer = "right";
    Cycle();
    EXPECT_EQ(rig_.Dialogs().prompts.size(), 2u);
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 5, kProgrammedVerified}}));
    // Each plugging has its own sequence number in the attempts.
    ASSERT_EQ(attempts_.all.size(), 2u);
    EXPECT_NE(attempts_.all[0].plug_sequence, attempts_.all[1].plug_sequence);
}

TEST_F(WatchLoopTest, LinkErrorsAreReportedWithTheirCodes) {
    SimLoggerConfig link;
    link.error_command = cmd::kGetDeviceInfo;
    link.error_status = 0x33;
    rig_.Plug(Logger(10, 5), link);
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 1, 0, static_cast<int32_t>(0x80020033)}}));
}

TEST_F(WatchLoopTest, ReprogramOnYesProgramsEveryConnectedLoggerOnce) {
    for (uint32_t serial = 1; serial <= 3; ++serial) {
        rig_.Plug(Logger(10, serial));
    }
    Cycle();
    Cycle();
    rig_.Trace().Clear();
    context_.rules.RequestReprogram();
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 4, 1, 0}, {1, 4, 2, 0}, {2, 4, 3, 0}}));
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 3u);
    rig_.Trace().Clear();
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 1, kProgrammedVerified},
                                            {1, 2, 2, kProgrammedVerified},
                                            {2, 2, 3, kProgrammedVerified}}));
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 0u);
}

TEST_F(WatchLoopTest, NewProfileWithoutYesProgramsOnlyNewLoggers) {
    rig_.Plug(Logger(10, 1));
    Cycle();
    Profile other = MakeProfile(10);
    other.name = "Other";
    context_.selected_profile = &other;
    rig_.Plug(Logger(10, 2));
    rig_.Trace().Clear();
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 1, kProgrammedVerified}, {1, 4, 2, 0}}));
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 1u);
}

// Yes while a logger is being programmed: it is programmed once more, with
// the new profile, when its attempt has ended.
TEST_F(WatchLoopTest, ReprogramReachesALoggerBeingProgrammed) {
    LoggerModelConfig config = Logger(10, 5);
    config.password = Md5Hex("right");
    rig_.Plug(config);
    rig_.Dialogs().prompt_answer = "right";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> asked;
    bool first = true;
    rig_.Dialogs().on_prompt = [&] {
        if (std::exchange(first, false)) {
            asked.set_value();
            released.wait();
        }
    };
    now_ += std::chrono::milliseconds(100);
    ASSERT_TRUE(loop_.RunCycle());
    asked.get_future().wait();  // the worker is inside its attempt
    Profile other = MakeProfile(10);
    other.name = "Other";
    context_.selected_profile = &other;
    context_.rules.RequestReprogram();
    now_ += std::chrono::milliseconds(100);
    ASSERT_TRUE(loop_.RunCycle());  // the line is busy in this cycle
    release.set_value();
    loop_.AwaitWorkers();
    Cycle();  // programmed once more, with the new profile
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 5, kProgrammedVerified}}));
    ASSERT_EQ(attempts_.all.size(), 2u);
    EXPECT_EQ(attempts_.all[0].profile, &profile_);
    EXPECT_EQ(attempts_.all[1].profile, &other);
    EXPECT_EQ(attempts_.all[1].result, 0);
}

class ThrowingBus final : public ILoggerBus {
public:
    ResultCode Enumerate(size_t&) override { throw std::runtime_error("broken"); }
    ResultCode Open(size_t) override { return kOk; }
    ResultCode GetDeviceType(uint16_t&) override { return kOk; }
    ResultCode GetSerialNumber(uint32_t&) override { return kOk; }
    std::unique_ptr<ILoggerSession> OpenSession(size_t, ResultCode& rc) override {
        rc = kErrNotSupported;
        return nullptr;
    }
};

TEST_F(WatchLoopTest, AnExceptionIsReportedOnSlotZeroWithItsOwnCode) {
    ThrowingBus bus;
    WatchLoop loop(context_, bus);
    EXPECT_FALSE(loop.RunCycle());
    EXPECT_EQ(owner_.Take(), (std::vector<Status>{{0, 1, 0, kCodeUnexpectedError}}));
    EXPECT_NE(kCodeUnexpectedError, kCodeCannotReprogram);
}

TEST_F(WatchLoopTest, OnceModeEndsWhenEveryLoggerHasAFinalState) {
    LoggerModelConfig locked = Logger(10, 2);
    locked.password = Md5Hex("right");
    rig_.Plug(Logger(10, 1));
    rig_.Plug(locked);
    rig_.Plug(Logger(11, 3));
    rig_.Dialogs().prompt_answer = "wrong";
    std::optional<OnceOutcome> outcome;
    WatchLoopOptions options = Options();
    options.once = true;
    options.once_finished = [&](const OnceOutcome& o) { outcome = o; };
    WatchLoop loop(context_, rig_.Bus(), options);
    EXPECT_EQ(loop.Run(), 0);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->loggers, 3);
    EXPECT_EQ(outcome->programmed, 1);
    EXPECT_EQ(rig_.Dialogs().prompts.size(), 1u);  // a failure is not retried in once mode
    std::vector<Status> last = owner_.Take();
    ASSERT_GE(last.size(), 3u);
    EXPECT_EQ(last[last.size() - 3], (Status{0, 2, 1, kProgrammedVerified}));
    EXPECT_EQ(last[last.size() - 2], (Status{1, 1, 0, kCodeWrongPassword}));
    EXPECT_EQ(last[last.size() - 1], (Status{2, 3, 0, 11}));
}

}  // namespace
}  // namespace morvane
