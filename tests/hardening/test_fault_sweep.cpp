// The programming sequence against a simulated logger that fails at every
// point of it: the cable is pulled at each command (before the logger gets it,
// and after it got it but before the answer is back) and in the middle of each
// multi-report data transfer (the language package among them); the logger
// answers busy for longer than a transaction; the logger answers an error
// status to each command in turn. In every case the watch loop must come
// back within the link's time-outs with a link code (or the logger's status)
// in the slot's status, and once the fault is gone the logger must end up
// holding exactly what a logger programmed without a fault holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/protocol_constants.h"
#include "link/gimp.h"
#include "link/hid_layer.h"
#include "link/wire_trace.h"
#include "profiles/profile_reader.h"
#include "programming/programming_codes.h"
#include "programming/watch_bus.h"
#include "programming/watch_loop.h"
#include "sim/logger_model.h"
#include "sim/simulated_hid_platform.h"
#include "sim/virtual_clock.h"
#include "tests/support/programming_rig.h"
#include "tests/support/recording_watch_owner.h"

namespace morvane {
namespace {

constexpr UnixTime kNow = 1700000000;  // 2023-11-14 22:13:20 UTC

// Where the cable is pulled, counted over every packet the host sends.
struct Cut {
    enum class When {
        kBeforeCommand,  // the command's first report never reaches the logger
        kAfterCommand,   // the logger has the whole command; its answer is lost
        kMidData,        // half of the data packet's reports have crossed
    };
    When when = When::kBeforeCommand;
    size_t index = 0;  // of the command or of the data packet
};

// One data packet the host sent: how many reports it took and which item the
// command before it announced.
struct DataTransfer {
    size_t reports = 0;
    uint16_t command = 0;
    uint8_t item = 0;
};

// A HID platform between the link and the simulated loggers that follows the
// host's packets report by report and pulls the plug at a chosen point.
class CablePlatform final : public IHidPlatform {
public:
    explicit CablePlatform(SimulatedHidPlatform& inner) : inner_(inner) {}

    void Arm(std::optional<Cut> cut) {
        std::lock_guard lock(mutex_);
        cut_ = cut;
        pulled_ = false;
    }
    bool Pulled() const {
        std::lock_guard lock(mutex_);
        return pulled_;
    }
    std::vector<uint16_t> Commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    std::vector<DataTransfer> Transfers() const {
        std::lock_guard lock(mutex_);
        return transfers_;
    }
    void ClearRecord() {
        std::lock_guard lock(mutex_);
        commands_.clear();
        transfers_.clear();
    }

    ResultCode ListDevices(std::vector<std::string>& paths) override {
        return inner_.ListDevices(paths);
    }
    ResultCode QueryDevice(const std::string& path, HidDeviceCaps& caps) override {
        return inner_.QueryDevice(path, caps);
    }
    ResultCode OpenDevice(const std::string& path, uint16_t expected_vendor,
                          std::unique_ptr<IHidDevice>& device) override;

    // Called by a device before and after each output report it passes on;
    // true when the plug is to be pulled now.
    bool BeforeReport(const uint8_t* report, size_t length);
    bool AfterReport();
    // A write failed: the host gives up the packet it was writing.
    void WriteFailed() {
        std::lock_guard lock(mutex_);
        left_ = 0;
    }

private:
    SimulatedHidPlatform& inner_;
    mutable std::mutex mutex_;
    std::optional<Cut> cut_;
    bool pulled_ = false;
    std::vector<uint16_t> commands_;
    std::vector<DataTransfer> transfers_;
    // The packet being written: its kind, reports left, reports written.
    uint8_t kind_ = 0;
    size_t left_ = 0;
    size_t written_ = 0;
    uint8_t last_item_ = 0;
};

class CableDevice final : public IHidDevice {
public:
    CableDevice(CablePlatform& cable, SimulatedHidPlatform& inner, std::string path,
                std::unique_ptr<IHidDevice> device)
        : cable_(cable), inner_(inner), path_(std::move(path)), device_(std::move(device)) {}

