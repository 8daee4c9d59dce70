// The watch loop cycle by cycle against simulated loggers.
#include <gtest/gtest.h>

#include <stdexcept>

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
        context_.owner = &owner_;
        context_.selected_profile = &profile_;
    }
    // One cycle; the statuses it posted.
    std::vector<Status> Cycle() {
        EXPECT_TRUE(loop_.RunCycle());
        return owner_.Take();
    }
    size_t StartCount(size_t logger) {
        return rig_.State(logger).start_parameters.has_value() ? 1 : 0;
    }

    ProgrammingRig rig_;
    RecordingWatchOwner owner_;
    Profile profile_;
    WatchContext context_;
    WatchLoop loop_{context_, rig_.Bus()};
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
    EXPECT_TRUE(Cycle().empty());  // programmed: nothing posted in this cycle
    EXPECT_EQ(StartCount(0), 1u);
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 4711, 0}}));
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 4711, 0}}));
    EXPECT_EQ(loop_.Table().last_serial[0], 4711u);
}

TEST_F(WatchLoopTest, UnplugKeepsTheLinesAndAMovedLoggerIsProgrammedAgain) {
    size_t first = rig_.Plug(Logger(10, 1));
    rig_.Plug(Logger(10, 2));
    Cycle();
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 1, 0}, {1, 2, 2, 0}}));
    rig_.Unplug(first);
    rig_.Trace().Clear();
    // Logger 2 is now in slot 0, where logger 1 was programmed: programmed again.
    EXPECT_EQ(Cycle(), (std::vector<Status>{{1, 0, 2, 0}}));
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 1u);
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 2, 0}, {1, 0, 2, 0}}));
    EXPECT_EQ(loop_.VisibleSlots(), 2);
}

TEST_F(WatchLoopTest, OnlyEightOfNineLoggersAreExamined) {
    for (uint32_t serial = 1; serial <= 9; ++serial) {
        rig_.Plug(Logger(10, serial));
    }
    Cycle();
    std::vector<Status> statuses = Cycle();
    ASSERT_EQ(statuses.size(), 8u);
    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(statuses[slot], (Status{slot, 2, slot + 1, 0}));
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
    EXPECT_TRUE(Cycle().empty());
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 99, 0}}));
}

TEST_F(WatchLoopTest, FailureIsRetriedEveryCycle) {
    LoggerModelConfig config = Logger(10, 5);
    config.password = Md5Hex("right");
    rig_.Plug(config);
    rig_.Dialogs().prompt_answer = "wrong";
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 1, 0, kCodeWrongPassword}}));
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 1, 0, kCodeWrongPassword}}));
    EXPECT_EQ(rig_.Dialogs().prompts.size(), 2u);
    rig_.Dialogs().prompt_answer = "right";
    EXPECT_TRUE(Cycle().empty());
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 5, 0}}));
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
    context_.reprogram_event.Set();
    EXPECT_TRUE(Cycle().empty());
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 3u);
    rig_.Trace().Clear();
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 1, 0}, {1, 2, 2, 0}, {2, 2, 3, 0}}));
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
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 1, 0}}));
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 1u);
}

class ThrowingBus final : public ILoggerBus {
public:
    ResultCode Enumerate(size_t&) override { throw std::runtime_error("broken"); }
    ResultCode Open(size_t) override { return kOk; }
    ResultCode GetDeviceType(uint16_t&) override { return kOk; }
    ResultCode GetSerialNumber(uint32_t&) override { return kOk; }
    int32_t Program(const Profile&) override { return 0; }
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
    WatchLoopOptions options;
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
    EXPECT_EQ(last[last.size() - 3], (Status{0, 2, 1, 0}));
    EXPECT_EQ(last[last.size() - 2], (Status{1, 1, 0, kCodeWrongPassword}));
    EXPECT_EQ(last[last.size() - 1], (Status{2, 3, 0, 11}));
}

}  // namespace
}  // namespace morvane
