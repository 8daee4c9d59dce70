// Figures of the programming subsystem, run from the examples folder
// (or MORVANE_SOURCE_DIR/examples):
// 1. Programming one KLV21 logger with the examples' language package and
//    layout over the simulated full-speed link (1 ms per 64-byte report), as
//    a ratio to the floor: the time the same programming takes when the host
//    costs nothing, i.e. every report that crosses the wire at 1 ms plus the
//    pauses the protocol prescribes, less the wire time that runs during a
//    pause. The floor is that run's length on a virtual clock. The figure is
//    the median of five runs. Goal: at most 1.03.
// 2. What recording an attempt adds to programming one logger: the time one
//    row takes (made from the attempt and written in its own synced
//    transaction into an SQLite file on the disk of the current folder), as
//    a share of the median programming time of 1. Goal: at most 2 %.
// 3. The CPU the watch loop uses with eight programmed loggers connected, as
//    a share of one core (the simulated loggers run in the same process and
//    are counted too), the loggers programmed side by side. Goal: at most 1 %.
// 4. Eight KLV21 loggers programmed side by side over the full-speed link,
//    with a language package of 64 KiB and its 256 KiB font file: the wall
//    time from the watch loop's start until every line says programmed,
//    divided by the same for one logger ("parallel ratio"; goal at most
//    1.05), and the same eight one at a time ("one-at-a-time ratio", about 8);
//    the parallel ratio also with the examples' small files, where each
//    logger's first steps weigh most, for eight loggers and for sixteen on a
//    station of sixteen lines (goal at most 1.05 each).
// 5. What the read-back before the start adds to programming one such KLV21
//    (64 KiB package, 256 KiB font file, 1 ms per report): with the default
//    Verify=settings, as a share of the time without it ("verify overhead";
//    goal at most 5 %); and with Verify=all, the time the package, fonts and
//    layout take to read back divided by the time they take to write
//    ("verify all overhead", in percent; goal at most 105 %).
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/hid_platform.h"
#include "logger_files/language_package.h"
#include "profiles/profile_reader.h"
#include "programming/program_logger.h"
#include "programming/watch_bus.h"
#include "programming/watch_loop.h"
#include "records/programming_recorder.h"
#include "records/sqlite_record_store.h"
#include "sim/logger_model.h"
#include "sim/simulated_hid_platform.h"
#include "sim/simulated_logger.h"
#include "sim/virtual_clock.h"
#include "tests/support/inline_dispatcher.h"

