// Loggers programmed side by side on workers: what each logger receives, the
// order of the operator's questions, the firmware updater's turn, an unplug
// on one slot, and stop. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "base/digest_hex.h"
#include "base/protocol_constants.h"
#include "programming/programming_codes.h"
#include "programming/station_rules.h"
#include "programming/watch_bus.h"
#include "programming/watch_loop.h"
#include "tests/support/inline_dispatcher.h"
#include "tests/support/programming_rig.h"

namespace morvane {
namespace {

using Clock = std::chrono::steady_clock;
using testing::CetRules;
using testing::kTestNow;
using testing::MakeProfile;

struct SlotCommand {
    uint16_t code = 0;
    std::vector<uint8_t> payload;
    bool operator==(const SlotCommand&) const = default;
};

// The host's commands per traced slot, in the order they crossed the wire,
// and when the last one of each slot went out.
class SlotTrace final : public IWireTrace {
public:
    void OnPacket(uint32_t, int slot, WireDirection dir, const Packet& packet) override {
        if (dir != WireDirection::kHost) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (packet.kind == kCommandPacket) {
            by_slot_[slot].push_back({packet.code, packet.body});
        }
        sent_at_[slot].push_back(Clock::now());
    }
    void OnUnknown(uint32_t, int, const uint8_t*, size_t) override {}
    std::map<int, std::vector<SlotCommand>> BySlot() const {
        std::lock_guard lock(mutex_);
        return by_slot_;
    }
    // Packets of `slot` sent between `from` and `to`.
    size_t SentBetween(int slot, Clock::time_point from, Clock::time_point to) const {
        std::lock_guard lock(mutex_);
        auto it = sent_at_.find(slot);
        if (it == sent_at_.end()) {
            return 0;
        }
        return static_cast<size_t>(std::count_if(it->second.begin(), it->second.end(),
                                                 [&](auto t) { return t >= from && t <= to; }));
    }

private:
    mutable std::mutex mutex_;
    std::map<int, std::vector<SlotCommand>> by_slot_;
    std::map<int, std::vector<Clock::time_point>> sent_at_;
};

// Answers every password prompt after a pause, noting its label and whether
// another question was open at the same time.
class OneAtATimeDialogs final : public IOperatorDialogs {
public:
    int MessageBox(const std::string&, MessageButtons) override { return kDialogNo; }
    int Prompt(PromptRequest& request) override {
        {
            std::lock_guard lock(mutex_);
            overlapped_ = overlapped_ || open_ > 0;
            ++open_;
            labels_.push_back(request.label);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        request.text = password;
        std::lock_guard lock(mutex_);
        --open_;
        return kDialogOk;
    }
    std::vector<std::string> Labels() const {
        std::lock_guard lock(mutex_);
        return labels_;
    }
    bool Overlapped() const {
        std::lock_guard lock(mutex_);
        return overlapped_;
    }
    std::string password = "secret";

private:
    mutable std::mutex mutex_;
    int open_ = 0;
    bool overlapped_ = false;
    std::vector<std::string> labels_;
};

// Every slot's last state, for the test thread to wait on.
class StateOwner final : public IWatchOwner {
public:
    explicit StateOwner(IOperatorDialogs& dialogs) : dialogs_(dialogs) {}
    void Attach(WatchContext& context) {
        context.owner = this;
        LineBoard& board = context.lines;
        board.SetWake([this, &board] {
            std::lock_guard lock(mutex_);
            for (const LineBoard::Change& change : board.TakeChanged()) {
                states_[change.line] = change.state.state;
            }
            changed_.notify_all();
        });
    }
    IOperatorDialogs& Dialogs() override { return dialogs_; }
    IUiDispatcher& Dispatcher() override { return dispatcher_; }

    std::optional<int32_t> State(int slot) {
        std::lock_guard lock(mutex_);
        auto it = states_.find(slot);
        return it != states_.end() ? std::optional<int32_t>(it->second) : std::nullopt;
    }
    bool WaitFor(const std::map<int, int32_t>& wanted) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::all_of(wanted.begin(), wanted.end(), [&](const auto& w) {
                auto it = states_.find(w.first);
                return it != states_.end() && it->second == w.second;
            });
        });
    }

private:
    IOperatorDialogs& dialogs_;
    testing::InlineDispatcher dispatcher_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, int32_t> states_;
};

// The attempts as the loop tells them, with the thread that told each.
class RecordingAttempts final : public IAttemptObserver {
public:
    void OnAttemptEnded(const ProgrammingAttempt& attempt) override {
        std::lock_guard lock(mutex_);
        attempts_.push_back(attempt);
        threads_.push_back(std::this_thread::get_id());
    }
    std::vector<ProgrammingAttempt> Attempts() const {
        std::lock_guard lock(mutex_);
        return attempts_;
    }
    std::vector<std::thread::id> Threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<ProgrammingAttempt> attempts_;
    std::vector<std::thread::id> threads_;
};