    ResultCode WriteReport(const uint8_t* report, size_t length) override {
        if (cable_.BeforeReport(report, length)) {
            inner_.Unplug(path_);
        }
        ResultCode rc = device_->WriteReport(report, length);
        if (rc != kOk) {
            cable_.WriteFailed();
        } else if (cable_.AfterReport()) {
            inner_.Unplug(path_);
        }
        return rc;
    }
    ResultCode ReadReports(uint8_t* buffer, size_t max_bytes, size_t report_length,
                           uint32_t timeout_ms, size_t& received) override {
        return device_->ReadReports(buffer, max_bytes, report_length, timeout_ms, received);
    }
    void FlushInput() override { device_->FlushInput(); }
    void SetInputBuffers(uint32_t count) override { device_->SetInputBuffers(count); }

private:
    CablePlatform& cable_;
    SimulatedHidPlatform& inner_;
    std::string path_;
    std::unique_ptr<IHidDevice> device_;
};

ResultCode CablePlatform::OpenDevice(const std::string& path, uint16_t expected_vendor,
                                     std::unique_ptr<IHidDevice>& device) {
    std::unique_ptr<IHidDevice> inner_device;
    ResultCode rc = inner_.OpenDevice(path, expected_vendor, inner_device);
    if (rc == kOk) {
        device = std::make_unique<CableDevice>(*this, inner_, path, std::move(inner_device));
    }
    return rc;
}

bool CablePlatform::BeforeReport(const uint8_t* report, size_t length) {
    std::lock_guard lock(mutex_);
    if (left_ == 0) {
        // A new packet starts at byte 1 of this report.
        PacketHeader header;
        if (length < 2 || !ParsePacketHeader(report + 1, length - 1, header)) {
            ADD_FAILURE() << "the host wrote a report that starts no packet";
            return false;
        }
        const size_t total = PacketHeaderSize(header.kind) + header.length;
        kind_ = header.kind;
        left_ = (total + length - 2) / (length - 1);
        written_ = 0;
        if (kind_ == kCommandPacket) {
            commands_.push_back(header.code);
            last_item_ = header.length > 0 ? report[1 + kCommandHeaderSize] : 0;
            if (cut_ && cut_->when == Cut::When::kBeforeCommand &&
                cut_->index == commands_.size() - 1) {
                pulled_ = true;
                return true;
            }
        } else {
            transfers_.push_back(
                {left_, commands_.empty() ? uint16_t{0} : commands_.back(), last_item_});
        }
    }
    return false;
}

bool CablePlatform::AfterReport() {
    std::lock_guard lock(mutex_);
    --left_;
    ++written_;
    if (!cut_ || pulled_) {
        return false;
    }
    const bool command = kind_ == kCommandPacket;
    if (command && left_ == 0 && cut_->when == Cut::When::kAfterCommand &&
        cut_->index == commands_.size() - 1) {
        pulled_ = true;
    }
    if (!command && cut_->when == Cut::When::kMidData && cut_->index == transfers_.size() - 1 &&
        written_ == (written_ + left_) / 2) {
        pulled_ = true;
    }
    return pulled_;
}

// What the slot showed in one cycle.
struct SlotStatus {
    int32_t state = 0;
    int32_t code = 0;
};

using testing::CetRules;
using testing::ExamplesFolder;
using testing::RecordingWatchOwner;
using testing::ScriptedDialogs;

// A code the link or the packet layer gives when the logger is gone: an OS
// error number passed through, or a code of the USB link, packet or transport
// families.
bool IsLinkCode(int32_t code) {
    const auto u = static_cast<uint32_t>(code);
    const uint32_t family = u & 0xFFFF0000u;
    return (u > 0 && u < 0x10000) || family == 0x50000000u || family == 0x80010000u ||
           family == 0x80080000u;
}

// One logger in slot 0 of a watch loop, with the profile selected.
class Bench {
public:
    Bench(const Profile& profile, LoggerModelConfig logger, SimLoggerConfig link = {})
        : model_(std::make_shared<LoggerModel>(logger)),
          logger_(std::make_shared<SimulatedLogger>(model_, link)) {
        dialogs_.default_answer = kDialogNo;
        WatchBusSetup setup;
        setup.platform = &cable_;
        setup.clock = &clock_;
        setup.services.dialogs = &owner_.Dialogs();
        setup.services.working_directory = ExamplesFolder();
        setup.services.clock = &clock_;
        setup.services.wall_clock = [] { return kNow; };
        setup.services.zone_rules = [](std::time_t) { return CetRules(); };
        bus_ = MakeWatchBus(std::move(setup));
        owner_.Attach(context_);
        context_.selected_profile = &profile;
        WatchLoopOptions options;
        options.now = [this] { return now_; };
        loop_ = std::make_unique<WatchLoop>(context_, *bus_, options);
        Plug();
    }

