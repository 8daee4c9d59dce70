// The watch loop cycle by cycle against simulated loggers: each cycle waits
// for the workers it launched, and the retry rhythm's clock moves one cycle
// (100 ms) per cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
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

TEST_F(WatchLoopTest, NoLoggerReportsSlotZeroSearchingOnce) {
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 0, 0, 0}}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Cycle().empty()) << "nothing changed: nothing is published";
    }
    EXPECT_EQ(loop_.VisibleSlots(), 0);
}

TEST_F(WatchLoopTest, NoProfileSelectedAbandonsTheCycle) {
    rig_.Plug(Logger(10, 7));
    context_.selected_profile = nullptr;
    EXPECT_FALSE(loop_.RunCycle());
    EXPECT_TRUE(owner_.Take().empty());
}

// The worker identifies, programs and ends within the cycle that launched
// it; the line says "being programmed", then "programmed" with the profile
// and the time, and nothing more while the logger stays.
TEST_F(WatchLoopTest, ProgrammedWithItsProfileAndTimeThenSilent) {
    rig_.Plug(Logger(10, 4711));
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 4, 4711, 0}, {0, 2, 4711, kProgrammedVerified}}));
    EXPECT_EQ(StartCount(0), 1u);
    std::optional<LineState> line = context_.lines.Latest(0);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->profile, profile_.name.bytes);
    ASSERT_TRUE(line->programmed_at);
    ASSERT_EQ(attempts_.all.size(), 1u);
    EXPECT_EQ(*line->programmed_at, attempts_.all[0].ended);
    EXPECT_TRUE(Cycle().empty());
    EXPECT_EQ(loop_.Table().last_serial[0], 4711u);
}

// Lines follow loggers: an unplug frees only its own line, nobody moves up
// or is programmed again, and a new logger takes the lowest free line.
TEST_F(WatchLoopTest, LoggersKeepTheirLinesWhateverIsUnplugged) {
    size_t first = rig_.Plug(Logger(10, 1));
    rig_.Plug(Logger(10, 2));
    rig_.Plug(Logger(10, 3));
    Cycle();
    EXPECT_TRUE(Cycle().empty());
    rig_.Unplug(first);
    rig_.Trace().Clear();
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 0, 0, 0}}));
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 0u);
    rig_.Plug(Logger(10, 4));
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 4, 4, 0}, {0, 2, 4, kProgrammedVerified}}));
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
    Cycle();
    EXPECT_EQ(context_.lines.Latest(0)->serial, 3u);
    EXPECT_EQ(context_.lines.Latest(1)->serial, 4u);
}

// The station's lines: eight by default, more for a larger hub; loggers
// beyond them are not programmed.
TEST_F(WatchLoopTest, LoggersBeyondTheLinesAreNotProgrammed) {
    for (int lines : {8, 16}) {
        SCOPED_TRACE(lines);
        ProgrammingRig rig;
        RecordingWatchOwner owner(rig.Dialogs());
        WatchContext context;
        owner.Attach(context);
        context.selected_profile = &profile_;
        WatchLoopOptions options = Options();
        options.lines = lines;
        WatchLoop loop(context, rig.Bus(), options);
        for (int serial = 1; serial <= lines + 1; ++serial) {
            rig.Plug(Logger(10, static_cast<uint32_t>(serial)));
        }
        ASSERT_TRUE(loop.RunCycle());
        loop.AwaitWorkers();
        EXPECT_EQ(owner.CountState(kSlotProgrammed), static_cast<size_t>(lines));
        EXPECT_EQ(loop.VisibleSlots(), lines);
        EXPECT_FALSE(rig.State(static_cast<size_t>(lines)).start_parameters.has_value());
    }
}

TEST_F(WatchLoopTest, TypesDecideWhatIsReported) {
    rig_.Plug(Logger(11, 1));  // another model: state 3, never programmed
    rig_.Plug(Logger(13, 2));  // unknown model: never reported
    rig_.Plug(Logger(10, 3));
    std::vector<Status> statuses = Cycle();
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), Status{0, 3, 0, 11}), statuses.end())
        << "the code names the logger's model";
    for (const Status& s : statuses) {
        EXPECT_NE(s.slot, 1);
    }
    EXPECT_TRUE(Cycle().empty());
    EXPECT_FALSE(rig_.State(0).start_parameters.has_value());
    EXPECT_EQ(StartCount(2), 1u);
    // Another profile for the other model: that logger is programmed now.
    Profile klv21 = MakeProfile(11);
    context_.selected_profile = &klv21;
    Cycle();
    EXPECT_EQ(StartCount(0), 1u);
    EXPECT_EQ(context_.lines.Latest(0)->state, kSlotProgrammed);
}

