// Moves data bodies of 64 B to 256 KiB through the real HID link and packet
// layer to and from a simulated logger:
//  (a) with no wire latency: CPU time per report (host and simulated logger
//      together, so an upper bound for the host alone);
//  (b) with the full-speed model, 1 ms per 64-byte report: measured time
//      against the wire floor (reports x 1 ms).
// A transaction here is a command with its acknowledge plus one data packet
// (read: the logger's answer; write: the host's body).
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/byte_io.h"
#include "link/gimp.h"
#include "link/hid_layer.h"
#include "sim/basic_handler.h"
#include "sim/simulated_hid_platform.h"

namespace morvane {
namespace {

constexpr uint32_t kReportLength = 65;
constexpr uint16_t kWriteAnnounce = 0x0D01;

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

size_t ReportsFor(size_t packet_bytes) {
    return (packet_bytes + kReportLength - 2) / (kReportLength - 1);
}

// Reports on the wire for one transaction: command, acknowledge, data packet.
size_t TransactionReports(size_t body, bool read) {
    size_t command = ReportsFor(kCommandHeaderSize + (read ? 4 : 0));
    return command + 1 + ReportsFor(kDataHeaderSize + body);
}

struct Bench {
    explicit Bench(uint32_t latency_us) {
        SimLoggerConfig config;
        config.input_report_length = config.output_report_length = kReportLength;
        config.report_latency_us = latency_us;
        handler = std::make_shared<BasicLoggerHandler>();
        path = sim.Plug(std::make_shared<SimulatedLogger>(handler, config));
        gimp.AttachLink(&link);
        std::vector<DeviceRecord> records;
        link.EnumerateDevices(records);
        ok = !records.empty() && gimp.Connect() == kOk && gimp.Open(records[0]) == kOk;
    }

    bool Run(size_t size, bool read, const std::vector<uint8_t>& body) {
        if (read) {
            if (gimp.SendCommand(kSimReadSizedCommand,
                                 ByteWriter().U32(static_cast<uint32_t>(size)).Take()) != kOk) {
                return false;
            }
            Packet p;
            return gimp.ReceivePacket(p) == kOk && p.body.size() == size;
        }
        if (gimp.SendCommand(kWriteAnnounce, nullptr, 0) != kOk ||
            gimp.SendData(body.data(), size) != kOk) {
            return false;
        }
        // The write is complete when its last report has crossed the wire.
        IClock& clock = SystemClock::Instance();
        uint64_t done = sim.OutputDoneAtUs(path);
        uint64_t now = clock.NowUs();
        if (done > now) {
            clock.SleepUs(done - now);
        }
        return true;
    }

    SimulatedHidPlatform sim{SystemClock::Instance()};
    CHidLayer link{sim};
    CGimp gimp;
    std::shared_ptr<BasicLoggerHandler> handler;
    std::string path;
    bool ok = false;
};

int Main() {
    const size_t sizes[] = {64, 256, 1024, 4096, 16384, 65536, 262144};
    std::vector<uint8_t> body(262144);
    for (size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<uint8_t>(i * 31);
    }

    std::printf("(a) no latency: CPU time per report (host and simulated logger)\n");
    std::printf("%8s %6s %8s %14s\n", "body", "dir", "reports", "cpu_us/report");
    {
        Bench b(0);
        if (!b.ok) {
            std::fprintf(stderr, "cannot open the simulated logger\n");
            return 1;
        }
        for (size_t size : sizes) {
            for (bool read : {true, false}) {
                size_t reports = TransactionReports(size, read);
                int reps = static_cast<int>(std::max<size_t>(20, 400000 / reports));
                double start = CpuSeconds();
                for (int i = 0; i < reps; ++i) {
                    if (!b.Run(size, read, body)) {
                        std::fprintf(stderr, "transaction failed\n");
                        return 1;
                    }
                }
                double per = (CpuSeconds() - start) / (reps * static_cast<double>(reports));
                std::printf("%8zu %6s %8zu %14.3f\n", size, read ? "read" : "write", reports,
                            per * 1e6);
            }
        }
    }

    std::printf("(b) full-speed model: 1 ms per 64-byte report\n");
    std::printf("%8s %6s %8s %10s %12s %7s\n", "body", "dir", "reports", "floor_ms", "measured_ms",
                "ratio");
    double worst = 0;
    {
        Bench b(1000);
        for (size_t size : sizes) {
            for (bool read : {true, false}) {
                size_t reports = TransactionReports(size, read);
                // The best of a few runs: a loaded machine's scheduling
                // hiccups are not the link's time.
                int reps = size >= 65536 ? 3 : 5;
                double measured = 1e9;
                for (int i = 0; i < reps; ++i) {
                    double start = WallSeconds();
                    if (!b.Run(size, read, body)) {
                        std::fprintf(stderr, "transaction failed\n");
                        return 1;
                    }
                    measured = std::min(measured, WallSeconds() - start);
                }
                double floor = static_cast<double>(reports) * 1e-3;
                double ratio = measured / floor;
                if (size >= 4096) {
                    worst = std::max(worst, ratio);
                }
                std::printf("%8zu %6s %8zu %10.1f %12.2f %7.3f\n", size, read ? "read" : "write",
                            reports, floor * 1e3, measured * 1e3, ratio);
            }
        }
    }
    std::printf("worst ratio (bodies >= 4 KiB): %.3f\n", worst);
    return 0;
}

}  // namespace
}  // namespace morvane

int main() {
    return morvane::Main();
}
