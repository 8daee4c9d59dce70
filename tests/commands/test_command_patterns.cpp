// The four command patterns and the answer-length rules, through the real
// link against a simulated logger.
#include <functional>

#include "commands/command_patterns.h"
#include "tests/commands/commands_fixture.h"

namespace morvane::testing {
namespace {

// Runs answer sizes through AnswerLength by itself, then sends commands through commands_ and
// compares the ResultCode that comes back. A test that talks to the logger first calls Start,
// after which the device is open. Wire faults go in as a SimLoggerConfig, and scripted answers
// through handler_->script or Answer, keyed by command code. Failed reads are also judged by what
// the caller's variables hold afterwards. handler_->seen lists the commands that reached the
// logger, so an unchanged size shows that a command was refused before sending.
TEST(AnswerLengthTest, RulesByKind) {
    struct Case {
        AnswerLength rule;
        size_t size;
        ResultCode expected;
    };
    // The optional second argument replaces the rule's own failure code: 33 bytes against
    // Exact(32, kErrBadAnswerLength) give that code, while 31 against plain Exact(30) give
    // kErrWrongAnswerLength. AtLeast has no upper bound, so 100 bytes pass a minimum of 7.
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
    // No link is attached to this object, so a reading and a setting command must both stop at the
    // first check.
    CGimpCommands unattached{clock_};
    EXPECT_EQ(unattached.GetDeviceType(type), kErrNoLink);
    EXPECT_EQ(unattached.SetAlarmLed(1), kErrNoLink);

    CGimpCommands unconnected{clock_};
    // A link alone moves the refusal one step on, to kErrNotConnected, because OpenDevice has not
    // run.
    ASSERT_EQ(unconnected.Gimp().AttachLink(&link_), kOk);
    EXPECT_EQ(unconnected.SetAlarmLed(1), kErrNotConnected);
    EXPECT_EQ(unconnected.WriteItem(4, Bytes{1, 2}), kErrNotConnected);
}

TEST_F(PatternTest, OpenAndCloseDevice) {
    Start();
    EXPECT_TRUE(commands_.Gimp().IsConnected());
    EXPECT_TRUE(commands_.Gimp().IsOpen());
    EXPECT_EQ(commands_.CloseDevice(), kOk);
    EXPECT_FALSE(commands_.Gimp().IsConnected());
    EXPECT_FALSE(commands_.Gimp().IsOpen());

    // An index past the device table: Connect succeeded, Open fails.
    EXPECT_EQ(commands_.OpenDevice(DeviceRecord::ForIndex(5)), kErrNoSuchDevice);
    // Connected and open are separate states: after a failed open the first is still true, so
    // IsConnected alone does not prove that a device can take commands.
    EXPECT_TRUE(commands_.Gimp().IsConnected());
    EXPECT_FALSE(commands_.Gimp().IsOpen());
}

TEST_F(PatternTest, LoggerStatusesComeBackAsCodes) {
    Start();
    handler_->script[0x0145] = SimAnswer::Status(0xA0);
    EXPECT_EQ(commands_.SetAlarmLed(1), kErrLoggerStatusA0);
    // A command the logger does not know.
    EXPECT_EQ(commands_.ResetModule(), LoggerStatusCode(kSimStatusUnknownCommand));
    // A reading command refused: the caller's variable stays as it was.
    handler_->script[0x0C84] = SimAnswer::Status(0x21);
    uint16_t type = 77;
    // The logger's status byte sits in the low end of the result: 0x21 becomes 0x80020021.
    EXPECT_EQ(commands_.GetDeviceType(type), 0x80020021u);
    EXPECT_EQ(type, 77);
}

TEST_F(PatternTest, GetNeedsADataPacketAfterTheAcknowledge) {
    Start();
    uint16_t type = 77;
    // The flag is not cleared here, yet the second read below must succeed, so it has to cover a
    // single exchange.
    platform_.ack_instead_of_data = true;
    EXPECT_EQ(commands_.GetDeviceType(type), kErrUnexpectedPacket);
    EXPECT_EQ(type, 77);
    // The next transaction is clean again: stale input is flushed before each write.
    EXPECT_EQ(commands_.GetDeviceType(type), kOk);
    EXPECT_EQ(type, 10);
}

TEST_F(PatternTest, DataInsteadOfAnAcknowledge) {
    SimLoggerConfig wire;
    // 0x80 is the kind byte of a data packet, so a command that expects a bare acknowledge must
    // reject this answer.
    wire.answer_kind = 0x80;
    Start({}, wire);
    EXPECT_EQ(commands_.SetAlarmLed(1), kErrUnexpectedPacket);
}

TEST_F(PatternTest, NoAnswerTimesOut) {
    SimLoggerConfig wire;
    wire.no_answer = true;
    Start({}, wire);
    // Taken after Start so that the time spent on opening does not count towards the 1000 ms wait.
    uint32_t before = clock_.NowMs();
    uint16_t type = 0;
    EXPECT_EQ(commands_.GetDeviceType(type), kErrReadFailed);
    EXPECT_GE(clock_.NowMs() - before, 1000u);
}

TEST_F(PatternTest, BusyAcknowledgesAreWaitedOut) {
    SimLoggerConfig wire;
    // The three busy packets must stay hidden from the caller: the command ends with kOk and the
    // complete answer.
    wire.busy_acks = 3;
    Start({}, wire);
    DeviceInfo info;
    EXPECT_EQ(commands_.GetDeviceInfo(info), kOk);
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
    // The starting values here and below differ from what the scripted answers would unpack to, so
    // an early write would show in the checks after the loop.
    info.bytes.fill(0xEE);
    std::string password = "kept";
    uint16_t mask = 0x1234, type = 0x4321, word = 0;
    std::string fwText = "kept";
    uint32_t fw_number = 99;
    // One entry to start with, so that a table cleared before its length check is noticed.
    std::vector<ActionEntry> actions(1);
    std::vector<DeviceRecord> devices;
    std::vector<AlarmRecord> alarm_records;
    std::vector<uint32_t> alarmValues;
    // The counted answers announce more than they carry: 2 actions need 10 * 2 + 1 = 21 bytes and
    // 11 come; 1 device needs 9 + 2 = 11 and 5 come; 1 alarm record is announced with nothing
    // behind it. The lambdas capture by reference and send nothing until the loop runs them.
    const Case cases[] = {
        {"exact 30, 28 given", 0x0C89, Bytes(28, 1), kErrWrongAnswerLength,
         [&] { return commands_.GetDeviceInfo(info); }},
        {"exact 30, 31 given", 0x0C89, Bytes(31, 1), kErrWrongAnswerLength,
         [&] { return commands_.GetDeviceInfo(info); }},
        {"exact 32 password", 0x1065, Bytes(31, 'a'), kErrBadAnswerLength,
         [&] { return commands_.GetPassword(password); }},
        {"exact 2 mask", 0x1063, Bytes{1, 2, 3}, kErrBadAnswerLength,
         [&] { return commands_.GetItemMask(mask); }},
        {"at least 2 type", 0x0C84, Bytes{1}, kErrAnswerTooShort,
         [&] { return commands_.GetDeviceType(type); }},
        {"at least 7 firmware", 0x0A00, Bytes(6, 1), kErrAnswerTooShort,
         [&] { return commands_.GetFirmwareVersion(fwText, fw_number); }},
        {"at least 2 alarm delay", 0x0144, Bytes{}, kErrAnswerTooShort,
         [&] { return commands_.GetAlarmDelay(word); }},
        {"count 10n+1 actions", 0x1058, Bytes{2, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         kErrWrongAnswerLength, [&] { return commands_.GetActionTable(actions); }},
        {"count 9n+2 devices", 0x0002, Bytes{1, 0, 1, 2, 3}, kErrBadAnswerLength,
         [&] { return commands_.GetDeviceList(devices); }},
        {"count 16n+4d alarm records", 0x0148, Bytes{1}, kErrBadAnswerLength,
         [&] { return commands_.GetAlarmRecords(alarm_records, alarmValues); }},
    };
    for (const Case& c : cases) {
        // The answer must be scripted before run, which sends its command at once.
        Answer(c.code, c.answer);
        EXPECT_EQ(c.run(), c.expected) << c.name;
    }
    EXPECT_EQ(info.bytes[0], 0xEE);
    EXPECT_EQ(password, "kept");
    EXPECT_EQ(mask, 0x1234);
    EXPECT_EQ(type, 0x4321);
    EXPECT_EQ(fwText, "kept");
    EXPECT_EQ(fw_number, 99u);
    EXPECT_EQ(actions.size(), 1u);
    EXPECT_TRUE(devices.empty());
    EXPECT_TRUE(alarm_records.empty());
}

TEST_F(PatternTest, AtLeastTakesTheFirstBytesOfALongerAnswer) {
    Start();
    // The first two bytes, low byte first, give 0x010C = 268; the two 0xFF bytes behind them must
    // not matter.
    Answer(0x0C84, Bytes{0x0C, 0x01, 0xFF, 0xFF});
    uint16_t type = 0;
    EXPECT_EQ(commands_.GetDeviceType(type), kOk);
    EXPECT_EQ(type, 268);  // returned unchanged; the caller maps it
}

TEST_F(PatternTest, PayloadOverTheLengthByteIsRefusedNotCut) {
    LoggerModelConfig klv21;  // the model with the simulation block and key actions
    klv21.model = 11;
    Start(klv21);
    size_t before = handler_->seen.size();
    // The limit is 255 payload bytes. The 2-byte sub-id makes this 256, the raw block is 256 by
    // itself, the name adds channel and length to reach 256, and 26 actions take 1 + 26 * 10 =
    // 261.
    EXPECT_EQ(commands_.WriteExtended(35, Bytes(254, 7)), kErrPayloadTooLong);
    EXPECT_EQ(commands_.SendRawBlock(Bytes(256, 1)), kErrPayloadTooLong);
    EXPECT_EQ(commands_.SetChannelName(1, std::string(254, 'n')), kErrPayloadTooLong);
    EXPECT_EQ(commands_.SetActionTable(std::vector<ActionEntry>(26)), kErrPayloadTooLong);
    // No command may have gone out, not even a shortened one.
    EXPECT_EQ(handler_->seen.size(), before);

    // 253 data bytes and the sub-id fill the command exactly.
    EXPECT_EQ(commands_.WriteExtended(35, Bytes(253, 7)), kOk);
    EXPECT_EQ(Last().payload.size(), 255u);
    EXPECT_EQ(State().extended.at(35), Bytes(253, 7));
}

}  // namespace
}  // namespace morvane::testing