namespace morvane {
namespace {

constexpr uint32_t kFullSpeedLatencyUs = 1000;
constexpr int kLoopLoggers = 8;
constexpr double kCpuWindowSeconds = 5.0;
constexpr int kProgrammingRuns = 5;

// Counts the reports that cross the wire in both directions.
class CountingDevice final : public IHidDevice {
public:
    CountingDevice(std::unique_ptr<IHidDevice> inner, std::atomic<uint64_t>& reports)
        : inner_(std::move(inner)), reports_(reports) {}
    ResultCode WriteReport(const uint8_t* report, size_t length) override {
        ResultCode rc = inner_->WriteReport(report, length);
        if (rc == kOk) {
            ++reports_;
        }
        return rc;
    }
    ResultCode ReadReports(uint8_t* buffer, size_t max_bytes, size_t report_length,
                           uint32_t timeout_ms, size_t& received) override {
        ResultCode rc = inner_->ReadReports(buffer, max_bytes, report_length, timeout_ms, received);
        if (rc == kOk && report_length > 0) {
            reports_ += received / report_length;
        }
        return rc;
    }
    void FlushInput() override { inner_->FlushInput(); }
    void SetInputBuffers(uint32_t count) override { inner_->SetInputBuffers(count); }

private:
    std::unique_ptr<IHidDevice> inner_;
    std::atomic<uint64_t>& reports_;
};

class CountingPlatform final : public IHidPlatform {
public:
    explicit CountingPlatform(IHidPlatform& inner) : inner_(inner) {}
    ResultCode ListDevices(std::vector<std::string>& paths) override {
        return inner_.ListDevices(paths);
    }
    ResultCode QueryDevice(const std::string& path, HidDeviceCaps& caps) override {
        return inner_.QueryDevice(path, caps);
    }
    ResultCode OpenDevice(const std::string& path, uint16_t vendor,
                          std::unique_ptr<IHidDevice>& device) override {
        std::unique_ptr<IHidDevice> inner;
        ResultCode rc = inner_.OpenDevice(path, vendor, inner);
        if (rc == kOk) {
            device = std::make_unique<CountingDevice>(std::move(inner), reports);
        }
        return rc;
    }
    std::atomic<uint64_t> reports{0};

private:
    IHidPlatform& inner_;
};

// A clock with the pauses the steps take summed up.
class PauseCountingClock final : public IClock {
public:
    explicit PauseCountingClock(IClock& base) : base_(base) {}
    uint32_t NowMs() override { return base_.NowMs(); }
    void SleepMs(uint32_t ms) override {
        paused_ms += ms;
        base_.SleepMs(ms);
    }
    uint64_t NowUs() override { return base_.NowUs(); }
    void SleepUs(uint64_t us) override {
        paused_ms += us / 1000;
        base_.SleepUs(us);
    }
    std::atomic<uint64_t> paused_ms{0};

private:
    IClock& base_;
};

class NullDialogs final : public IOperatorDialogs {
public:
    int MessageBox(const std::string&, MessageButtons) override { return kDialogNo; }
    int Prompt(PromptRequest&) override { return kDialogCancel; }
};

// Counts the "programmed" reports, and the slots that have reported their
// logger as programmed at least once.
class ProgrammedOwner final : public IWatchOwner {
public:
    void Attach(WatchContext& context) {
        context.owner = this;
        LineBoard& board = context.lines;
        board.SetWake([this, &board] {
            for (const LineBoard::Change& change : board.TakeChanged()) {
                Changed(change.line, change.state.state);
            }
        });
    }
    void Changed(int slot, int32_t state) {
        if (state != kSlotProgrammed) {
            return;
        }
        ++reports;
        if (slot >= 0 && slot < kMaxSlots && !done_[slot]) {
            done_[slot] = true;
            ++slots;
        }
    }
    IOperatorDialogs& Dialogs() override { return dialogs_; }
    IUiDispatcher& Dispatcher() override { return dispatcher_; }
    std::atomic<int> reports{0};
    std::atomic<int> slots{0};

private:
    std::array<bool, kMaxSlots> done_{};
    NullDialogs dialogs_;
    testing::InlineDispatcher dispatcher_;
};

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

LoggerModelConfig ModelFor(const Profile& profile, uint32_t serial) {
    LoggerModelConfig config;
    config.model = static_cast<uint16_t>(profile.logger_type);
    config.serial = serial;
    config.firmware_version = 136;
    config.firmware_build = 4;
    config.language_format = 101;
    config.layout_format = 101;
    config.channels.clear();
    for (int i = 0; i < profile.GetChannelCount(); ++i) {
        bool probe = profile.external_sensor && (i > 0 || !profile.internal_sensor);
        config.channels.push_back(
            {static_cast<uint8_t>(profile.GetChannelKind(i)),
             probe ? static_cast<uint16_t>(0x8000 | profile.sensor_type) : uint16_t{0}});
    }
    return config;
}

std::string ExamplesFolder() {
    if (const char* source = std::getenv("MORVANE_SOURCE_DIR")) {
        return std::string(source) + "/examples";
    }
    return ".";
}

// The examples' KLV21 profile with a language package and a layout of format 101.
constexpr char kBenchProfile[] = "Cold chain, English";

struct ProgrammingRun {
    double seconds = 0.0;
    uint64_t reports = 0;
    uint64_t paused_ms = 0;
    LoggerModelState state;
};

// Programs a fresh simulated logger once. `clock` times the wire, the link
// and the pauses: the system clock for the measured run, a virtual clock for
// the floor (time passes only on the wire and in pauses).
bool ProgramOnce(const Profile& profile, const std::string& folder, IClock& clock,
                 ProgrammingRun& run, VerifyLevel verify = VerifyLevel::kSettings) {
    SimulatedHidPlatform sim(clock);
    SimLoggerConfig link;
    link.report_latency_us = kFullSpeedLatencyUs;
    auto model = std::make_shared<LoggerModel>(ModelFor(profile, 2001));
    const std::string path = sim.Plug(std::make_shared<SimulatedLogger>(model, link));
    CountingPlatform platform(sim);
    PauseCountingClock pauses(clock);
    NullDialogs dialogs;
    WatchBusSetup setup;
    setup.platform = &platform;
    setup.clock = &clock;
    setup.services.dialogs = &dialogs;
    setup.services.working_directory = folder;
    setup.services.clock = &pauses;
    setup.services.verify = verify;
    std::unique_ptr<ILoggerBus> bus = MakeWatchBus(std::move(setup));
    size_t count = 0;
    ResultCode open_rc = kOk;
    std::unique_ptr<ILoggerSession> session;
    if (bus->Enumerate(count) != kOk || count != 1 ||
        (session = bus->OpenSession(0, open_rc)) == nullptr) {
        std::fprintf(stderr, "the simulated logger cannot be opened\n");
        return false;
    }
    platform.reports = 0;
    const uint64_t begin = clock.NowUs();
    int32_t rc = session->Program(profile, SessionServices{}).result;
    run.seconds = static_cast<double>(clock.NowUs() - begin) / 1e6;
    if (rc != 0) {
        // A read that times out after reports were dropped means the host did
        // not read for longer than its queue holds (a loaded machine), not a
        // fault of the logger.
        std::fprintf(stderr, "programming failed: %x (%llu reports dropped by the host's queue)\n",
                     static_cast<uint32_t>(rc),
                     static_cast<unsigned long long>(sim.DroppedReports(path)));
        return false;
    }
    run.reports = platform.reports.load();
    run.paused_ms = pauses.paused_ms.load();
    run.state = model->State();
    return true;
}

bool ProgrammingRatio(const ProfileList& profiles, const std::string& folder, double& ratio,
                      double& median_seconds) {
    const Profile* profile = FindProfileByName(profiles, kBenchProfile);
    if (profile == nullptr || profile->logger_type != kLoggerTypeKlv21) {
        std::fprintf(stderr, "no KLV21 profile \"%s\" in %s/config.xml\n", kBenchProfile,
                     folder.c_str());
        return false;
    }
    // The floor first: it also checks that the sequence runs through. It can
    // only be less than reports and pauses together (reports that cross the
    // wire during a pause); more means a read waited out its time-out.
    ProgrammingRun floor;
    VirtualClock virtual_clock;
    if (!ProgramOnce(*profile, folder, virtual_clock, floor)) {
        return false;
    }
    const double serial_seconds =
        static_cast<double>(floor.reports) * 0.001 + static_cast<double>(floor.paused_ms) / 1000.0;
    if (floor.seconds <= 0.0 || floor.seconds > serial_seconds + 1e-6) {
        std::fprintf(stderr, "the floor run took %.3f s for %.3f s of reports and pauses\n",
                     floor.seconds, serial_seconds);
        return false;
    }
    // The median of a few runs, each on a fresh logger: a scheduling hiccup
    // of a loaded machine (a wake-up a few ms late) is not the host's time,
    // and one run in several may catch one.
    std::vector<ProgrammingRun> runs(kProgrammingRuns);
    std::vector<double> ratios;
    for (ProgrammingRun& run : runs) {
        if (!ProgramOnce(*profile, folder, SystemClock::Instance(), run)) {
            return false;
        }
        if (run.reports != floor.reports || run.paused_ms != floor.paused_ms) {
            std::fprintf(stderr, "a run differs from the floor run: %llu reports, %llu ms paused\n",
                         static_cast<unsigned long long>(run.reports),
                         static_cast<unsigned long long>(run.paused_ms));
            return false;
        }
        ratios.push_back(run.seconds / floor.seconds);
    }
    std::vector<double> sorted = ratios;
    std::sort(sorted.begin(), sorted.end());
    ratio = sorted[sorted.size() / 2];
    median_seconds = ratio * floor.seconds;
    const LoggerModelState& state = runs.front().state;
    std::printf("profile: %s (KLV21), items written: %zu, language package: %s, layout: %s\n",
                profile->name.bytes.c_str(), state.items.size(),
                state.items.count(3) ? "yes" : "no", state.items.count(2) ? "yes" : "no");
    std::printf("reports: %llu, prescribed pauses: %llu ms (together %.3f s), floor: %.3f s\n",
                static_cast<unsigned long long>(floor.reports),
                static_cast<unsigned long long>(floor.paused_ms), serial_seconds, floor.seconds);
    std::printf("measured:");
    for (size_t i = 0; i < runs.size(); ++i) {
        std::printf(" %.3f s (%.3f)", runs[i].seconds, ratios[i]);
    }
    std::printf("\nratio best %.3f, median %.3f, worst %.3f\n", sorted.front(), ratio,
                sorted.back());
    return true;
}

constexpr int kRecordRuns = 21;

// Seconds since `begin`.
double Since(std::chrono::steady_clock::time_point begin) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

bool RecordOverhead(const Profile& profile, double programming_seconds, double& percent) {
    // On the disk of the current folder, not a memory file system, so that
    // the sync of each row costs what it costs at a station.
    std::string pattern = std::filesystem::current_path() / "morvane-bench-records-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a folder for the record in the current folder\n");
        return false;
    }
    const std::string path = pattern + "/records.sqlite";
    int failures = 0;
    auto make_recorder = [&path, &failures] {
        return std::make_unique<ProgrammingRecorder>(
            [&path](bool create, std::string& error) -> std::unique_ptr<IRecordStore> {
                return SqliteRecordStore::Open(path, create, error);
            },
            [&failures](const std::string& reason) {
                ++failures;
                std::fprintf(stderr, "recording failed: %s\n", reason.c_str());
            });
    };
    ProgrammingAttempt attempt;
    attempt.profile = &profile;
    attempt.device_type = kLoggerTypeKlv21;
    attempt.firmware_number = 1364;
    auto timed = [&attempt](ProgrammingRecorder& recorder, uint32_t serial) {
        attempt.serial = serial;
        attempt.started = attempt.ended = std::chrono::system_clock::now();
        auto begin = std::chrono::steady_clock::now();
        recorder.OnAttemptEnded(attempt);
        return Since(begin);
    };
    // The first row of a station creates the database; a later run opens it
    // before it programs; every row is written into the open file.
    std::unique_ptr<ProgrammingRecorder> recorder = make_recorder();
    double created = timed(*recorder, 2000);
    std::vector<double> times;
    for (int i = 1; i <= kRecordRuns; ++i) {
        times.push_back(timed(*recorder, 2000 + static_cast<uint32_t>(i)));
    }
    int written = recorder->Written();
    recorder = make_recorder();
    recorder->Prepare();  // as the watch thread does before it programs
    double reopened = timed(*recorder, 3000);
    written += recorder->Written();
    std::filesystem::remove_all(pattern);
    if (failures > 0 || written != kRecordRuns + 2) {
        return false;
    }
    std::sort(times.begin(), times.end());
    double median = times[times.size() / 2];
    percent = median / programming_seconds * 100.0;
    std::printf(
        "record: a row %.2f ms (median; worst %.2f ms); the first row of a run %.2f ms"
        " (%.1f %%), of a new database %.2f ms (%.1f %%); programming one logger %.3f s\n",
        median * 1000.0, times.back() * 1000.0, reopened * 1000.0,
        reopened / programming_seconds * 100.0, created * 1000.0,
        created / programming_seconds * 100.0, programming_seconds);
    return true;
}