    void Plug() { inner_.Plug(logger_); }

    // One watch cycle with the attempt it launched; the statuses it posted
    // for the slot (but "being programmed") and the time it took on the
    // link's clock.
    std::vector<SlotStatus> Cycle(uint64_t* elapsed_us = nullptr) {
        owner_.Take();
        const uint64_t start = clock_.NowUs();
        now_ += std::chrono::milliseconds(kCycleSleepMs);
        EXPECT_TRUE(loop_->RunCycle());
        loop_->AwaitWorkers();
        if (elapsed_us != nullptr) {
            *elapsed_us = clock_.NowUs() - start;
        }
        std::vector<SlotStatus> posted;
        for (const testing::PostedStatus& s : owner_.Take()) {
            if (s.slot == 0 && s.state != kSlotProgramming) {
                posted.push_back({s.state, s.code});
            }
        }
        return posted;
    }
    // Cycles until the slot reports the logger programmed; false after `max`.
    bool CycleUntilProgrammed(int max = 4) {
        for (int i = 0; i < max; ++i) {
            for (const SlotStatus& s : Cycle()) {
                if (s.state == kSlotProgrammed) {
                    return true;
                }
            }
        }
        return false;
    }

    CablePlatform& Cable() { return cable_; }
    SimulatedLogger& Logger() { return *logger_; }
    LoggerModel& Model() { return *model_; }

private:
    VirtualClock clock_;
    SimulatedHidPlatform inner_{clock_};
    CablePlatform cable_{inner_};
    ScriptedDialogs dialogs_;  // every message box No, the prompt cancelled
    RecordingWatchOwner owner_{dialogs_};
    WatchContext context_;
    std::unique_ptr<ILoggerBus> bus_;
    std::unique_ptr<WatchLoop> loop_;
    std::chrono::steady_clock::time_point now_;
    std::shared_ptr<LoggerModel> model_;
    std::shared_ptr<SimulatedLogger> logger_;
};

// A channel record without bytes 2-5, where the logger counts the record's writes.
std::vector<std::array<uint8_t, 25>> WithoutWriteCounts(
    std::vector<std::array<uint8_t, 25>> records) {
    for (auto& record : records) {
        std::fill(record.begin() + 2, record.begin() + 6, 0);
    }
    return records;
}

// What a programmed logger holds. How often a channel record was written and
// how many cut-off data bodies it turned away are counts of attempts, not
// stored settings, so they are left out.
void ExpectSameStoredState(const LoggerModelState& got, const LoggerModelState& want) {
    EXPECT_EQ(got.password, want.password);
    EXPECT_EQ(got.items, want.items);
    EXPECT_EQ(got.extended, want.extended);
    EXPECT_EQ(WithoutWriteCounts(got.channel_records), WithoutWriteCounts(want.channel_records));
    EXPECT_EQ(got.channel_limits, want.channel_limits);
    EXPECT_EQ(got.channel_names, want.channel_names);
    EXPECT_EQ(got.channel_count, want.channel_count);
    EXPECT_EQ(got.text_lines, want.text_lines);
    EXPECT_EQ(got.action_table, want.action_table);
    EXPECT_EQ(got.alarm_zones, want.alarm_zones);
    EXPECT_EQ(got.alarm_delay, want.alarm_delay);
    EXPECT_EQ(got.alarm_led, want.alarm_led);
    EXPECT_EQ(got.display_enabled, want.display_enabled);
    EXPECT_EQ(got.time_zone_offset, want.time_zone_offset);
    EXPECT_EQ(got.daylight_saving, want.daylight_saving);
    EXPECT_EQ(got.start_parameters, want.start_parameters);
    EXPECT_EQ(got.logger_values, want.logger_values);
    EXPECT_EQ(got.clock, want.clock);
    EXPECT_EQ(got.started, want.started);
    EXPECT_EQ(got.programmed_once, want.programmed_once);
}

// The example profiles, each with a logger that takes its files.
struct SweepCase {
    const char* profile;
    uint16_t language_format;
    uint16_t layout_format;
};
// Names the case by its profile in test listings.
void PrintTo(const SweepCase& c, std::ostream* out) {
    *out << c.profile;
}

const SweepCase kCases[] = {
    {"Standard report, German", 100, 100}, {"Climate chamber", 101, 100},
    {"Cold chain, English", 101, 101},     {"Shipment PDF by mail", 100, 100},
    {"Export report, Chinese", 101, 100},
};

LoggerModelConfig LoggerFor(const Profile& profile, const SweepCase& c) {
    LoggerModelConfig config;
    config.model = static_cast<uint16_t>(profile.logger_type);
    config.serial = 4711;
    config.firmware_version = 136;  // 1.36.4: every block of the sequence applies
    config.firmware_build = 4;
    config.language_format = c.language_format;
    config.layout_format = c.layout_format;
    // The channels the profile's probe gives: the internal one first, when
    // used, then those of the external probe.
    for (int i = 0; i < profile.GetChannelCount(); ++i) {
        SimChannel channel;
        channel.kind = static_cast<uint8_t>(profile.GetChannelKind(i));
        const bool internal = i == 0 && (profile.internal_sensor || !profile.external_sensor);
        channel.probe_word = internal ? 0 : static_cast<uint16_t>(0x8000 | profile.sensor_type);
        config.channels.push_back(channel);
    }
    return config;
}

// The longest a cycle may take on the link's clock when the logger goes away:
// the open, the type and serial reads, and one transaction cut short, each
// bounded by the transaction and receive time-outs, and the time the data
// before the cut took.
constexpr uint64_t kCutCycleLimitUs =
    4ull * (kTransactionTimeoutMs + kReceiveTimeoutMs) * 1000 + 1'000'000;

class FaultSweepTest : public ::testing::TestWithParam<SweepCase> {
protected:
    void SetUp() override {
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        profiles_ = LoadProfiles(ExamplesFolder() + "/config.xml", kNow);
        profile_ = FindProfileByName(profiles_, GetParam().profile);
        ASSERT_NE(profile_, nullptr) << GetParam().profile;
        // The reference: the same logger programmed without a fault. Its
        // first cycle programs it and says so.
        Bench bench(*profile_, Logger());
        for (const SlotStatus& s : bench.Cycle()) {
            if (s.state != kSlotProgrammed) {
                ADD_FAILURE() << "the reference cycle posted state " << s.state << " code "
                              << std::hex << s.code << " after command "
                              << bench.Cable().Commands().back();
            }
        }
        commands_ = bench.Cable().Commands();
        transfers_ = bench.Cable().Transfers();
        reference_ = bench.Model().State();
        ASSERT_TRUE(reference_.started);
        ASSERT_GT(commands_.size(), 10u);
    }
    LoggerModelConfig Logger() const { return LoggerFor(*profile_, GetParam()); }