// A profile that is not approved writes nothing to a logger: the line says
// why, until the station's list is read again with the approval.
TEST_F(WatchLoopTest, AProfileNotApprovedWritesNothingUntilItIs) {
    profile_.not_approved = "not approved since ann changed it";
    rig_.Plug(Logger(10, 4711));
    for (int i = 0; i < 2; ++i) {
        Cycle();
        std::optional<LineState> line = context_.lines.Latest(0);
        ASSERT_TRUE(line);
        EXPECT_EQ(line->state, kSlotError);
        ASSERT_TRUE(line->failure);
        EXPECT_EQ(line->failure->code, kCodeProfileNotApproved);
    }
    EXPECT_EQ(StartCount(0), 0u);
    EXPECT_TRUE(attempts_.all.empty()) << "no attempt: nothing was tried";
    profile_.not_approved.clear();
    Cycle();
    EXPECT_EQ(context_.lines.Latest(0)->state, kSlotProgrammed);
    EXPECT_EQ(StartCount(0), 1u);
}

TEST_F(WatchLoopTest, Type268IsTreatedAsKlv23) {
    profile_ = MakeProfile(12);
    rig_.Plug(Logger(268, 99));
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 4, 99, 0}, {0, 2, 99, kProgrammedVerified}}));
}

// A failed logger is tried again once per cycle, and its line keeps the
// error meanwhile: no "being programmed" between two failures.
TEST_F(WatchLoopTest, FailureIsRetriedOncePerCycleAndKeepsItsError) {
    LoggerModelConfig config = Logger(10, 5);
    config.password = Md5Hex("right");
    rig_.Plug(config);
    rig_.Dialogs().prompt_answer = "wrong";
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 4, 5, 0}, {0, 1, 5, kCodeWrongPassword}}));
    EXPECT_TRUE(Cycle().empty()) << "the same error again changes nothing";
    EXPECT_EQ(rig_.Dialogs().prompts.size(), 2u);
    // Less than a cycle's time later: not tried again, the error stays.
    EXPECT_TRUE(Cycle(std::chrono::milliseconds(10)).empty());
    EXPECT_EQ(rig_.Dialogs().prompts.size(), 2u);
    rig_.Dialogs().prompt_answer = "right";
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 2, 5, kProgrammedVerified}}));
    EXPECT_EQ(rig_.Dialogs().prompts.size(), 3u);
}

// Cancel at a logger's password prompt: not asked again while it stays
// plugged in; plugged in again, it is asked again.
TEST_F(WatchLoopTest, CancelledPasswordIsNotAskedAgainWhilePlugged) {
    LoggerModelConfig config = Logger(10, 5);
    config.password = Md5Hex("right");
    size_t logger = rig_.Plug(config);
    rig_.Dialogs().prompt_answer.reset();  // Cancel
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 4, 5, 0}, {0, 1, 5, kCodeWrongPassword}}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(Cycle().empty());
    }
    EXPECT_EQ(rig_.Dialogs().prompts.size(), 1u);
    EXPECT_EQ(rig_.Dialogs().prompts[0].label.rfind("USB position 1: ", 0), 0u);
    rig_.Unplug(logger);
    Cycle();
    rig_.Plug(config);
    rig_.Dialogs().prompt_answer = "right";
    EXPECT_EQ(Cycle().back(), (Status{0, 2, 5, kProgrammedVerified}));
    EXPECT_EQ(rig_.Dialogs().prompts.size(), 2u);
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
    rig_.Trace().Clear();
    context_.rules.RequestReprogram();
    Cycle();
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 3u);
    rig_.Trace().Clear();
    Cycle();
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 0u);
}

TEST_F(WatchLoopTest, NewProfileWithoutYesProgramsOnlyNewLoggers) {
    rig_.Plug(Logger(10, 1));
    Cycle();
    Profile other = MakeProfile(10);
    other.name = Cp1252Text("Other");
    context_.selected_profile = &other;
    rig_.Plug(Logger(10, 2));
    rig_.Trace().Clear();
    EXPECT_EQ(Cycle(), (std::vector<Status>{{1, 4, 2, 0}, {1, 2, 2, kProgrammedVerified}}));
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 1u);
}

