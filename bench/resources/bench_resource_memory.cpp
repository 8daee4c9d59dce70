// The memory a resource file costs while it is sent: an 8 MiB language
// package in a temporary folder goes to a simulated logger through the real
// steps, link and packet layer. Two figures, as multiples of the file size:
// - the host's peak: the most heap the host side held at once during the
//   transfer, above what it held before (the simulated logger's own
//   allocations are not counted: a real logger keeps its copy on the device);
//   goal: at most 2;
// - the whole process's peak resident size above the start, simulator
//   included, for comparison.
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "commands/gimp_commands.h"
#include "link/hid_layer.h"
#include "logger_files/folder_files.h"
#include "logger_files/language_package.h"
#include "profiles/profile.h"
#include "programming/report_transfer.h"
#include "sim/logger_model.h"
#include "sim/simulated_hid_platform.h"
#include "sim/simulated_logger.h"
#include "sim/virtual_clock.h"

namespace {

// Heap accounting: every allocation carries its size and whether it counts
// in a header in front of it.
thread_local bool g_in_simulator = false;
// Bytes of counted blocks now alive, over all threads. It is atomic because the side flag is per
// thread but this total is shared.
std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};
// One full alignment unit rather than just sizeof(size_t), so the address handed out, malloc's
// result plus kHeader, stays aligned for ordinary types.
constexpr size_t kHeader = alignof(std::max_align_t);

// Stores the size in the header when the host side allocates and 0 when the simulator does. The
// choice is fixed here, at allocation, so a block may be freed on either side without upsetting
// the total.
void* Allocate(size_t size) {
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    const bool counted = !g_in_simulator;
    *reinterpret_cast<size_t*>(block) = counted ? size : 0;
    if (counted) {
        int64_t live = g_live += static_cast<int64_t>(size);
        int64_t peak = g_peak.load();
        // Raises the peak without losing another thread's higher value. A failed exchange reloads
        // peak: with live 300 and peak 200, if another thread stores 250 the loop tries again, and
        // if it stores 400 the loop ends.
        while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
        }
    }
    return block + kHeader;
}

// Steps back to the header to find malloc's own address, so p must come from Allocate. An
// uncounted block subtracts 0.
void Release(void* p) {
    if (p == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    g_live -= static_cast<int64_t>(*reinterpret_cast<size_t*>(block));
    std::free(block);
}

}  // namespace

// The global operators are replaced as a set: a block from this new carries a header, and a delete
// that did not know of it would free the wrong address.
void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
// The size passed in is ignored; the header already says how much to subtract, which may be 0.
void operator delete(void* p, size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, size_t) noexcept {
    Release(p);
}

