// The watch thread on its own thread: simulated loggers end to end, and
// shutdown while a logger is being programmed.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/station/watch_thread.h"
#include "programming/watch_loop.h"
#include "tests/support/programming_rig.h"
#include "tests/support/recording_watch_owner.h"

namespace morvane {
namespace {

using testing::MakeProfile;
using testing::ProgrammingRig;
using testing::RecordingWatchOwner;

// Takes statuses until shutdown has begun, then refuses them, as the window does.
void RefuseOnceStopping(RecordingWatchOwner& owner, const WatchContext& context) {
    owner.RefuseWhen([&context] { return context.stop.Requested(); });
}

// The rig's bus, telling when programming has begun and holding it there a while.
class SlowBus final : public ILoggerBus {
public:
    explicit SlowBus(ILoggerBus& inner) : inner_(inner) {}
    ResultCode Enumerate(size_t& count) override { return inner_.Enumerate(count); }
    ResultCode Open(size_t index) override { return inner_.Open(index); }
    ResultCode GetDeviceType(uint16_t& type) override { return inner_.GetDeviceType(type); }
    ResultCode GetSerialNumber(uint32_t& serial) override { return inner_.GetSerialNumber(serial); }
    void Close() override { inner_.Close(); }
    std::string DeviceKey(size_t index) const override { return inner_.DeviceKey(index); }
    std::unique_ptr<ILoggerSession> OpenSession(size_t index, ResultCode& rc) override {
        std::unique_ptr<ILoggerSession> inner = inner_.OpenSession(index, rc);
        return inner ? std::make_unique<Session>(*this, std::move(inner)) : nullptr;
    }
    std::atomic<bool> programming{false};
    std::atomic<bool> finished{false};

private:
    class Session final : public ILoggerSession {
    public:
        Session(SlowBus& bus, std::unique_ptr<ILoggerSession> inner)
            : bus_(bus), inner_(std::move(inner)) {}
        ResultCode Identify(uint16_t& type, uint32_t& serial) override {
            return inner_->Identify(type, serial);
        }
        ProgrammingOutcome Program(const Profile& profile,
                                   const SessionServices& services) override {
            bus_.programming.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            // Reads the profile after the stop request.
            ProgrammingOutcome outcome = inner_->Program(profile, services);
            bus_.finished.store(true);
            return outcome;
        }