bool WatchLoopCpu(const ProfileList& profiles, const std::string& folder, double& percent) {
    const Profile* profile = profiles.front().get();
    SimulatedHidPlatform platform;
    std::vector<std::shared_ptr<SimulatedLogger>> loggers;
    for (int i = 0; i < kLoopLoggers; ++i) {
        auto model = std::make_shared<LoggerModel>(ModelFor(*profile, 3001 + i));
        loggers.push_back(std::make_shared<SimulatedLogger>(model));
        platform.Plug(loggers.back());
    }
    ProgrammedOwner owner;
    WatchContext context;
    owner.Attach(context);
    context.selected_profile = profile;
    WatchBusSetup setup;
    setup.platform = &platform;
    setup.services.dialogs = &owner.Dialogs();
    setup.services.working_directory = folder;
    std::unique_ptr<ILoggerBus> bus = MakeWatchBus(std::move(setup));
    WatchLoopOptions options;
    options.parallel = true;  // as the program runs by default
    WatchLoop loop(context, *bus, options);
    std::thread thread([&] { loop.Run(); });
    // Program all eight without wire latency, then watch them over the full-speed link.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (owner.slots.load() < kLoopLoggers && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool ok = owner.slots.load() >= kLoopLoggers;
    for (auto& logger : loggers) {
        SimLoggerConfig config = logger->Config();
        config.report_latency_us = kFullSpeedLatencyUs;
        logger->SetConfig(config);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    owner.reports = 0;
    double cpu_begin = CpuSeconds();
    auto begin = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kCpuWindowSeconds));
    double cpu = CpuSeconds() - cpu_begin;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    int reports = owner.reports.load();
    context.stop.Request();
    thread.join();
    if (!ok) {
        std::fprintf(stderr, "the eight loggers were not all programmed\n");
        return false;
    }
    percent = cpu / wall * 100.0;
    std::printf("watch loop: %d loggers, %d \"programmed\" reports in %.1f s, cpu %.3f s\n",
                kLoopLoggers, reports, wall, cpu);
    return true;
}

