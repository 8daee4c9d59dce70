// The HID framing against simulated loggers: report cutting, joining,
// bursts, progress, enumeration and opening.
#include <numeric>
#include <thread>

#include "base/byte_io.h"
#include "link/hidraw_platform.h"
#include "tests/link/link_fixture.h"

namespace morvane::testing {
namespace {

std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return v;
}

using HidLayerTest = LinkFixture;

TEST_F(HidLayerTest, CommandPacketGoesOutAsOneZeroPaddedReport) {
    Start();
    ASSERT_EQ(gimp_.SendCommand(cmd::kGetDeviceType, nullptr, 0), kOk);
    ASSERT_EQ(platform_.written.size(), 1u);
    const std::vector<uint8_t>& r = platform_.written[0];
    ASSERT_EQ(r.size(), 65u);
    // Report ID 0, then the 14-byte command packet for the first logger.
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x03, 0, 0,    0,    0,   0,
                                           0,    0,    0,    0, 0x84, 0x0C, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 15), expected);
    EXPECT_TRUE(std::all_of(r.begin() + 15, r.end(), [](uint8_t b) { return b == 0; }));
}

// Streams of R-1, R and R+1 bytes (header included) for two report lengths;
// with short reports the header spans several and the body starts inside one.
TEST_F(HidLayerTest, StreamsAreCutAtReportLength) {
    struct Case {
        uint32_t report_length;
        size_t stream;
        size_t reports;
    };
    const Case cases[] = {{65, 64, 1}, {65, 65, 2}, {65, 66, 2}, {65, 129, 3},
                          {17, 16, 1}, {17, 17, 2}, {17, 18, 2}, {5, 15, 4},
                          {5, 17, 5},  {9, 16, 2},  {9, 17, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE("R=" + std::to_string(c.report_length) +
                     " stream=" + std::to_string(c.stream));
        SimLoggerConfig config;
        config.input_report_length = config.output_report_length = c.report_length;
        sim_.UnplugAll();
        platform_.written.clear();
        Start(config);
        std::vector<uint8_t> body = Pattern(c.stream - kDataHeaderSize);
        ASSERT_EQ(gimp_.SendData(body), kOk);
        ASSERT_EQ(platform_.written.size(), c.reports);
        std::vector<uint8_t> joined;
        for (const auto& r : platform_.written) {
            ASSERT_EQ(r.size(), c.report_length);
            EXPECT_EQ(r[0], 0);
            joined.insert(joined.end(), r.begin() + 1, r.end());
        }
        // The stream, then zero padding to the end of the last report.
        EXPECT_EQ(joined[0], kDataPacket);
        EXPECT_TRUE(std::equal(body.begin(), body.end(), joined.begin() + kDataHeaderSize));
        EXPECT_TRUE(std::all_of(joined.begin() + static_cast<ptrdiff_t>(c.stream), joined.end(),
                                [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(handler_->Store(), body);
    }
}

TEST_F(HidLayerTest, CommandWithSixtyBytesTakesTwoReports) {
    Start();
    std::vector<uint8_t> payload = Pattern(60);
    ASSERT_EQ(gimp_.SendCommand(0x1234, payload), kOk);
    ASSERT_EQ(platform_.written.size(), 2u);
    // Stream bytes 64-73 open the second report, then 54 bytes of padding.
    EXPECT_EQ(platform_.written[1][1], payload[50]);
    EXPECT_EQ(platform_.written[1][10], payload[59]);
    EXPECT_EQ(platform_.written[1][11], 0);
    EXPECT_EQ(handler_->LastPayload(), payload);
}

// Data answers whose packet is I-1, I and I+1 bytes, and bodies of 0 and
// 10000 bytes: the body arrives whole, progress counts grow to the total.
TEST_F(HidLayerTest, DataBodiesArriveWholeWithProgress) {
    Start();
    const size_t sizes[] = {0, 1, 49, 50, 51, 64, 10000};
    for (size_t n : sizes) {
        SCOPED_TRACE("body " + std::to_string(n));
        std::vector<uint32_t> counts;
        link_.SetProgressCallback([&](uint32_t got, uint32_t total) {
            EXPECT_EQ(total, n);
            counts.push_back(got);
            return true;
        });
        ASSERT_EQ(gimp_.SendCommand(kSimReadSizedCommand, ByteWriter().U32(n).Take()), kOk);
        Packet p;
        ASSERT_EQ(gimp_.ReceivePacket(p), kOk);
        ASSERT_EQ(p.kind, kDataPacket);
        ASSERT_EQ(p.body.size(), n);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(p.body[i], static_cast<uint8_t>(i));
        }
        if (n <= 32) {
            EXPECT_TRUE(counts.empty());
        } else if (n > 50) {
            ASSERT_FALSE(counts.empty());
            EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
            EXPECT_EQ(counts.back(), n);
        }
    }
}

TEST_F(HidLayerTest, LongBodyIsReadInGrowingBursts) {
    Start();
    ASSERT_EQ(gimp_.SendCommand(kSimReadSizedCommand, ByteWriter().U32(10000).Take()), kOk);
    platform_.read_sizes.clear();
    Packet p;
    ASSERT_EQ(gimp_.ReceivePacket(p), kOk);
    ASSERT_EQ(p.body.size(), 10000u);
    // 10015 packet bytes are 157 reports: one, bursts of 8, 16, 32 and 64,
    // then the last 36 one by one (a burst never reads past the packet).
    size_t total =
        std::accumulate(platform_.read_sizes.begin(), platform_.read_sizes.end(), size_t{0});
    EXPECT_EQ(total, 157u * 65);
    EXPECT_EQ(platform_.read_sizes.size(), 41u);
    EXPECT_GT(*std::max_element(platform_.read_sizes.begin(), platform_.read_sizes.end()), 8u * 65);
}

// A read never asks for more reports than the platform queues for its reader
// (hidraw: 64): reports beyond that would be lost while it waits.
TEST_F(HidLayerTest, BurstStaysWithinThePlatformsInputQueue) {
    Start();
    struct Case {
        uint32_t depth;         // what the device reports
        size_t most_requested;  // reports
    };
    for (Case c : {Case{0, 256}, Case{kHidrawQueueDepth, 64}, Case{16, 16}, Case{4, 4}}) {
        SCOPED_TRACE("queue depth " + std::to_string(c.depth));
        platform_.queue_depth = c.depth;
        std::vector<DeviceRecord> records;
        ASSERT_EQ(link_.EnumerateDevices(records), kOk);
        ASSERT_EQ(gimp_.Open(records[0]), kOk);
        ASSERT_EQ(gimp_.SendCommand(kSimReadSizedCommand, ByteWriter().U32(60000).Take()), kOk);
        platform_.read_requests.clear();
        Packet p;
        ASSERT_EQ(gimp_.ReceivePacket(p), kOk);
        ASSERT_EQ(p.body.size(), 60000u);
        const auto& asked = platform_.read_requests;
        EXPECT_EQ(*std::max_element(asked.begin(), asked.end()), c.most_requested * 65);
        // A full read at the cap holds the burst there: from the first request
        // of the cap on, every read asks for the cap or, at the end, one report.
        auto at_cap = std::find(asked.begin(), asked.end(), c.most_requested * 65);
        EXPECT_TRUE(std::all_of(at_cap, asked.end(),
                                [&](size_t n) { return n == c.most_requested * 65 || n == 65; }));
    }
}

// The simulated platform queues 64 reports for the reader, as hidraw does, and
// drops what arrives while the queue is full. A 256 KiB body at full speed
// (one report a millisecond) is read whole, also when the reader is away for
// most of a queue's worth once (a loaded machine); away for longer than the
// queue lasts, reports are lost and the read fails instead of joining a body
// with a hole in it.
TEST_F(HidLayerTest, LongBodyAtFullSpeedIsReadWholeWhileTheReaderKeepsWithinTheQueue) {
    struct Case {
        uint64_t away_ms;  // once, after 100 000 bytes
        ResultCode result;
    };
    SimLoggerConfig full_speed;
    full_speed.report_latency_us = 1000;
    Start(full_speed);
    const std::string path = sim_.Paths()[0];
    constexpr uint32_t kBody = 256 * 1024;
    for (Case c : {Case{0, kOk}, Case{60, kOk}, Case{100, kErrReadFailed}}) {
        SCOPED_TRACE("away " + std::to_string(c.away_ms) + " ms");
        const uint64_t dropped_before = sim_.DroppedReports(path);
        bool away = false;
        link_.SetProgressCallback([&](uint32_t got, uint32_t) {
            if (!away && got >= 100'000) {
                away = true;
                clock_.SleepUs(c.away_ms * 1000);
            }
            return true;
        });
        ASSERT_EQ(gimp_.SendCommand(kSimReadSizedCommand, ByteWriter().U32(kBody).Take()), kOk);
        Packet p;
        EXPECT_EQ(gimp_.ReceivePacket(p), c.result);
        const uint64_t dropped = sim_.DroppedReports(path) - dropped_before;
        if (c.result == kOk) {
            ASSERT_EQ(p.body.size(), kBody);
            for (uint32_t i = 0; i < kBody; ++i) {
                ASSERT_EQ(p.body[i], static_cast<uint8_t>(i)) << i;
            }
            EXPECT_EQ(dropped, 0u);
        } else {
            EXPECT_TRUE(p.body.empty());
            // 100 reports arrive in 100 ms; the queue keeps 64 of them.
            EXPECT_EQ(dropped, 100u - kHidrawQueueDepth);
        }
    }
    link_.SetProgressCallback(nullptr);
}

// The program's stop ends a transaction: the wait for a logger that answers
// busy (stopped after its third busy acknowledge) or not at all (stopped from
// another thread), and nothing more is sent once it is set.
TEST_F(HidLayerTest, StopEndsEveryWaitAndSendsNothingMore) {
    SimLoggerConfig busy;
    busy.busy_acks = 100;
    SimLoggerConfig silent;
    silent.no_answer = true;
    Start();
    for (const SimLoggerConfig& config : {busy, silent}) {
        SCOPED_TRACE(config.no_answer ? "not answering" : "busy");
        SetConfig(config);
        gimp_.SetTransactionTimeout(UINT32_MAX);  // only the stop can end the wait
        std::stop_source stop;
        link_.SetStopToken(stop.get_token());
        int acks = 0;
        platform_.on_read = [&](uint8_t*, size_t) {
            if (++acks == 3) {
                stop.request_stop();
            }
        };
        std::thread stopper([&] {
            if (config.no_answer) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                stop.request_stop();
            }
        });
        EXPECT_EQ(gimp_.SendCommand(kSimReadSizedCommand, ByteWriter().U32(4).Take()),
                  kErrCancelled);
        stopper.join();
        size_t written = platform_.written.size();
        EXPECT_EQ(gimp_.SendCommand(kSimReadSizedCommand, ByteWriter().U32(4).Take()),
                  kErrCancelled);
        EXPECT_EQ(platform_.written.size(), written);
        platform_.on_read = nullptr;
        link_.SetStopToken({});
        gimp_.SetTransactionTimeout(kTransactionTimeoutMs);
    }
}

TEST_F(HidLayerTest, ProgressCallbackCancels) {
    Start();
    link_.SetProgressCallback([](uint32_t got, uint32_t) { return got < 1000; });
    ASSERT_EQ(gimp_.SendCommand(kSimReadSizedCommand, ByteWriter().U32(5000).Take()), kOk);
    Packet p;
    EXPECT_EQ(gimp_.ReceivePacket(p), kErrCancelled);
    EXPECT_TRUE(p.body.empty());
}

TEST_F(HidLayerTest, ShortReportsCarryHeadersOverSeveralReports) {
    SimLoggerConfig config;
    config.input_report_length = 8;  // 7 bytes a report: a data header needs three
    config.output_report_length = 5;
    Start(config);
    ASSERT_EQ(gimp_.SendCommand(cmd::kGetDeviceInfo, nullptr, 0), kOk);
    Packet p;
    ASSERT_EQ(gimp_.ReceivePacket(p), kOk);
    ASSERT_EQ(p.body.size(), 30u);
    EXPECT_EQ(ByteReader(p.body).U32(), 4242u);
}

TEST_F(HidLayerTest, StaleAnswersAreFlushedBeforeEachWrite) {
    Start();
    // The data answer of the first command is never read.
    ASSERT_EQ(gimp_.SendCommand(cmd::kGetDeviceType, nullptr, 0), kOk);
    ASSERT_EQ(gimp_.SendCommand(cmd::kGetDeviceInfo, nullptr, 0), kOk);
    Packet p;
    ASSERT_EQ(gimp_.ReceivePacket(p), kOk);
    EXPECT_EQ(p.body.size(), 30u);
}

TEST_F(HidLayerTest, EnumerationListsOnlyTheVendorsDevicesInOrder) {
    std::vector<DeviceRecord> records;
    ASSERT_EQ(link_.EnumerateDevices(records), kOk);
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(link_.DeviceTable().empty());

    auto handler = std::make_shared<BasicLoggerHandler>();
    sim_.PlugOther(0x046D, 0xC077);
    std::string first = sim_.Plug(std::make_shared<SimulatedLogger>(handler));
    ASSERT_EQ(link_.EnumerateDevices(records), kOk);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], DeviceRecord::ForIndex(0));
    EXPECT_EQ(link_.DeviceTable()[0].device_path, first);

    std::string second = sim_.Plug(std::make_shared<SimulatedLogger>(handler));
    records.clear();
    ASSERT_EQ(link_.EnumerateDevices(records), kOk);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], DeviceRecord::ForIndex(1));
    EXPECT_EQ(link_.DeviceTable()[1].device_path, second);
    EXPECT_EQ(link_.DeviceTable()[1].caps.input_report_length, 65u);

    // The caller's list is appended to.
    ASSERT_EQ(link_.EnumerateDevices(records), kOk);
    EXPECT_EQ(records.size(), 4u);
}