    // Pulls the cable at `cut`, checks the cycle, plugs the logger back in and
    // checks that it ends up programmed as the reference.
    void RunCut(const Cut& cut, const std::string& what) {
        SCOPED_TRACE(what);
        Bench bench(*profile_, Logger());
        bench.Cable().Arm(cut);
        uint64_t elapsed = 0;
        std::vector<SlotStatus> posted = bench.Cycle(&elapsed);
        ASSERT_TRUE(bench.Cable().Pulled());
        EXPECT_LE(elapsed, kCutCycleLimitUs);
        bool reported_code = false;
        for (const SlotStatus& s : posted) {
            EXPECT_NE(s.state, kSlotProgrammed);
            if (s.state == kSlotError) {
                EXPECT_TRUE(IsLinkCode(s.code)) << std::hex << s.code;
                reported_code = true;
            }
        }
        // Only a failed type read leaves the status line as it was.
        const bool type_read = cut.when != Cut::When::kMidData && cut.index == 0;
        EXPECT_TRUE(reported_code || type_read);
        // The slot is searching while the logger is away.
        bench.Cable().Arm(std::nullopt);
        for (const SlotStatus& s : bench.Cycle()) {
            EXPECT_EQ(s.state, kSlotSearching);
        }
        bench.Plug();
        ASSERT_TRUE(bench.CycleUntilProgrammed());
        ExpectSameStoredState(bench.Model().State(), reference_);
    }

