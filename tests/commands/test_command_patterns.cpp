// The four command patterns and the answer-length rules, through the real
// link against a simulated logger.
#include <functional>

#include "commands/command_patterns.h"
#include "tests/commands/commands_fixture.h"

namespace morvane::testing {
namespace {

TEST(AnswerLengthTest, RulesByKind) {
    struct Case {
        AnswerLength rule;
        size_t size;
        ResultCode expected;
    };
    const Case cases[] = {
        {AnswerLength::Any(), 0, kOk},
        {AnswerLength::Any(), 5000, kOk},
        {AnswerLength::Exact(30), 30, kOk},
        {AnswerLength::Exact(30), 28, kErrWrongAnswerLength},
        {AnswerLength::Exact(30), 31, kErrWrongAnswerLength},
        {AnswerLength::Exact(32, kErrBadAnswerLength), 33, kErrBadAnswerLength},
        {AnswerLength::AtLeast(7), 7, kOk},
        {AnswerLength::AtLeast(7), 100, kOk},
        {AnswerLength::AtLeast(7), 6, kErrAnswerTooShort},
        {AnswerLength::AtLeast(1, kErrBadAnswerLength), 0, kErrBadAnswerLength},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rule.Check(c.size), c.expected) << "size " << c.size;
    }
}

class PatternTest : public CommandsFixture {};

TEST_F(PatternTest, CommandsNeedALinkAndAnOpenDevice) {
    uint16_t type = 0;
    CGimpCommands unattached{clock};
    EXPECT_EQ(unattached.GetDeviceType(type), kErrNoLink);
    EXPECT_EQ(unattached.SetAlarmLed(1), kErrNoLink);

    CGimpCommands unconnected{clock};
    ASSERT_EQ(unconnected.Gimp().AttachLink(&link), kOk);
    EXPECT_EQ(unconnected.SetAlarmLed(1), kErrNotConnected);
    EXPECT_EQ(unconnected.WriteItem(4, Bytes{1, 2}), kErrNotConnected);
}

TEST_F(PatternTest, OpenAndCloseDevice) {
    Start();
    EXPECT_TRUE(commands.Gimp().IsConnected());
    EXPECT_TRUE(commands.Gimp().IsOpen());
    EXPECT_EQ(commands.CloseDevice(), kOk);
    EXPECT_FALSE(commands.Gimp().IsConnected());
    EXPECT_FALSE(commands.Gimp().IsOpen());

    // An index past the device table: Connect succeeded, Open fails.
    EXPECT_EQ(commands.OpenDevice(DeviceRecord::ForIndex(5)), kErrNoSuchDevice);
    EXPECT_TRUE(commands.Gimp().IsConnected());
    EXPECT_FALSE(commands.Gimp().IsOpen());
}

TEST_F(PatternTest, LoggerStatusesComeBackAsCodes) {
    Start();
    handler->script[0x0145] = SimAnswer::Status(0xA0);
    EXPECT_EQ(commands.SetAlarmLed(1), kErrLoggerStatusA0);
    // A command the logger does not know.
    EXPECT_EQ(commands.ResetModule(), LoggerStatusCode(kSimStatusUnknownCommand));
    // A reading command refused: the caller's variable stays as it was.
    handler->script[0x0C84] = SimAnswer::Status(0x21);
    uint16_t type = 77;
    EXPECT_EQ(commands.GetDeviceType(type), 0x80020021u);
    EXPECT_EQ(type, 77);
}

TEST_F(PatternTest, GetNeedsADataPacketAfterTheAcknowledge) {
    Start();
    uint16_t type = 77;
    platform.ackInsteadOfData = true;
    EXPECT_EQ(commands.GetDeviceType(type), kErrUnexpectedPacket);
    EXPECT_EQ(type, 77);
    // The next transaction is clean again: stale input is flushed before each write.
    EXPECT_EQ(commands.GetDeviceType(type), kOk);
    EXPECT_EQ(type, 10);
}

TEST_F(PatternTest, DataInsteadOfAnAcknowledge) {
    SimLoggerConfig wire;
    wire.answer_kind = 0x80;
    Start({}, wire);
    EXPECT_EQ(commands.SetAlarmLed(1), kErrUnexpectedPacket);
}

TEST_F(PatternTest, NoAnswerTimesOut) {
    SimLoggerConfig wire;
    wire.no_answer = true;
    Start({}, wire);
    uint32_t before = clock.NowMs();
    uint16_t type = 0;
    EXPECT_EQ(commands.GetDeviceType(type), kErrReadFailed);
    EXPECT_GE(clock.NowMs() - before, 1000u);
}

TEST_F(PatternTest, BusyAcknowledgesAreWaitedOut) {
    SimLoggerConfig wire;
    wire.busy_acks = 3;
    Start({}, wire);
    DeviceInfo info;
    EXPECT_EQ(commands.GetDeviceInfo(info), kOk);
    EXPECT_EQ(info.SerialNumber(), 1000001u);
}

// One case per kind of length rule: the answer is cut or padded on the wire
// and the command must give its own code and leave the output alone.
TEST_F(PatternTest, LengthRuleFailuresByKind) {
    Start();
    struct Case {
        const char* name;
        uint16_t code;
        Bytes answer;
        ResultCode expected;
        std::function<ResultCode()> run;
    };
    DeviceInfo info;
    info.bytes.fill(0xEE);
    std::string password = "kept";
    uint16_t mask = 0x1234, type = 0x4321, word = 0;
    std::string fwText = "kept";
    uint32_t fwNumber = 99;
    std::vector<ActionEntry> actions(1);
    std::vector<DeviceRecord> devices;
    std::vector<AlarmRecord> alarmRecords;
    std::vector<uint32_t> alarmValues;
    const Case cases[] = {
        {"exact 30, 28 given", 0x0C89, Bytes(28, 1), kErrWrongAnswerLength,
         [&] { return commands.GetDeviceInfo(info); }},
        {"exact 30, 31 given", 0x0C89, Bytes(31, 1), kErrWrongAnswerLength,
         [&] { return commands.GetDeviceInfo(info); }},
        {"exact 32 password", 0x1065, Bytes(31, 'a'), kErrBadAnswerLength,
         [&] { return commands.GetPassword(password); }},
        {"exact 2 mask", 0x1063, Bytes{1, 2, 3}, kErrBadAnswerLength,
         [&] { return commands.GetItemMask(mask); }},
        {"at least 2 type", 0x0C84, Bytes{1}, kErrAnswerTooShort,
         [&] { return commands.GetDeviceType(type); }},
        {"at least 7 firmware", 0x0A00, Bytes(6, 1), kErrAnswerTooShort,
         [&] { return commands.GetFirmwareVersion(fwText, fwNumber); }},
        {"at least 2 alarm delay", 0x0144, Bytes{}, kErrAnswerTooShort,
         [&] { return commands.GetAlarmDelay(word); }},
        {"count 10n+1 actions", 0x1058, Bytes{2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         kErrWrongAnswerLength, [&] { return commands.GetActionTable(actions); }},
        {"count 9n+2 devices", 0x0002, Bytes{1, 0, 1, 2, 3}, kErrBadAnswerLength,
         [&] { return commands.GetDeviceList(devices); }},
        {"count 16n+4d alarm records", 0x0148, Bytes{1}, kErrBadAnswerLength,
         [&] { return commands.GetAlarmRecords(alarmRecords, alarmValues); }},
    };
    for (const Case& c : cases) {
        Answer(c.code, c.answer);
        EXPECT_EQ(c.run(), c.expected) << c.name;
    }
    EXPECT_EQ(info.bytes[0], 0xEE);
    EXPECT_EQ(password, "kept");
    EXPECT_EQ(mask, 0x1234);
    EXPECT_EQ(type, 0x4321);
    EXPECT_EQ(fwText, "kept");
    EXPECT_EQ(fwNumber, 99u);
    EXPECT_EQ(actions.size(), 1u);
    EXPECT_TRUE(devices.empty());
    EXPECT_TRUE(alarmRecords.empty());
}

TEST_F(PatternTest, AtLeastTakesTheFirstBytesOfALongerAnswer) {
    Start();
    Answer(0x0C84, Bytes{0x0C, 0x01, 0xFF, 0xFF});
    uint16_t type = 0;
    EXPECT_EQ(commands.GetDeviceType(type), kOk);
    EXPECT_EQ(type, 268);  // returned unchanged; the caller maps it
}

TEST_F(PatternTest, PayloadOverTheLengthByteIsRefusedNotCut) {
    Start();
    size_t before = handler->seen.size();
    EXPECT_EQ(commands.WriteExtended(35, Bytes(254, 7)), kErrPayloadTooLong);
    EXPECT_EQ(commands.SendRawBlock(Bytes(256, 1)), kErrPayloadTooLong);
    EXPECT_EQ(commands.SetChannelName(1, std::string(254, 'n')), kErrPayloadTooLong);
    EXPECT_EQ(commands.SetActionTable(std::vector<ActionEntry>(26)), kErrPayloadTooLong);
    EXPECT_EQ(handler->seen.size(), before);

    // 253 data bytes and the sub-id fill the command exactly.
    EXPECT_EQ(commands.WriteExtended(35, Bytes(253, 7)), kOk);
    EXPECT_EQ(Last().payload.size(), 255u);
    EXPECT_EQ(State().extended.at(35), Bytes(253, 7));
}

}  // namespace
}  // namespace morvane::testing