TEST_F(HidLayerTest, FailedQueryStopsEnumerationKeepingEarlierEntries) {
    auto handler = std::make_shared<BasicLoggerHandler>();
    sim_.Plug(std::make_shared<SimulatedLogger>(handler));
    std::string bad = sim_.PlugOther(0x1234, 1);
    sim_.Plug(std::make_shared<SimulatedLogger>(handler));
    sim_.SetQueryFails(bad, true);
    std::vector<DeviceRecord> records;
    EXPECT_EQ(link_.EnumerateDevices(records), kErrEnumerationFailed);
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(link_.DeviceTable().size(), 1u);
}

TEST_F(HidLayerTest, OpenPastTheTableKeepsTheOpenDevice) {
    Start();
    EXPECT_EQ(link_.Open(DeviceRecord::ForIndex(1)), kErrNoSuchDevice);
    EXPECT_TRUE(link_.IsOpen());
    EXPECT_EQ(gimp_.SendCommand(cmd::kGetDeviceType, nullptr, 0), kOk);
}

TEST_F(HidLayerTest, UnsupportedOperationsAndClosedDevice) {
    EXPECT_EQ(link_.OpenDefault(), kErrOpenDefaultNotSupported);
    EXPECT_EQ(link_.Reserved1(), kErrNotSupported);
    EXPECT_EQ(link_.Reserved2(), kErrNotSupported);
    EXPECT_FALSE(link_.Reserved3());
    EXPECT_EQ(link_.Connect(), kErrNoLink);  // no owner yet
    EXPECT_EQ(link_.WritePacket(Packet::Command(1)), kErrNoDevice);
    EXPECT_EQ(link_.WritePacket(Packet::Ack(0)), kOk);  // the host sends no acks: nothing
    Packet p;
    EXPECT_EQ(link_.ReadPacket(p), kErrReadFailed);
}