    private:
        SlowBus& bus_;
        std::unique_ptr<ILoggerSession> inner_;
    };
    ILoggerBus& inner_;
};

TEST(WatchThreadTest, ShutdownDuringProgrammingWaitsForTheThread) {
    ProgrammingRig rig;
    LoggerModelConfig config;
    config.model = 10;
    rig.Plug(config);
    SlowBus bus(rig.Bus());
    WatchContext context;
    RecordingWatchOwner owner(rig.Dialogs());
    RefuseOnceStopping(owner, context);
    owner.Attach(context);
    ProfileList profiles;
    profiles.push_back(std::make_unique<Profile>(MakeProfile(10)));
    const Profile* selected = profiles.front().get();
    context.PublishProfiles(std::move(profiles), selected);

    WatchLoop loop(context, bus);
    std::atomic<int> result{-1};
    std::thread thread([&] { result = loop.Run(); });
    while (!bus.programming.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // As the window does at shutdown: stop, wait for the thread, then free.
    context.stop.Request();
    thread.join();
    EXPECT_TRUE(bus.finished.load());
    EXPECT_EQ(result.load(), 0);
    context.ClearProfiles();
    EXPECT_TRUE(rig.State(0).start_parameters.has_value());
}

// A reload replaces the profile list while a logger is being programmed
// from it: the attempt keeps programming from the old list, which is freed
// as soon as that attempt has ended, not kept until the window closes.
TEST(WatchThreadTest, AReplacedProfileListIsFreedWhenItsLastAttemptHasEnded) {
    ProgrammingRig rig;
    LoggerModelConfig config;
    config.model = 10;
    rig.Plug(config);
    SlowBus bus(rig.Bus());
    WatchContext context;
    RecordingWatchOwner owner(rig.Dialogs());
    owner.Attach(context);
    ProfileList first;
    first.push_back(std::make_unique<Profile>(MakeProfile(10)));
    const Profile* selected = first.front().get();
    context.PublishProfiles(std::move(first), selected);
    std::weak_ptr<const ProfileList> old_list = context.HoldProfiles();

    WatchLoop loop(context, bus);
    std::thread thread([&] { loop.Run(); });
    while (!bus.programming.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ProfileList second;
    second.push_back(std::make_unique<Profile>(MakeProfile(10)));
    second.front()->name = Cp1252Text("Reloaded");
    const Profile* reloaded = second.front().get();
    context.PublishProfiles(std::move(second), reloaded);
    EXPECT_FALSE(old_list.expired()) << "the attempt under way still programs from it";
    while (!bus.finished.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The loop takes the ended attempt within a few milliseconds.
    for (int i = 0; i < 2000 && !old_list.expired(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(old_list.expired());
    context.stop.Request();
    thread.join();
    EXPECT_TRUE(rig.State(0).start_parameters.has_value());
}

// Keeps the name each attempt carries.
class OperatorNames final : public IAttemptObserver {
public:
    void OnAttemptEnded(const ProgrammingAttempt& attempt) override {
        std::lock_guard lock(mutex_);
        names_.push_back(Windows1252ToUtf8(attempt.operator_name));
    }
    std::vector<std::string> Names() const {
        std::lock_guard lock(mutex_);
        return names_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> names_;
};

// Every attempt carries the name typed at the prompt (Windows-1252 there,
// UTF-8 in the attempt), whatever the profile's own ProgrammedBy says.
TEST(WatchThreadTest, SimulatedLoggersAreProgrammedOnceEndToEnd) {
    testing::ScriptedDialogs dialogs;
    dialogs.default_answer = kDialogNo;
    WatchContext context;
    RecordingWatchOwner owner(dialogs);
    RefuseOnceStopping(owner, context);
    owner.Attach(context);
    ProfileList profiles;
    profiles.push_back(std::make_unique<Profile>(MakeProfile(11)));
    profiles.front()->programmed_by = Cp1252Text("Warehouse");
    const Profile* selected = profiles.front().get();
    context.PublishProfiles(std::move(profiles), nullptr);
    context.SignIn({Cp1252Text("M\xFCller"), ""});

    WatchThreadOptions options;
    auto names = std::make_shared<OperatorNames>();
    options.attempts = names;
    std::string error;
    SimulationPlan plan;
    ASSERT_TRUE(ParseSimulationPlan("3", plan, error)) << error;
    options.simulate = plan;
    options.once = true;
    std::optional<OnceOutcome> outcome;
    options.once_finished = [&](const OnceOutcome& o) { outcome = o; };
    options.working_directory = testing::ExamplesFolder();
    std::thread thread([&] { RunWatchThread(context, options); });
    // The thread idles until a profile is selected.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    context.SelectProfile(selected);
    thread.join();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->loggers, 3);
    EXPECT_EQ(outcome->programmed, 3);
    EXPECT_EQ(owner.CountState(kSlotProgrammed), 3u);
    EXPECT_EQ(names->Names(), std::vector<std::string>(3, "M\xC3\xBCller"));
}

TEST(WatchThreadTest, StopEndsAnIdleThread) {
    WatchContext context;
    WatchThreadOptions options;
    options.simulate = SimulationPlan{};
    std::atomic<int> result{-1};
    std::thread thread([&] { result = RunWatchThread(context, options); });
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    context.stop.Request();
    thread.join();
    EXPECT_EQ(result.load(), 0);
}

// The one stop request ends the thread wherever it waits: between commands of
// a sequence at full speed, for a logger that answers busy for ever, for one
// that never answers. Nothing is reported programmed after it. (The time goal
// is measured by morvane-bench-stop; the bound here only catches a stop that
// is not seen.)
TEST(WatchThreadTest, StopEndsTheThreadInEveryLoggerState) {
    struct Case {
        const char* name;
        SimulatedLoggerSpec logger;
    };
    SimulatedLoggerSpec full_speed;
    full_speed.report_latency_ms = 1;
    SimulatedLoggerSpec busy;
    busy.busy_acks = 100;  // a minute of busy acknowledges per command
    SimulatedLoggerSpec silent;
    silent.no_answer = true;
    for (const Case& c : {Case{"programming", full_speed}, Case{"busy for ever", busy},
                          Case{"not answering", silent}}) {
        SCOPED_TRACE(c.name);
        ProgrammingRig rig;  // only for its scripted dialogs
        WatchContext context;
        RecordingWatchOwner owner(rig.Dialogs());
        RefuseOnceStopping(owner, context);
        owner.Attach(context);
        ProfileList profiles;
        profiles.push_back(std::make_unique<Profile>(MakeProfile(11)));
        const Profile* selected = profiles.front().get();
        context.PublishProfiles(std::move(profiles), selected);
        WatchThreadOptions options;
        options.simulate = SimulationPlan{{c.logger}};
        options.working_directory = testing::ExamplesFolder();
        std::atomic<bool> ended{false};
        std::thread thread([&] {
            RunWatchThread(context, options);
            ended = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        auto stop_at = std::chrono::steady_clock::now();
        context.stop.Request();
        while (!ended.load() &&
               std::chrono::steady_clock::now() - stop_at < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(ended.load());
        thread.join();
        EXPECT_LT(std::chrono::steady_clock::now() - stop_at, std::chrono::seconds(1));
        EXPECT_EQ(owner.CountState(kSlotProgrammed), 0u);
    }
}

}  // namespace
}  // namespace morvane
