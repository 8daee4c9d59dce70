// The simulated logger and platform at the level of report bytes: what a
// device would put on the wire, without the host's link code.
#include <gtest/gtest.h>

#include "base/byte_io.h"
#include "link/hidraw_platform.h"
#include "sim/basic_handler.h"
#include "sim/simulated_hid_platform.h"
#include "sim/virtual_clock.h"

namespace morvane {
namespace {

std::vector<uint8_t> CommandBytes(uint16_t code, const std::vector<uint8_t>& payload,
                                  uint8_t station = 3, uint8_t index = 0) {
    ByteWriter w;
    w.U8(kCommandPacket).U8(station).U8(index).Zeros(8).U16(code);
    w.U8(static_cast<uint8_t>(payload.size())).Bytes(payload);
    return w.Take();
}

// Feeds a packet as output reports of `length` bytes and collects answers.
std::vector<SimInputReport> Feed(SimulatedLogger& logger, const std::vector<uint8_t>& packet,
                                 uint32_t length) {
    std::vector<SimInputReport> answers;
    for (const auto& report : SimulatedLogger::CutIntoReports(packet, length, 0)) {
        logger.OnOutputReport(report.data(), report.size(), answers);
    }
    return answers;
}

TEST(SimulatedLogger, JoinsReportsAndAnswersInItsOwnReportLength) {
    SimLoggerConfig config;
    config.output_report_length = 9;  // a command of 14 bytes takes two reports
    config.input_report_length = 17;
    auto handler = std::make_shared<BasicLoggerHandler>(12, 0x01020304);
    SimulatedLogger logger(handler, config);
    auto answers = Feed(logger, CommandBytes(cmd::kGetDeviceInfo, {}, 3, 2), 9);
    // Acknowledge: one report; data: 15 + 30 bytes in three reports of 16.
    ASSERT_EQ(answers.size(), 4u);
    const std::vector<uint8_t> ack = {0x00, 0x40, 0x03, 0x02, 0, 0, 0, 0, 0,
                                      0,    0,    0,    0x00, 0, 0, 0, 0};
    EXPECT_EQ(answers[0].bytes, ack);
    EXPECT_EQ(answers[1].bytes[1], kDataPacket);
    EXPECT_EQ(answers[1].bytes[12], 30);    // length, low byte
    EXPECT_EQ(answers[1].bytes[16], 0x04);  // serial, little-endian, after the header
    EXPECT_EQ(answers[2].bytes[1], 0x03);
    EXPECT_EQ(answers[3].bytes.size(), 17u);
    EXPECT_EQ(logger.Counters().commands, 1u);
    EXPECT_EQ(logger.Counters().output_reports, 2u);

    // A report that starts no packet is ignored; the next command works.
    std::vector<SimInputReport> none;
    const uint8_t stray[9] = {0, 0x23, 1, 2, 3};
    logger.OnOutputReport(stray, sizeof stray, none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(logger.Counters().ignored_reports, 1u);
    EXPECT_EQ(Feed(logger, CommandBytes(cmd::kGetDeviceType, {}), 9).size(), 3u);
}

TEST(SimulatedLogger, FaultsShapeTheAnswers) {
    auto handler = std::make_shared<BasicLoggerHandler>();
    SimulatedLogger logger(handler);
    SimLoggerConfig config;
    config.busy_acks = 2;
    config.busy_interval_ms = 600;
    config.answer_length_delta = -2;
    logger.SetConfig(config);
    auto answers = Feed(logger, CommandBytes(cmd::kGetDeviceInfo, {}), 65);
    ASSERT_EQ(answers.size(), 4u);  // busy, busy, done, data
    EXPECT_EQ(answers[0].bytes[12], kAckBusy);
    EXPECT_EQ(answers[1].ready_after_us, 600'000u);
    EXPECT_EQ(answers[2].bytes[12], kAckDone);
    EXPECT_EQ(answers[2].ready_after_us, 1'200'000u);
    EXPECT_EQ(answers[3].bytes[12], 28);  // 30 bytes cut by two

    config = {};
    config.error_command = cmd::kGetDeviceInfo;
    config.error_status = 0x33;
    logger.SetConfig(config);
    answers = Feed(logger, CommandBytes(cmd::kGetDeviceInfo, {}), 65);
    ASSERT_EQ(answers.size(), 1u);  // the error acknowledge, no data
    EXPECT_EQ(answers[0].bytes[12], 0x33);

    config = {};
    config.no_answer = true;
    logger.SetConfig(config);
    EXPECT_TRUE(Feed(logger, CommandBytes(cmd::kGetDeviceType, {}), 65).empty());
    EXPECT_EQ(logger.Counters().last_code, cmd::kGetDeviceType);
}

TEST(SimulatedLogger, KeepsDataPacketsFromTheHost) {
    auto handler = std::make_shared<BasicLoggerHandler>();
    SimulatedLogger logger(handler);
    std::vector<uint8_t> body(200);
    for (size_t i = 0; i < body.size(); ++i) {
        body[i] = static_cast<uint8_t>(i);
    }
    ByteWriter w;
    w.U8(kDataPacket).U8(3).Zeros(9).U32(200).Bytes(body);
    EXPECT_TRUE(Feed(logger, w.Bytes(), 65).empty());  // no answer to a body
    EXPECT_EQ(handler->Store(), body);
    auto answers = Feed(logger, CommandBytes(kSimReadStoreCommand, {}), 65);
    EXPECT_EQ(answers.size(), 1u + 4u);  // ack, then 215 bytes in four reports
}

class SimPlatformTest : public ::testing::Test {
protected:
    VirtualClock clock_;
    SimulatedHidPlatform platform_{clock_};
    std::shared_ptr<SimulatedLogger> NewLogger(SimLoggerConfig config = {}) {
        return std::make_shared<SimulatedLogger>(std::make_shared<BasicLoggerHandler>(), config);
    }
};

TEST_F(SimPlatformTest, PlugAndUnplugWhileOpen) {
    std::string a = platform_.Plug(NewLogger());
    std::string b = platform_.Plug(NewLogger());
    EXPECT_EQ(a, "sim:hidraw0");
    EXPECT_EQ(b, "sim:hidraw1");
    std::unique_ptr<IHidDevice> dev;
    ASSERT_EQ(platform_.OpenDevice(b, 0x19BA, dev), kOk);
    ASSERT_TRUE(platform_.Unplug(a));
    EXPECT_EQ(platform_.Plug(NewLogger()), "sim:hidraw0");  // lowest free number
    ASSERT_TRUE(platform_.Unplug(b));
    std::vector<uint8_t> report(65, 0);
    EXPECT_EQ(dev->WriteReport(report.data(), report.size()), static_cast<ResultCode>(EIO));
    size_t got = 0;
    EXPECT_EQ(dev->ReadReports(report.data(), 65, 65, 100, got), static_cast<ResultCode>(ENODEV));
    EXPECT_EQ(platform_.Paths(), std::vector<std::string>{"sim:hidraw0"});
}

TEST_F(SimPlatformTest, FlushKeepsWhatTheLoggerHasNotSentYet) {
    SimLoggerConfig config;
    config.busy_acks = 1;
    std::string path = platform_.Plug(NewLogger(config));
    std::unique_ptr<IHidDevice> dev;
    ASSERT_EQ(platform_.OpenDevice(path, 0x19BA, dev), kOk);
    auto command = SimulatedLogger::CutIntoReports(CommandBytes(cmd::kGetDeviceType, {}), 65, 0);
    ASSERT_EQ(dev->WriteReport(command[0].data(), 65), kOk);
    dev->FlushInput();  // drops the busy acknowledge that has arrived
    std::vector<uint8_t> buffer(65 * 4);
    size_t got = 0;
    uint64_t start = clock_.NowUs();
    ASSERT_EQ(dev->ReadReports(buffer.data(), buffer.size(), 65, 1000, got), kOk);
    // The done acknowledge and the data packet, 600 ms later.
    EXPECT_EQ(got, 130u);
    EXPECT_EQ(buffer[12], kAckDone);
    EXPECT_EQ(buffer[65 + 1], kDataPacket);
    EXPECT_EQ(clock_.NowUs() - start, 600'000u);
    EXPECT_EQ(dev->ReadReports(buffer.data(), buffer.size(), 65, 1000, got),
              static_cast<ResultCode>(ETIMEDOUT));
    EXPECT_EQ(clock_.NowUs() - start, 1'600'000u);
}

TEST_F(SimPlatformTest, LatencyPutsOneReportPerFrameOnTheWire) {
    SimLoggerConfig config;
    config.report_latency_us = 1000;
    std::string path = platform_.Plug(NewLogger(config));
    std::unique_ptr<IHidDevice> dev;
    ASSERT_EQ(platform_.OpenDevice(path, 0x19BA, dev), kOk);
    uint64_t start = clock_.NowUs();
    auto command = SimulatedLogger::CutIntoReports(
        CommandBytes(kSimReadSizedCommand, ByteWriter().U32(200).Take()), 65, 0);
    ASSERT_EQ(dev->WriteReport(command[0].data(), 65), kOk);
    // Ack and 215 data bytes: five reports, the last 6 ms after the start.
    std::vector<uint8_t> buffer(65 * 8);
    size_t total = 0;
    while (total < 5 * 65) {
        size_t got = 0;
        ASSERT_EQ(dev->ReadReports(buffer.data(), buffer.size(), 65, 1000, got), kOk);
        total += got;
    }
    EXPECT_EQ(clock_.NowUs() - start, 6000u);
    EXPECT_EQ(platform_.OutputDoneAtUs(path), start + 1000);
}

// The host queues what arrives for its reader, as hidraw does: while nobody
// reads, the logger keeps sending at the wire's pace, the queue keeps the
// first reports up to its depth and every later one is lost. A reader that
// comes back within the queue's depth loses nothing.
TEST(SimPlatformQueue, KeepsTheOldestReportsUpToItsDepthAndDropsTheRest) {
    // Acknowledge, then 15 + 6400 packet bytes in 101 reports of 64.
    constexpr size_t kAnswerReports = 102;
    for (uint32_t depth : {kHidrawQueueDepth, 16u}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        VirtualClock clock;
        SimulatedHidPlatform platform(clock, depth);
        SimLoggerConfig config;
        config.report_latency_us = 1000;
        std::string path = platform.Plug(
            std::make_shared<SimulatedLogger>(std::make_shared<BasicLoggerHandler>(), config));
        std::unique_ptr<IHidDevice> dev;
        ASSERT_EQ(platform.OpenDevice(path, 0x19BA, dev), kOk);
        EXPECT_EQ(dev->InputQueueDepth(), depth);
        auto command = SimulatedLogger::CutIntoReports(
            CommandBytes(kSimReadSizedCommand, ByteWriter().U32(6400).Take()), 65, 0);
        std::vector<uint8_t> buffer(65 * kAnswerReports);
        size_t got = 0;

        // Away for 200 ms: everything has arrived, only `depth` reports are kept.
        ASSERT_EQ(dev->WriteReport(command[0].data(), 65), kOk);
        clock.SleepUs(200'000);
        ASSERT_EQ(dev->ReadReports(buffer.data(), buffer.size(), 65, 1000, got), kOk);
        ASSERT_EQ(got, depth * 65);
        EXPECT_EQ(buffer[1], kAckPacket);
        EXPECT_EQ(buffer[65 + 1], kDataPacket);
        // Report k >= 2 starts with body byte 64 (k - 1) - 15: the oldest are kept, in order.
        const size_t last = depth - 1;
        EXPECT_EQ(buffer[last * 65 + 1], static_cast<uint8_t>(64 * (last - 1) - 15));
        EXPECT_EQ(platform.DroppedReports(path), kAnswerReports - depth);
        EXPECT_EQ(dev->ReadReports(buffer.data(), buffer.size(), 65, 1000, got),
                  static_cast<ResultCode>(ETIMEDOUT));

        // Back every `depth` frames: the whole answer.
        ASSERT_EQ(dev->WriteReport(command[0].data(), 65), kOk);
        size_t total = 0;
        while (total < kAnswerReports * 65) {
            clock.SleepUs(depth * 1000);
            ASSERT_EQ(dev->ReadReports(buffer.data(), buffer.size(), 65, 1000, got), kOk);
            total += got;
        }
        EXPECT_EQ(total, kAnswerReports * 65);
        EXPECT_EQ(platform.DroppedReports(path), kAnswerReports - depth);
    }
}

}  // namespace
}  // namespace morvane
