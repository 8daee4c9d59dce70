// The packet layer: connection states and command transactions against a
// simulated logger through the real HID link.
#include "base/byte_io.h"
#include "tests/link/link_fixture.h"

namespace morvane::testing {
namespace {

using GimpTest = LinkFixture;

// The missing link is reported ahead of the missing connection: a bare object, never given a link,
// answers kErrNoLink to every call here, while one with a link that was disconnected answers
// kErrNotConnected to sends.
TEST_F(GimpTest, NeedsALinkAndAConnection) {
    CGimp bare(clock_);
    Packet p;
    EXPECT_EQ(bare.Connect(), kErrNoLink);
    EXPECT_EQ(bare.Open(DeviceRecord{}), kErrNoLink);
    EXPECT_EQ(bare.SendCommand(1, nullptr, 0), kErrNoLink);
    EXPECT_EQ(bare.SendData(nullptr, 0), kErrNoLink);
    EXPECT_EQ(bare.ReceivePacket(p), kErrNoLink);

    // Disconnecting with a logger still open must close it too, in the packet layer and in the
    // link below, without a separate Close.
    Start();
    ASSERT_EQ(gimp_.Disconnect(), kOk);
    EXPECT_FALSE(gimp_.IsOpen());
    EXPECT_FALSE(link_.IsOpen());
    // The count of recorded reports shows that the refusal comes before any write, so a refused
    // send puts nothing on the wire.
    size_t before = platform_.written.size();
    EXPECT_EQ(gimp_.SendCommand(cmd::kGetDeviceType, nullptr, 0), kErrNotConnected);
    EXPECT_EQ(gimp_.SendData({1, 2}), kErrNotConnected);
    EXPECT_EQ(platform_.written.size(), before);
    EXPECT_EQ(gimp_.Disconnect(), kOk);  // not connected: nothing to do
}

TEST_F(GimpTest, StatesFollowConnectOpenCloseDisconnect) {
    Start();
    EXPECT_TRUE(gimp_.IsConnected());
    EXPECT_TRUE(gimp_.IsOpen());
    ASSERT_EQ(gimp_.Close(), kOk);
    EXPECT_FALSE(gimp_.IsOpen());
    EXPECT_TRUE(gimp_.IsConnected());
    // Close keeps the connection, so the logger can be opened again by its index in the device
    // table without a new Connect or enumeration.
    ASSERT_EQ(gimp_.Open(DeviceRecord::ForIndex(0)), kOk);
    // Connect while connected drops the connection and the open logger first.
    ASSERT_EQ(gimp_.Connect(), kOk);
    EXPECT_FALSE(gimp_.IsOpen());
    EXPECT_FALSE(link_.IsOpen());
    // A failed open still stores the address.
    EXPECT_EQ(gimp_.Open(DeviceRecord::ForIndex(7)), kErrNoSuchDevice);
    // One logger is plugged in, so index 7 finds no device, yet it replaces the index 0 stored by
    // the earlier open.
    EXPECT_EQ(gimp_.DeviceAddress()[0], 7);
    EXPECT_FALSE(gimp_.IsOpen());
}

TEST_F(GimpTest, PacketsCarryStationAndAddress) {
    Start();
    gimp_.SetStation(0x21);
    ASSERT_EQ(gimp_.SendData({9}), kOk);
    // The one-byte body fits in a single report, so the last report written also holds the packet
    // header, which starts at byte 1. The reference points into the recording vector, so a further
    // write before these checks could leave it dangling.
    const auto& r = platform_.written.back();
    EXPECT_EQ(r[1], kDataPacket);
    EXPECT_EQ(r[2], 0x21);
    EXPECT_EQ(r[3], 0);  // device-table index of the first logger
}

TEST_F(GimpTest, AcknowledgeOutcomes) {
    struct Case {
        const char* name;
        SimLoggerConfig faults;
        ResultCode expected;
        uint32_t min_ms, max_ms;  // virtual time the transaction takes
    };
    // Each case starts from a default configuration and changes just the fields it names, so no
    // fault carries over from the case before.
    auto config = [](auto set) {
        SimLoggerConfig c;
        set(c);
        return c;
    };
    // An error status comes back added to 0x80020000, so status 0x01 gives 0x80020001. A busy
    // answer restarts the one-second wait, which lets three of them stretch a successful command
    // to 1800 ms; a stray command packet does not restart it.
    const Case cases[] = {
        {"done", {}, kOk, 0, 10},
        {"busy three times then done", config([](SimLoggerConfig& c) { c.busy_acks = 3; }), kOk,
         1800, 1810},
        {"error status A0",
         config([](SimLoggerConfig& c) { c.error_command = cmd::kGetDeviceType; }), 0x800200A0, 0,
         10},
        {"error status 01", config([](SimLoggerConfig& c) {
             c.error_command = cmd::kGetDeviceType;
             c.error_status = 0x01;
         }),
         0x80020001, 0, 10},
        {"data packet instead of acknowledge",
         config([](SimLoggerConfig& c) { c.answer_kind = kDataPacket; }), kErrUnexpectedPacket, 0,
         10},
        {"unknown first byte", config([](SimLoggerConfig& c) { c.answer_kind = 0x23; }),
         kErrUnexpectedPacket, 0, 10},
        // A command packet from the logger is a failed read: the transaction
        // reads again after 50 ms until its time runs out.
        {"command packet instead of acknowledge",
         config([](SimLoggerConfig& c) { c.answer_kind = kCommandPacket; }), kErrReadFailed, 1000,
         1100},
        {"command packet, then a late acknowledge", config([](SimLoggerConfig& c) {
             // The stray packet is skipped, and the acknowledge at 400 ms still falls within the
             // one-second limit.
             c.stray_packets = 1;
             c.stray_interval_ms = 400;
         }),
         kOk, 400, 410},
        {"command packets until the time-out", config([](SimLoggerConfig& c) {
             // Twenty packets 100 ms apart last about 2000 ms, twice the limit. The reads are
             // still meeting command packets when time runs out, so their kErrNotSupported is what
             // the caller gets, not the kErrReadFailed of a silent line.
             c.stray_packets = 20;
             c.stray_interval_ms = 100;
         }),
         kErrNotSupported, 1000, 1100},
        {"no answer", config([](SimLoggerConfig& c) { c.no_answer = true; }), kErrReadFailed, 1000,
         1100},
    };
    Start();
    // All cases share one open connection, so each also shows that the failure before it left the
    // link usable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetConfig(c.faults);
        uint32_t start = clock_.NowMs();
        EXPECT_EQ(gimp_.SendCommand(cmd::kGetDeviceType, nullptr, 0), c.expected);
        uint32_t took = clock_.NowMs() - start;
        EXPECT_GE(took, c.min_ms);
        EXPECT_LE(took, c.max_ms);
        // What a case's logger still sends arrives before the next command,
        // whose queue flush discards it.
        clock_.SleepMs(3000);
    }
}

TEST_F(GimpTest, BusyLoggerKeepsTheTransactionAliveBeyondTheTimeout) {
    SimLoggerConfig config;
    // Five waits of 900 ms add up to 4500 ms, but each alone stays under the one-second limit, so
    // the command must still succeed.
    config.busy_acks = 5;
    config.busy_interval_ms = 900;
    Start(config);
    EXPECT_EQ(gimp_.SendCommand(cmd::kGetDeviceType, nullptr, 0), kOk);
    Packet p;
    // SendCommand ends with the acknowledge; the logger's answer is a separate packet to be
    // fetched here. Its first word is the type 11 that Start gave the handler.
    ASSERT_EQ(gimp_.ReceivePacket(p), kOk);
    EXPECT_EQ(ByteReader(p.body).U16(), 11);
}

TEST(GimpClock, BusyTimingSurvivesTheMillisecondCounterWrapping) {
    // The fixture's clock starts at 5 s, far from the wrap, so this test builds its own link. The
    // 32-bit millisecond count returns to zero during the 1800 ms of busy answers, where comparing
    // plain deadline values would end the wait too early or too late. The elapsed time is taken
    // from the 64-bit microsecond clock, which does not wrap here.
    VirtualClock clock((0x100000000ull - 700) * 1000);  // 700 ms before the wrap
    SimulatedHidPlatform sim(clock);
    SimLoggerConfig config;
    config.busy_acks = 3;
    sim.Plug(std::make_shared<SimulatedLogger>(std::make_shared<BasicLoggerHandler>(), config));
    CHidLayer link(sim, clock);
    CGimp gimp(clock);
    gimp.AttachLink(&link);
    std::vector<DeviceRecord> records;
    ASSERT_EQ(link.EnumerateDevices(records), kOk);
    ASSERT_EQ(gimp.Connect(), kOk);
    ASSERT_EQ(gimp.Open(records[0]), kOk);
    uint64_t start = clock.NowUs();
    EXPECT_EQ(gimp.SendCommand(cmd::kGetDeviceType, nullptr, 0), kOk);
    EXPECT_EQ(clock.NowUs() - start, 1'800'000u);
    // With the counter now past its wrap, a silent logger must still time out after about one
    // second.
    config.no_answer = true;
    sim.LoggerAt(sim.Paths()[0])->SetConfig(config);
    start = clock.NowUs();
    EXPECT_EQ(gimp.SendCommand(cmd::kGetDeviceType, nullptr, 0), kErrReadFailed);
    EXPECT_LE(clock.NowUs() - start, 1'100'000u);
}

TEST_F(GimpTest, UnexpectedKindsReachTheCallerOfReceivePacket) {
    Start();
    struct Case {
        uint8_t kind;
        ResultCode expected;
    };
    for (Case c : {Case{0x23, kErrUnexpectedPacket}, Case{kCommandPacket, kErrNotSupported}}) {
        SimLoggerConfig config;
        // Default settings undo the bad answer kind of the previous round; otherwise the SendData
        // below would fail on its acknowledge.
        SetConfig(config);
        ASSERT_EQ(gimp_.SendData({1}), kOk);
        config.answer_kind = c.kind;
        SetConfig(config);
        // The bad answer is the only packet in flight.
        Packet p;
        // The command goes straight through the link because SendCommand would read the bad answer
        // itself while waiting for the acknowledge, leaving nothing for ReceivePacket.
        ASSERT_EQ(link_.WritePacket([&] {
            Packet cmd = Packet::Command(cmd::kGetDeviceType);
            cmd.station = 3;
            return cmd;
        }()),
                  kOk);
        // A command packet from the logger keeps the link's own code.
        EXPECT_EQ(gimp_.ReceivePacket(p), c.expected);
        EXPECT_NE(p.kind, kAckPacket);
        EXPECT_NE(p.kind, kDataPacket);
    }
}

TEST_F(GimpTest, PayloadOverTwoHundredFiftyFiveBytesIsRefused) {
    Start();
    // 255 bytes is the longest payload accepted; the byte added below makes 256, which must be
    // refused before a report is written.
    std::vector<uint8_t> payload(255, 0xAB);
    ASSERT_EQ(gimp_.SendCommand(kSimEchoCommand, payload), kOk);
    EXPECT_EQ(handler_->LastPayload(), payload);
    size_t before = platform_.written.size();
    payload.push_back(0xCD);
    EXPECT_EQ(gimp_.SendCommand(kSimEchoCommand, payload), kErrPayloadTooLong);
    EXPECT_EQ(platform_.written.size(), before);
    // The link makes the same length check itself, so a caller that bypasses the packet layer is
    // refused as well.
    EXPECT_EQ(link_.WritePacket(Packet::Command(1, payload)), kErrPayloadTooLong);
}

TEST_F(GimpTest, WriteThenReadBackThroughDataPackets) {
    Start();
    std::vector<uint8_t> body(3000);
    for (size_t i = 0; i < body.size(); ++i) {
        // Since 13 is odd, the pattern repeats only after 256 bytes, so a lost or swapped report
        // shows up in the comparison. Byte 20, for example, is 260 cut to 4.
        body[i] = static_cast<uint8_t>(i * 13);
    }
    // The order matters: the command announces the write, the data packet brings the body, and the
    // second command asks for it back. At 3000 bytes the body is far over a command's 255-byte
    // limit, so it has to travel as data, and ReceivePacket must join its reports into one body.
    ASSERT_EQ(gimp_.SendCommand(0x0D01, {1, 2, 3}), kOk);
    ASSERT_EQ(gimp_.SendData(body), kOk);
    ASSERT_EQ(gimp_.SendCommand(kSimReadStoreCommand, nullptr, 0), kOk);
    Packet p;
    ASSERT_EQ(gimp_.ReceivePacket(p), kOk);
    EXPECT_EQ(p.body, body);
}

}  // namespace
}  // namespace morvane::testing