LoggerModelConfig Logger(uint32_t serial, std::string password = {}) {
    LoggerModelConfig c;
    c.model = kLoggerTypeKlv20;
    c.serial = serial;
    c.firmware_version = 136;
    c.firmware_build = 4;
    c.password = password.empty() ? "" : Md5Hex(password);
    return c;
}

SimLoggerConfig Latency(uint32_t us) {
    SimLoggerConfig link;
    link.report_latency_us = us;
    return link;
}

// A station of simulated loggers on the real system clock, its watch loop
// running on a thread of its own.
class Station {
public:
    explicit Station(bool parallel, std::string folder = testing::ExamplesFolder())
        : owner_(dialogs) {
        owner_.Attach(context_);
        profile = MakeProfile(kLoggerTypeKlv20);
        WatchBusSetup setup;
        setup.platform = &platform_;
        setup.trace = &trace;
        setup.stop = context_.stop.Token();
        setup.services.dialogs = &dialogs;
        setup.services.working_directory = std::move(folder);
        setup.services.wall_clock = [] { return kTestNow; };
        setup.services.zone_rules = [](std::time_t) { return CetRules(); };
        setup.firmware_check = [this](uint32_t number, int32_t type, int line, IOperatorDialogs&) {
            if (check_firmware) {
                check_firmware(number, type, line);
            }
        };
        bus_ = MakeWatchBus(std::move(setup));
        WatchLoopOptions options;
        options.parallel = parallel;
        options.attempts = &attempts;
        loop_ = std::make_unique<WatchLoop>(context_, *bus_, options);
    }
    ~Station() { Stop(); }