    ProfileList profiles_;
    const Profile* profile_ = nullptr;
    LoggerModelState reference_;
    std::vector<uint16_t> commands_;
    std::vector<DataTransfer> transfers_;
};

TEST_P(FaultSweepTest, UnplugAtEveryCommand) {
    for (size_t i = 0; i < commands_.size(); ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "%04x", commands_[i]);
        RunCut({Cut::When::kBeforeCommand, i}, "before command " + std::to_string(i) + " " + code);
        RunCut({Cut::When::kAfterCommand, i}, "after command " + std::to_string(i) + " " + code);
    }
}

TEST_P(FaultSweepTest, UnplugInTheMiddleOfEveryTransfer) {
    bool language_package = false;
    for (size_t i = 0; i < transfers_.size(); ++i) {
        if (transfers_[i].reports < 2) {
            continue;
        }
        language_package = language_package || (transfers_[i].command == cmd::kWriteItem &&
                                                transfers_[i].item == kItemLanguagePackage);
        RunCut({Cut::When::kMidData, i}, "in data packet " + std::to_string(i) + " of item " +
                                             std::to_string(transfers_[i].item));
    }
    EXPECT_TRUE(language_package) << "the language package went in one report";
}

TEST_P(FaultSweepTest, BusyLongerThanATransaction) {
    // Each command is answered busy three times, 600 ms apart: 1.8 s of busy
    // per command, against the 1 s a transaction waits for an acknowledge.
    SimLoggerConfig link;
    link.busy_acks = 3;
    link.busy_interval_ms = 600;
    ASSERT_GT(link.busy_acks * link.busy_interval_ms, kTransactionTimeoutMs);
    Bench bench(*profile_, Logger(), link);
    ASSERT_TRUE(bench.CycleUntilProgrammed(2));
    ExpectSameStoredState(bench.Model().State(), reference_);
}

TEST_P(FaultSweepTest, ErrorStatusAtEachCommand) {
    const std::set<uint16_t> codes(commands_.begin(), commands_.end());
    for (uint16_t code : codes) {
        char text[32];
        std::snprintf(text, sizeof text, "error status to %04x", code);
        SCOPED_TRACE(text);
        SimLoggerConfig link;
        link.error_command = code;
        link.error_status = 0xA1;
        Bench bench(*profile_, Logger(), link);
        uint64_t elapsed = 0;
        std::vector<SlotStatus> posted = bench.Cycle(&elapsed);
        EXPECT_LE(elapsed, kCutCycleLimitUs);
        for (const SlotStatus& s : posted) {
            EXPECT_NE(s.state, kSlotProgrammed);
            if (s.state == kSlotError) {
                EXPECT_EQ(static_cast<uint32_t>(s.code), LoggerStatusCode(0xA1))
                    << std::hex << s.code;
            }
        }
        // The logger recovers: it programs as the reference.
        link.error_command.reset();
        bench.Logger().SetConfig(link);
        ASSERT_TRUE(bench.CycleUntilProgrammed());
        ExpectSameStoredState(bench.Model().State(), reference_);
    }
}

INSTANTIATE_TEST_SUITE_P(ExampleProfiles, FaultSweepTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                             std::string name;
                             for (const char* p = info.param.profile; *p != '\0'; ++p) {
                                 if (std::isalnum(static_cast<unsigned char>(*p))) {
                                     name += *p;
                                 }
                             }
                             return name;
                         });

}  // namespace
}  // namespace morvane