TEST_F(HidLayerTest, UnusableReportLengthsAreRefusedOnOpen) {
    SimLoggerConfig config;
    config.output_report_length = 1;
    sim_.Plug(std::make_shared<SimulatedLogger>(std::make_shared<BasicLoggerHandler>(), config));
    std::vector<DeviceRecord> records;
    ASSERT_EQ(link_.EnumerateDevices(records), kOk);
    EXPECT_EQ(link_.Open(records[0]), kErrUnusableReports);
    EXPECT_FALSE(link_.IsOpen());
}

TEST_F(HidLayerTest, PathTakenByAnotherDeviceSinceEnumeration) {
    auto handler = std::make_shared<BasicLoggerHandler>();
    std::string path = sim_.Plug(std::make_shared<SimulatedLogger>(handler));
    std::vector<DeviceRecord> records;
    ASSERT_EQ(link_.EnumerateDevices(records), kOk);
    sim_.Unplug(path);
    EXPECT_EQ(sim_.PlugOther(0x046D, 1), path);  // the lowest free number again
    EXPECT_EQ(link_.Open(records[0]), kErrDeviceChanged);
}

TEST_F(HidLayerTest, UnplugInTheMiddleOfABodyFailsTheRead) {
    SimLoggerConfig config;
    config.unplug_after_reports = 40;  // command, ack, then 38 of 157 body reports
    Start(config);
    ASSERT_EQ(gimp_.SendCommand(kSimReadSizedCommand, ByteWriter().U32(10000).Take()), kOk);
    Packet p;
    EXPECT_EQ(gimp_.ReceivePacket(p), kErrReadFailed);
    EXPECT_TRUE(p.body.empty());
    EXPECT_EQ(gimp_.SendCommand(cmd::kGetDeviceType, nullptr, 0), static_cast<ResultCode>(EIO));
}