// A working folder with the examples' files and a language package of the
// bench profile's language with its own fonts: a 64 KiB package, a 256 KiB
// ".fnt" and a small ".crt", as a language with its own script brings.
bool MakeFontFolder(const std::string& examples, const Profile& profile, std::string& folder) {
    namespace fs = std::filesystem;
    folder = (fs::temp_directory_path() / ("morvane-bench-" + std::to_string(getpid()))).string();
    std::error_code error;
    fs::create_directories(folder, error);
    for (const auto& entry : fs::directory_iterator(examples, error)) {
        if (entry.is_regular_file()) {
            fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename(),
                          fs::copy_options::overwrite_existing, error);
        }
    }
    LanguagePackageImage image;
    image.format_version = 101;
    image.package_version = 0x7000;  // newer than any example package: this one is sent
    image.language_id = static_cast<int16_t>(profile.language);
    image.font_flag = 1;
    image.body.assign(64 * 1024 - kLanguagePackageHeaderSize - 1, 0x5A);
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::FILE* file = std::fopen((folder + "/" + name).c_str(), "wb");
        bool ok =
            file != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        ok = file != nullptr && std::fclose(file) == 0 && ok;
        return ok;
    };
    return write("Bench_101.lng", BuildLanguagePackage(image)) &&
           write("Bench_101.fnt", std::vector<uint8_t>(256 * 1024, 0xA5)) &&
           write("Bench_101.crt", std::vector<uint8_t>(1024, 0x3C));
}