namespace morvane {
namespace {

constexpr size_t kPackageBytes = 8u << 20;
constexpr uint16_t kMaskWithFormatList = 0x8000;
constexpr uint32_t kFirmware = 1261;

// Whatever the simulated logger allocates while it takes a report is its own.
class SimulatorSide {
public:
    // The flag belongs to the current thread, and the destructor clears it instead of restoring
    // it. Scopes must therefore not nest: the end of an inner one would turn counting back on for
    // the rest of the outer one.
    SimulatorSide() { g_in_simulator = true; }
    ~SimulatorSide() { g_in_simulator = false; }
    SimulatorSide(const SimulatorSide&) = delete;
    SimulatorSide& operator=(const SimulatorSide&) = delete;
};

// Wraps an open device so that each call through it runs on the simulator's side, while the code
// that calls it stays counted.
class SeparatedDevice final : public IHidDevice {
public:
    explicit SeparatedDevice(std::unique_ptr<IHidDevice> inner) : inner_(std::move(inner)) {}
    ResultCode WriteReport(const uint8_t* report, size_t length) override {
        SimulatorSide side;
        return inner_->WriteReport(report, length);
    }
    ResultCode ReadReports(uint8_t* buffer, size_t max_bytes, size_t report_length,
                           uint32_t timeout_ms, size_t& received) override {
        SimulatorSide side;
        return inner_->ReadReports(buffer, max_bytes, report_length, timeout_ms, received);
    }
    void FlushInput() override {
        SimulatorSide side;
        inner_->FlushInput();
    }
    void SetInputBuffers(uint32_t count) override {
        SimulatorSide side;
        inner_->SetInputBuffers(count);
    }

private:
    std::unique_ptr<IHidDevice> inner_;
};

// Stands between the link layer and the simulated platform, and hands out wrapped devices so that
// later reads and writes are separated too.
class SeparatedPlatform final : public IHidPlatform {
public:
    explicit SeparatedPlatform(IHidPlatform& inner) : inner_(inner) {}
    ResultCode ListDevices(std::vector<std::string>& paths) override {
        SimulatorSide side;
        return inner_.ListDevices(paths);
    }
    ResultCode QueryDevice(const std::string& path, HidDeviceCaps& caps) override {
        SimulatorSide side;
        return inner_.QueryDevice(path, caps);
    }
    ResultCode OpenDevice(const std::string& path, uint16_t vendor,
                          std::unique_ptr<IHidDevice>& device) override {
        std::unique_ptr<IHidDevice> inner;
        ResultCode rc = kOk;
        {
            // The scope ends before the wrapper is made: the inner device is the simulator's, the
            // small wrapper counts for the host. On failure the caller's device is left untouched.
            SimulatorSide side;
            rc = inner_.OpenDevice(path, vendor, inner);
        }
        if (rc == kOk) {
            device = std::make_unique<SeparatedDevice>(std::move(inner));
        }
        return rc;
    }

private:
    // Not owned, so the wrapped platform must outlive this one; Run declares it first.
    IHidPlatform& inner_;
};

// The highest resident size so far, in KiB on Linux. It never falls, so a difference of two
// readings shows only growth beyond the earlier maximum.
long MaxRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int Run() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "morvane-bench-resources-XXXXXX").string();
    const std::string folder = mkdtemp(pattern.data());
    {
        LanguagePackageImage image;
        image.format_version = 101;
        image.language_id = 9;
        image.font_flag = 0;
        image.body.assign(kPackageBytes - kLanguagePackageHeaderSize - 1, 0x5A);
        WriteWholeFile(folder + "/en.lng", BuildLanguagePackage(image));
    }
    const double file_bytes = static_cast<double>(std::filesystem::file_size(folder + "/en.lng"));

    VirtualClock clock{1'000'000};
    SimulatedHidPlatform sim{clock};
    SeparatedPlatform platform{sim};
    CHidLayer link{platform, clock};
    CGimpCommands commands{clock};
    std::shared_ptr<LoggerModel> model;
    {
        SimulatorSide side;
        LoggerModelConfig config;
        config.language_format = 101;
        model = std::make_shared<LoggerModel>(config);
        sim.Plug(std::make_shared<SimulatedLogger>(model));
    }
    std::vector<DeviceRecord> records;
    if (commands.Gimp().AttachLink(&link) != kOk || link.EnumerateDevices(records) != kOk ||
        records.size() != 1 || commands.OpenDevice(records[0]) != kOk) {
        std::fprintf(stderr, "the simulated logger cannot be opened\n");
        return 1;
    }
    Profile profile;
    profile.language = 9;

    const int64_t live_before = g_live.load();
    g_peak = live_before;
    const long rss_before = MaxRssKiB();
    Result<void> sent =
        TransferLanguageAndLayout(commands, profile, kMaskWithFormatList, kFirmware, folder, clock);
    const double host_peak = static_cast<double>(g_peak.load() - live_before) / file_bytes;
    const double process_peak = static_cast<double>(MaxRssKiB() - rss_before) * 1024 / file_bytes;

    size_t stored = 0;
    {
        SimulatorSide side;
        LoggerModelState state = model->State();
        auto item = state.items.find(kItemLanguagePackage);
        stored = item == state.items.end() ? 0 : item->second.size();
    }
    std::filesystem::remove_all(folder);
    if (!sent || stored != static_cast<size_t>(file_bytes)) {
        std::fprintf(stderr, "the package did not reach the logger whole (%s, %zu bytes)\n",
                     sent ? "sent" : sent.Error().Describe().c_str(), stored);
        return 1;
    }
    std::printf("resource file memory: %.2f x file size at the host's peak (goal: at most 2)\n",
                host_peak);
    std::printf("  whole process, simulated logger included: %.2f x file size (peak resident)\n",
                process_peak);
    return 0;
}

}  // namespace
}  // namespace morvane

int main() {
    return morvane::Run();
}