// A device that plays back fixed input reports, for answers no logger model
// should produce.
class ScriptedPlatform final : public IHidPlatform {
public:
    std::vector<std::vector<uint8_t>> inputs;
    ResultCode ListDevices(std::vector<std::string>& paths) override {
        paths = {"scripted"};
        return kOk;
    }
    ResultCode QueryDevice(const std::string&, HidDeviceCaps& caps) override {
        caps = HidDeviceCaps{0x19BA, 1, 65, 65};
        return kOk;
    }
    ResultCode OpenDevice(const std::string&, uint16_t, std::unique_ptr<IHidDevice>& d) override {
        d = std::make_unique<Device>(*this);
        return kOk;
    }

private:
    struct Device final : IHidDevice {
        explicit Device(ScriptedPlatform& p) : p(p) {}
        ResultCode WriteReport(const uint8_t*, size_t) override { return kOk; }
        ResultCode ReadReports(uint8_t* buffer, size_t, size_t length, uint32_t,
                               size_t& received) override {
            received = 0;
            if (p.inputs.empty()) {
                return ETIMEDOUT;
            }
            std::copy_n(p.inputs.front().begin(), length, buffer);
            p.inputs.erase(p.inputs.begin());
            received = length;
            return kOk;
        }
        void FlushInput() override {}
        void SetInputBuffers(uint32_t) override {}
        ScriptedPlatform& p;
    };
};