// The wall time for the watch loop to program `count` fresh loggers over the
// full-speed link, from its start until every slot reports its logger as
// programmed.
bool ProgramLoggers(const Profile& profile, const std::string& folder, int count, bool parallel,
                    double& seconds, int lines = kDefaultStationLines) {
    SimulatedHidPlatform platform;
    SimLoggerConfig link;
    link.report_latency_us = kFullSpeedLatencyUs;
    for (int i = 0; i < count; ++i) {
        platform.Plug(std::make_shared<SimulatedLogger>(
            std::make_shared<LoggerModel>(ModelFor(profile, 5001 + i)), link));
    }
    ProgrammedOwner owner;
    WatchContext context;
    owner.Attach(context);
    WatchBusSetup setup;
    setup.platform = &platform;
    setup.stop = context.stop.Token();
    setup.services.dialogs = &owner.Dialogs();
    setup.services.working_directory = folder;
    std::unique_ptr<ILoggerBus> bus = MakeWatchBus(std::move(setup));
    WatchLoopOptions options;
    options.parallel = parallel;
    options.lines = lines;
    WatchLoop loop(context, *bus, options);
    const auto begin = std::chrono::steady_clock::now();
    context.selected_profile = &profile;
    std::thread thread([&] { loop.Run(); });
    const auto deadline = begin + std::chrono::seconds(600);
    while (owner.slots.load() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    seconds = Since(begin);
    context.stop.Request();
    thread.join();
    if (owner.slots.load() < count) {
        std::fprintf(stderr, "%d loggers were not all programmed\n", count);
        return false;
    }
    return true;
}

// The same side by side with the examples' own small files, where the first
// steps of each logger weigh most, for eight loggers and for sixteen on a
// station of sixteen lines.
bool SmallFilesRatios(const Profile& profile, const std::string& examples, double& eight_ratio,
                      double& sixteen_ratio) {
    constexpr int kLargeHub = 16;
    double one = 0.0;
    double eight = 0.0;
    double sixteen = 0.0;
    if (!ProgramLoggers(profile, examples, 1, true, one) ||
        !ProgramLoggers(profile, examples, kLoopLoggers, true, eight) ||
        !ProgramLoggers(profile, examples, kLargeHub, true, sixteen, kLargeHub)) {
        return false;
    }
    eight_ratio = eight / one;
    sixteen_ratio = sixteen / one;
    std::printf("examples' files: 1 logger %.3f s, %d loggers %.3f s, %d loggers %.3f s\n", one,
                kLoopLoggers, eight, kLargeHub, sixteen);
    return true;
}

bool ParallelRatio(const Profile& profile, const std::string& examples, double& ratio,
                   double& one_at_a_time) {
    std::string folder;
    if (!MakeFontFolder(examples, profile, folder)) {
        std::fprintf(stderr, "the bench folder %s cannot be written\n", folder.c_str());
        return false;
    }
    double one = 0.0;
    double eight = 0.0;
    double eight_serial = 0.0;
    bool ok = ProgramLoggers(profile, folder, 1, true, one) &&
              ProgramLoggers(profile, folder, kLoopLoggers, true, eight) &&
              ProgramLoggers(profile, folder, kLoopLoggers, false, eight_serial);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!ok) {
        return false;
    }
    ratio = eight / one;
    one_at_a_time = eight_serial / one;
    std::printf("side by side: 1 logger %.3f s, %d loggers %.3f s; one at a time: %.3f s\n", one,
                kLoopLoggers, eight, eight_serial);
    return true;
}