// Yes, then another profile picked with No: the batch of the Yes ended with
// it, and nothing is programmed with the profile that got No. (One at a
// time, the Yes had reached lines the single worker had not come to yet.)
TEST_F(WatchLoopTest, AYesEndsWhenAnotherProfileIsPicked) {
    for (uint32_t serial = 1; serial <= 3; ++serial) {
        rig_.Plug(Logger(10, serial));
    }
    Cycle();
    context_.rules.RequestReprogram();
    context_.rules.TakeReprogramRequest(std::bitset<kStationLines>("111"));
    Profile other = MakeProfile(10);
    other.name = Cp1252Text("Other");
    context_.rules.EndReprogram();
    context_.selected_profile = &other;
    rig_.Trace().Clear();
    Cycle();
    EXPECT_EQ(rig_.Count(cmd::kSetStartParameters), 0u);
    ASSERT_EQ(attempts_.all.size(), 3u);
}

// A reprogram that fails shows its error, never the "Verified." of the
// attempt before it: a single-use logger refuses the second programming.
TEST_F(WatchLoopTest, AFailedReprogramNeverLooksProgrammed) {
    profile_ = MakeProfile(12);  // single use is a KLV23's
    LoggerModelConfig single = Logger(12, 8);
    single.single_use = true;
    rig_.Plug(single);
    EXPECT_EQ(Cycle().back(), (Status{0, 2, 8, kProgrammedVerified}));
    context_.rules.RequestReprogram();
    EXPECT_EQ(Cycle(), (std::vector<Status>{{0, 4, 8, 0}, {0, 1, 8, kCodeCannotReprogram}}));
    for (int i = 0; i < 3; ++i) {
        for (const Status& s : Cycle()) {
            EXPECT_NE(s.state, kSlotProgrammed) << s;
        }
    }
    EXPECT_EQ(context_.lines.Latest(0)->state, kSlotError);
}

// One at a time: a line that keeps failing waits its retry rhythm while the
// lines after it are programmed, one after the other.
TEST_F(WatchLoopTest, OneAtATimeVisitsEveryLineInTurn) {
    SimLoggerConfig failing;
    failing.error_command = cmd::kSetStartParameters;
    failing.error_status = 0x33;
    rig_.Plug(Logger(10, 1), failing);
    rig_.Plug(Logger(10, 2));
    rig_.Plug(Logger(10, 3));
    WatchLoopOptions options = Options();
    options.parallel = false;
    WatchLoop loop(context_, rig_.Bus(), options);
    for (int i = 0; i < 4; ++i) {
        now_ += std::chrono::milliseconds(100);
        ASSERT_TRUE(loop.RunCycle());
        loop.AwaitWorkers();
    }
    EXPECT_EQ(context_.lines.Latest(0)->state, kSlotError);
    EXPECT_EQ(context_.lines.Latest(1)->state, kSlotProgrammed);
    EXPECT_EQ(context_.lines.Latest(2)->state, kSlotProgrammed);
    EXPECT_EQ(StartCount(1) + StartCount(2), 2u);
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
    other.name = Cp1252Text("Other");
    context_.selected_profile = &other;
    context_.rules.RequestReprogram();
    now_ += std::chrono::milliseconds(100);
    ASSERT_TRUE(loop_.RunCycle());  // the line is busy in this cycle
    release.set_value();
    loop_.AwaitWorkers();
    Cycle();  // programmed once more, with the new profile
    EXPECT_TRUE(Cycle().empty());
    ASSERT_EQ(attempts_.all.size(), 2u);
    EXPECT_EQ(attempts_.all[0].profile, &profile_);
    EXPECT_EQ(attempts_.all[1].profile, &other);
    EXPECT_EQ(attempts_.all[1].result, 0);
    EXPECT_EQ(context_.lines.Latest(0)->profile, "Other");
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
    EXPECT_EQ(outcome->table.state[0], kSlotProgrammed);
    EXPECT_EQ(outcome->table.state[1], kSlotError);
    EXPECT_EQ(outcome->table.code[1], kCodeWrongPassword);
    EXPECT_EQ(outcome->table.state[2], kSlotWrongType);
    EXPECT_FALSE(outcome->interrupted);
}

}  // namespace
}  // namespace morvane
