// The simulated logger's own behaviour: unknown commands, malformed
// payloads, its faults, and how what the host writes changes its answers.
#include "base/protocol_constants.h"
#include "tests/commands/commands_fixture.h"

namespace morvane::testing {
namespace {

class LoggerModelTest : public CommandsFixture {};

TEST_F(LoggerModelTest, UnknownCommandsAndMalformedPayloads) {
    Start();
    CGimp& gimp = commands_.Gimp();
    EXPECT_EQ(gimp.SendCommand(0x7777, nullptr, 0), LoggerStatusCode(kSimStatusUnknownCommand));
    struct Case {
        uint16_t code;
        Bytes payload;
    };
    const Case cases[] = {
        {0x0145, {}},              // LED without its byte
        {0x0149, Bytes(73, 0)},    // alarm zones one byte short
        {0x1048, Bytes(32, 1)},    // text line without its text
        {0x1066, Bytes(33, 'a')},  // password longer than its 32 bytes
        {0x1057, {2, 1, 2, 3}},    // action table count beyond the entries
        {0x0C8A, {7, 1, 2}},       // clock value cut short
        {0x0DC3, Bytes(24, 0)},    // channel record one byte short
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gimp.SendCommand(c.code, c.payload), LoggerStatusCode(kSimStatusBadPayload))
            << std::hex << c.code;
    }
    // Nothing of it was kept.
    LoggerModelState s = State();
    EXPECT_FALSE(s.alarm_led);
    EXPECT_FALSE(s.alarm_zones);
    EXPECT_TRUE(s.text_lines.empty());
    EXPECT_EQ(s.password, "");
}

TEST_F(LoggerModelTest, ConfiguredFaults) {
    LoggerModelConfig config;
    config.short_answer_command = 0x0C89;  // 28-byte device information
    config.fault_command = 0x1040;
    config.fault_status = 0xA0;
    Start(config);
    DeviceInfo info;
    info.bytes.fill(0xEE);
    EXPECT_EQ(commands_.GetDeviceInfo(info), kErrWrongAnswerLength);
    EXPECT_EQ(info.bytes[0], 0xEE);
    EXPECT_EQ(commands_.SetStartParameters(0, RawStartDelay(0), Timestamp(), 1),
              kErrLoggerStatusA0);
}

TEST_F(LoggerModelTest, SingleUseLoggerIsMarkedOnceStarted) {
    LoggerModelConfig config;
    config.model = 12;
    config.single_use = true;
    Start(config);
    Bytes once;
    EXPECT_EQ(commands_.ReadExtended(kExtProgrammedOnce, {}, once), kOk);
    EXPECT_EQ(once, (Bytes{1, 0}));
    EXPECT_EQ(commands_.SetStartParameters(2, RawStartDelay(0), Timestamp(), 60), kOk);
    EXPECT_EQ(commands_.ReadExtended(kExtProgrammedOnce, {}, once), kOk);
    EXPECT_EQ(once, (Bytes{1, 1}));
}

TEST_F(LoggerModelTest, StoredFilesAnswerTheInformationItems) {
    Start();
    // A language package of format 103 and a named layout of format 101.
    Bytes package = ByteWriter().U16('L').U16('N').U16('G').U16(103).U16(4).U16(7).Zeros(4).Take();
    package.resize(200, 0x33);
    Bytes layout = ByteWriter().U16('L').U16('Y').U16('T').U16(101).U16(0).Fixed("Mine", 20).Take();
    layout.resize(100, 0x44);
    EXPECT_EQ(commands_.WriteItem(kItemLanguagePackage, package), kOk);
    EXPECT_EQ(commands_.WriteItem(kItemLayout, layout), kOk);

    Bytes info;
    EXPECT_EQ(commands_.ReadItem(kItemStoredLanguage, info), kOk);
    EXPECT_EQ(info, Bytes(package.begin(), package.begin() + 16));
    EXPECT_EQ(commands_.ReadItem(kItemStoredLayout, info), kOk);
    EXPECT_EQ(info, Bytes(layout.begin(), layout.begin() + 30));
}

TEST_F(LoggerModelTest, FormatAnswersAreConfigurable) {
    LoggerModelConfig config;
    config.formats_answer = Bytes{1, 0, 1, 0, 100, 0};  // only the layout format
    config.item_mask = 0;                               // ... and no item 18 at all
    Start(config);
    Bytes data;
    EXPECT_EQ(commands_.ReadItem(kItemFormatList, data), LoggerStatusCode(kSimStatusNotFound));

    LoggerModelConfig with_list;
    with_list.formats_answer = Bytes{1, 0, 1, 0, 100, 0};
    auto other = std::make_shared<SimulatedLogger>(std::make_shared<LoggerModel>(with_list));
    sim_.Plug(other);
    std::vector<DeviceRecord> records;
    ASSERT_EQ(link_.EnumerateDevices(records), kOk);
    ASSERT_EQ(commands_.OpenDevice(records.back()), kOk);
    EXPECT_EQ(commands_.ReadItem(kItemFormatList, data), kOk);
    EXPECT_EQ(data, (Bytes{1, 0, 1, 0, 100, 0}));
}

TEST_F(LoggerModelTest, DataThatDoesNotMatchItsAnnouncementIsNotKept) {
    Start();
    CGimp& gimp = commands_.Gimp();
    ASSERT_EQ(gimp.SendCommand(0x1061, Bytes{4, 10, 0, 0, 0}), kOk);
    ASSERT_EQ(gimp.SendData(Bytes(5, 1)), kOk);
    // Unannounced data as well.
    ASSERT_EQ(gimp.SendData(Bytes(3, 1)), kOk);
    // A command between the announcement and the data cancels it.
    ASSERT_EQ(gimp.SendCommand(0x1061, Bytes{4, 2, 0, 0, 0}), kOk);
    uint16_t mask = 0;
    ASSERT_EQ(commands_.GetItemMask(mask), kOk);
    ASSERT_EQ(gimp.SendData(Bytes(2, 1)), kOk);
    // Let the logger take the last data packet before looking.
    ASSERT_EQ(commands_.GetItemMask(mask), kOk);

    LoggerModelState s = State();
    EXPECT_EQ(s.rejected_data, 3u);
    EXPECT_TRUE(s.items.empty());
}

}  // namespace
}  // namespace morvane::testing