constexpr int kVerifyRuns = 3;

// The median time of programming a fresh logger `kVerifyRuns` times.
bool MedianProgramming(const Profile& profile, const std::string& folder, VerifyLevel verify,
                       double& seconds) {
    std::vector<double> times;
    for (int i = 0; i < kVerifyRuns; ++i) {
        ProgrammingRun run;
        if (!ProgramOnce(profile, folder, SystemClock::Instance(), run, verify)) {
            return false;
        }
        times.push_back(run.seconds);
    }
    std::sort(times.begin(), times.end());
    seconds = times[times.size() / 2];
    return true;
}

bool VerifyOverhead(const Profile& profile, const std::string& examples, double& percent,
                    double& all_ratio) {
    std::string folder;
    if (!MakeFontFolder(examples, profile, folder)) {
        std::fprintf(stderr, "the bench folder %s cannot be written\n", folder.c_str());
        return false;
    }
    // Without language and layout nothing of the large files is sent: the
    // difference to the full run is what writing them costs.
    Profile without_files = profile;
    without_files.language = 0;
    without_files.layout.clear();
    double off = 0.0;
    double settings = 0.0;
    double all = 0.0;
    double off_without_files = 0.0;
    bool ok = MedianProgramming(profile, folder, VerifyLevel::kOff, off) &&
              MedianProgramming(profile, folder, VerifyLevel::kSettings, settings) &&
              MedianProgramming(profile, folder, VerifyLevel::kAll, all) &&
              MedianProgramming(without_files, folder, VerifyLevel::kOff, off_without_files);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!ok) {
        return false;
    }
    percent = (settings - off) / off * 100.0;
    double writing = off - off_without_files;
    double reading = all - settings;
    all_ratio = reading / writing;
    std::printf(
        "verify: off %.3f s, settings %.3f s, all %.3f s; the files written in %.3f s, read "
        "back in %.3f s\n",
        off, settings, all, writing, reading);
    return writing > 0.0;
}

}  // namespace
}  // namespace morvane