    std::string Plug(LoggerModelConfig config, SimLoggerConfig link = {}) {
        auto model = std::make_shared<LoggerModel>(std::move(config));
        models_.push_back(model);
        return platform_.Plug(std::make_shared<SimulatedLogger>(model, link));
    }
    bool Started(size_t logger) const {
        return models_.at(logger)->State().start_parameters.has_value();
    }
    void Start() {
        context_.selected_profile = &profile;
        thread_ = std::thread([this] { loop_->Run(); });
    }
    void Stop() {
        context_.stop.Request();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    StateOwner& Owner() { return owner_; }
    StationRules& Rules() { return context_.rules; }
    const WatchLoop& Loop() const { return *loop_; }

    OneAtATimeDialogs dialogs;
    SlotTrace trace;
    RecordingAttempts attempts;
    Profile profile;
    // Set before Start: the firmware check each worker calls, with its line.
    std::function<void(uint32_t, int32_t, int)> check_firmware;

private:
    SimulatedHidPlatform platform_;
    StateOwner owner_;
    WatchContext context_;
    std::unique_ptr<ILoggerBus> bus_;
    std::unique_ptr<WatchLoop> loop_;
    std::vector<std::shared_ptr<LoggerModel>> models_;
    std::thread thread_;
};

// A slot's commands without the watch cycle's identification (device type,
// device information) repeated before and after the programming, as often as
// the cycles came round (one at a time, a logger waits cycles for its turn).
std::vector<SlotCommand> Programming(std::vector<SlotCommand> commands) {
    auto identification = [&](size_t at) {
        return at + 1 < commands.size() && commands[at].code == cmd::kGetDeviceType &&
               commands[at + 1].code == cmd::kGetDeviceInfo;
    };
    size_t begin = 0;
    while (identification(begin)) {
        begin += 2;
    }
    commands.erase(commands.begin(), commands.begin() + static_cast<std::ptrdiff_t>(begin));
    while (commands.size() >= 2 && identification(commands.size() - 2)) {
        commands.resize(commands.size() - 2);
    }
    return commands;
}

struct SameWireCase {
    const char* name;
    std::vector<LoggerModelConfig> loggers;
    std::vector<uint32_t> latency_us;
};

// Each logger receives, byte for byte and in the same order, what it receives
// when the loggers are programmed one at a time.
TEST(ParallelProgrammingTest, EachSlotReceivesWhatItReceivesOneAtATime) {
    const std::vector<SameWireCase> cases = {
        {"three loggers, no password", {Logger(11), Logger(12), Logger(13)}, {0, 0, 0}},
        {"passwords, different link speeds",
         {Logger(21, "secret"), Logger(22), Logger(23, "secret")},
         {300, 0, 100}},
        {"eight loggers",
         {Logger(31), Logger(32), Logger(33), Logger(34), Logger(35), Logger(36), Logger(37),
          Logger(38)},
         {0, 50, 0, 50, 0, 50, 0, 50}},
    };
    for (const SameWireCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<int, std::vector<SlotCommand>> traces[2];
        for (bool parallel : {false, true}) {
            Station station(parallel);
            std::map<int, int32_t> programmed;
            for (size_t i = 0; i < c.loggers.size(); ++i) {
                station.Plug(c.loggers[i], Latency(c.latency_us[i]));
                programmed[static_cast<int>(i)] = kSlotProgrammed;
            }
            station.Start();
            ASSERT_TRUE(station.Owner().WaitFor(programmed));
            station.Stop();
            traces[parallel ? 1 : 0] = station.trace.BySlot();
        }
        ASSERT_EQ(traces[1].size(), c.loggers.size());
        for (const auto& [slot, commands] : traces[0]) {
            SCOPED_TRACE(slot);
            EXPECT_GT(commands.size(), 20u);
            EXPECT_TRUE(Programming(commands) == Programming(traces[1][slot]));
        }
    }
}

// The record hears of every worker's attempt, from the loop's one thread.
TEST(ParallelProgrammingTest, AttemptsAreToldFromTheLoopsThread) {
    Station station(true);
    station.Plug(Logger(81), Latency(300));
    station.Plug(Logger(82));
    LoggerModelConfig wrong = Logger(83, "secret");
    station.dialogs.password = "wrong";
    station.Plug(wrong);
    station.Start();
    ASSERT_TRUE(
        station.Owner().WaitFor({{0, kSlotProgrammed}, {1, kSlotProgrammed}, {2, kSlotError}}));
    station.Stop();
    std::vector<ProgrammingAttempt> attempts = station.attempts.Attempts();
    std::vector<std::thread::id> threads = station.attempts.Threads();
    ASSERT_GE(attempts.size(), 3u);
    std::map<int, ProgrammingAttempt> first;
    for (const ProgrammingAttempt& attempt : attempts) {
        first.try_emplace(attempt.slot, attempt);
    }
    EXPECT_EQ(first[0].serial, 81u);
    EXPECT_EQ(first[0].result, 0);
    EXPECT_EQ(first[0].firmware_number, std::optional<uint32_t>(1364));
    EXPECT_EQ(first[1].serial, 82u);
    EXPECT_EQ(first[2].result, kCodeWrongPassword);
    EXPECT_TRUE(std::all_of(threads.begin(), threads.end(),
                            [&](std::thread::id id) { return id == threads.front(); }));
}

// Questions come one at a time and name their USB position, and a question
// holds up only its own logger: the slow first logger reaches its prompt
// last, and the second is asked (and programmed) without waiting for it.
TEST(ParallelProgrammingTest, PasswordPromptsComeOneAtATimeAndHoldOnlyTheirLogger) {
    Station station(true);
    station.Plug(Logger(41, "secret"), Latency(2000));
    station.Plug(Logger(42, "secret"));
    station.Plug(Logger(43));
    station.Start();
    ASSERT_TRUE(station.Owner().WaitFor(
        {{0, kSlotProgrammed}, {1, kSlotProgrammed}, {2, kSlotProgrammed}}));
    EXPECT_FALSE(station.dialogs.Overlapped());
    std::vector<std::string> labels = station.dialogs.Labels();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].rfind("USB position 2: ", 0), 0u) << labels[0];
    EXPECT_EQ(labels[1].rfind("USB position 1: ", 0), 0u) << labels[1];
}