TEST(HidLayerLengths, AnnouncedBodyOverTheLimitIsRefused) {
    ScriptedPlatform platform;
    CHidLayer link(platform);
    std::vector<DeviceRecord> records;
    ASSERT_EQ(link.EnumerateDevices(records), kOk);
    ASSERT_EQ(link.Open(records[0]), kOk);
    struct Case {
        uint32_t length;
        ResultCode expected;
    };
    for (Case c : {Case{0xFFFFFFFF, kErrBodyTooLong}, Case{kMaxBodyLength + 1, kErrBodyTooLong},
                   Case{100, kErrReadFailed}}) {
        // @0 report ID, @1 kind 0x80, @2 station, @3 address, @12 length
        std::vector<uint8_t> report =
            ByteWriter().U8(0).U8(kDataPacket).Zeros(10).U32(c.length).Take();
        report.resize(65, 0);
        platform.inputs = {report};
        Packet p;
        EXPECT_EQ(link.ReadPacket(p), c.expected);  // 100 bytes: the rest never comes
        EXPECT_TRUE(p.body.empty());
    }
}

// New loggers get their lines in the order of their USB ports: numbers in a
// port path compare as numbers.
TEST(PortPath, PortsCompareInPhysicalOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool before;
    } cases[] = {
        {"/sys/devices/pci0000:00/usb1/1-1/1-1.2", "/sys/devices/pci0000:00/usb1/1-1/1-1.10", true},
        {"/sys/devices/pci0000:00/usb1/1-1/1-1.10", "/sys/devices/pci0000:00/usb1/1-1/1-1.2",
         false},
        {"/sys/devices/pci0000:00/usb1/1-2", "/sys/devices/pci0000:00/usb2/2-1", true},
        {"1-1.02", "1-1.2", false},  // the same number
        {"1-1.2", "1-1.2", false},
        {"", "1-1", true},  // unknown first, in the order listed
        {"sim-9", "sim-10", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(PortPathBefore(c.a, c.b), c.before);
    }
}

}  // namespace
}  // namespace morvane::testing