int main() {
    using namespace morvane;
    std::string folder = ExamplesFolder();
    ProfileList profiles = LoadProfiles(folder + "/config.xml");
    if (profiles.empty()) {
        std::fprintf(stderr, "no profiles in %s/config.xml; run from examples/\n", folder.c_str());
        return 1;
    }
    double ratio = 0.0;
    double programming_seconds = 0.0;
    double record_percent = 0.0;
    double percent = 0.0;
    double parallel_ratio = 0.0;
    double small_ratio = 0.0;
    double sixteen_ratio = 0.0;
    double one_at_a_time_ratio = 0.0;
    double verify_percent = 0.0;
    double verify_all_ratio = 0.0;
    if (!ProgrammingRatio(profiles, folder, ratio, programming_seconds) ||
        !RecordOverhead(*FindProfileByName(profiles, kBenchProfile), programming_seconds,
                        record_percent) ||
        !WatchLoopCpu(profiles, folder, percent) ||
        !ParallelRatio(*FindProfileByName(profiles, kBenchProfile), folder, parallel_ratio,
                       one_at_a_time_ratio) ||
        !SmallFilesRatios(*FindProfileByName(profiles, kBenchProfile), folder, small_ratio,
                          sixteen_ratio) ||
        !VerifyOverhead(*FindProfileByName(profiles, kBenchProfile), folder, verify_percent,
                        verify_all_ratio)) {
        return 1;
    }
    std::printf("programming ratio: %.3f\n", ratio);
    std::printf("record overhead: %.2f %%\n", record_percent);
    std::printf("watch loop cpu: %.2f %%\n", percent);
    // Goal for each: at most 1.05.
    std::printf("parallel ratio: %.3f (8 loggers, 64 KiB package)\n", parallel_ratio);
    std::printf("parallel ratio: %.3f (8 loggers, the examples' files)\n", small_ratio);
    std::printf("parallel ratio: %.3f (16 loggers, Lines=16, the examples' files)\n",
                sixteen_ratio);
    std::printf("one-at-a-time ratio: %.3f\n", one_at_a_time_ratio);
    std::printf("verify overhead: %.2f %%\n", verify_percent);
    // The files' read-back as a share of writing them (goal: at most 105 %).
    std::printf("verify all overhead: %.1f %%\n", verify_all_ratio * 100.0);
    return 0;
}