// A firmware check holds only its own logger: while the first logger's
// check downloads for a long time, the others are programmed.
TEST(ParallelProgrammingTest, AFirmwareCheckHoldsOnlyItsOwnLogger) {
    Station station(true);
    std::atomic<bool> others_done_during_check{false};
    station.check_firmware = [&](uint32_t, int32_t, int line) {
        if (line != 0) {
            return;
        }
        // A slow download: the others finish meanwhile.
        for (int i = 0; i < 200 && !(station.Started(1) && station.Started(2)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        others_done_during_check = station.Started(1) && station.Started(2);
    };
    for (uint32_t serial : {81u, 82u, 83u}) {
        station.Plug(Logger(serial));
    }
    station.Start();
    ASSERT_TRUE(station.Owner().WaitFor(
        {{0, kSlotProgrammed}, {1, kSlotProgrammed}, {2, kSlotProgrammed}}));
    EXPECT_TRUE(others_done_during_check);
}

// A logger that answers busy for a long time holds up nobody: its
// identification runs on its own worker, and the healthy logger at the
// next position is programmed meanwhile.
TEST(ParallelProgrammingTest, ABusyLoggerHoldsUpNoOther) {
    Station station(true);
    SimLoggerConfig busy;
    busy.busy_acks = 2;  // every command of it takes over a second
    station.Plug(Logger(91), busy);
    station.Plug(Logger(92));
    station.Start();
    ASSERT_TRUE(station.Owner().WaitFor({{1, kSlotProgrammed}}));
    EXPECT_NE(station.Owner().State(0), kSlotProgramming)
        << "the busy logger is still answering its identification";
    EXPECT_FALSE(station.Started(0));
}

// The updater talks to loggers itself: it waits until the slot being
// programmed has finished, no slot sends while it runs, and no other slot
// sends until its settling time after it has passed (the updated logger
// re-enumerates meanwhile).
TEST(ParallelProgrammingTest, FirmwareUpdaterWaitsForRunningSlots) {
    Station station(true);
    // The check of the logger with firmware 1.36.5 runs the updater.
    constexpr uint32_t kUpdatedFirmware = 1365;
    Clock::time_point updater_begin;
    Clock::time_point updater_end;
    bool first_done_before = false;
    station.check_firmware = [&](uint32_t firmware_number, int32_t, int line) {
        if (firmware_number != kUpdatedFirmware) {
            return;
        }
        StationRules::Guard updater = station.Rules().BeginUpdater({}, line);
        ASSERT_TRUE(updater);
        updater_begin = Clock::now();
        first_done_before = station.Started(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        updater_end = Clock::now();
    };
    station.Plug(Logger(51), Latency(3000));  // a long programming
    station.Start();
    ASSERT_TRUE(station.Owner().WaitFor({{0, kSlotProgramming}}));
    LoggerModelConfig older = Logger(52);
    older.firmware_build = 5;
    station.Plug(older);
    station.Plug(Logger(53));
    ASSERT_TRUE(station.Owner().WaitFor(
        {{0, kSlotProgrammed}, {1, kSlotProgrammed}, {2, kSlotProgrammed}}));
    EXPECT_TRUE(first_done_before);
    for (int slot : {0, 1, 2}) {
        // The slot whose check runs the updater sends nothing meanwhile either.
        EXPECT_EQ(station.trace.SentBetween(slot, updater_begin, updater_end), 0u) << slot;
    }
    const auto settled = updater_end + std::chrono::milliseconds(kUpdaterSettleMs - 100);
    EXPECT_EQ(station.trace.SentBetween(2, updater_begin, settled), 0u);
    EXPECT_GT(station.trace.SentBetween(2, settled, Clock::now()), 0u);
}

TEST(ParallelProgrammingTest, UnplugMidTransferFailsOnlyThatSlot) {
    Station station(true);
    station.Plug(Logger(61), Latency(200));
    SimLoggerConfig cut = Latency(200);
    cut.unplug_after_reports = 60;
    station.Plug(Logger(62), cut);
    station.Plug(Logger(63), Latency(200));
    station.Start();
    // The unplugged logger frees its line; the one behind it keeps its own
    // line and is not programmed again.
    ASSERT_TRUE(
        station.Owner().WaitFor({{0, kSlotProgrammed}, {1, kSlotSearching}, {2, kSlotProgrammed}}));
    station.Stop();
    std::map<uint32_t, std::vector<std::pair<int, int32_t>>> by_serial;
    for (const ProgrammingAttempt& a : station.attempts.Attempts()) {
        by_serial[a.serial].push_back({a.slot, a.result});
    }
    using Tries = std::vector<std::pair<int, int32_t>>;
    EXPECT_EQ(by_serial[61], (Tries{{0, kOk}}));
    ASSERT_EQ(by_serial[62].size(), 1u);
    EXPECT_EQ(by_serial[62][0].first, 1);
    EXPECT_NE(by_serial[62][0].second, kOk);
    EXPECT_EQ(by_serial[63], (Tries{{2, kOk}}));
    EXPECT_TRUE(station.Started(0));
    EXPECT_FALSE(station.Started(1));
    EXPECT_TRUE(station.Started(2));
}

TEST(ParallelProgrammingTest, StopEndsEveryWorker) {
    Station station(true);
    for (uint32_t serial = 71; serial < 79; ++serial) {
        station.Plug(Logger(serial), Latency(3000));
    }
    station.Start();
    std::map<int, int32_t> busy;
    for (int slot = 0; slot < 8; ++slot) {
        busy[slot] = kSlotProgramming;
    }
    ASSERT_TRUE(station.Owner().WaitFor(busy));
    station.Stop();  // joins the loop, which joins its workers
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_FALSE(station.Started(i)) << i;
    }
    EXPECT_EQ(station.Rules().Running(), 0);
}

}  // namespace
}  // namespace morvane
