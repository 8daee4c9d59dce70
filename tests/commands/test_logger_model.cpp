// The simulated logger's own behaviour: unknown commands, malformed
// payloads, its faults, and how what the host writes changes its answers.
#include "base/protocol_constants.h"
#include "tests/commands/commands_fixture.h"

namespace morvane::testing {
namespace {

class LoggerModelTest : public CommandsFixture {};

TEST_F(LoggerModelTest, UnknownCommandsAndMalformedPayloads) {
    LoggerModelConfig klv21;  // the model that has every command below
    klv21.model = 11;
    Start(klv21);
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

// A command that belongs to another model's features is refused with the
// unknown-command status, and the logger keeps nothing of it: a KLV21-only
// block sent to a KLV20 fails.
TEST_F(LoggerModelTest, EachModelAnswersOnlyTheCommandsItHas) {
    const ResultCode refused = LoggerStatusCode(kSimStatusUnknownCommand);
    struct Case {
        uint16_t model;
        bool zones_and_simulation;   // KLV21
        bool single_use_and_expiry;  // KLV23
        bool key_actions;            // KLV20 and KLV21
    };
    const Case cases[] = {
        {10, false, false, true},
        {11, true, false, true},
        {12, false, true, false},
        {268, false, true, false},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "model " << c.model);
        LoggerModelConfig config;
        config.model = c.model;
        auto model = std::make_shared<LoggerModel>(config);
        sim_.Plug(std::make_shared<SimulatedLogger>(model));
        std::vector<DeviceRecord> records;
        ASSERT_EQ(link_.EnumerateDevices(records), kOk);
        ASSERT_EQ(commands_.OpenDevice(records.back()), kOk);

        AlarmZoneBlock zones;
        zones.channel = 1;
        zones.zones.push_back({1, 3, -50, 80, 10, 2, 1});
        EXPECT_EQ(commands_.SetAlarmZones(zones), c.zones_and_simulation ? kOk : refused);
        AlarmZoneBlock read_back;
        EXPECT_EQ(commands_.GetAlarmZones(1, read_back), c.zones_and_simulation ? kOk : refused);
        EXPECT_EQ(commands_.WriteExtended(kExtSimulationBlock, Bytes{1, 2, 3}),
                  c.zones_and_simulation ? kOk : refused);

        Bytes answer;
        EXPECT_EQ(commands_.ReadExtended(kExtProgrammedOnce, {}, answer),
                  c.single_use_and_expiry ? kOk : refused);
        EXPECT_EQ(commands_.ReadExtended(kExtExpiryTime, {}, answer),
                  c.single_use_and_expiry ? kOk : refused);

        ActionEntry stop;
        stop.trigger = 4;
        stop.action = 1;
        EXPECT_EQ(commands_.SetActionTable({stop}), c.key_actions ? kOk : refused);
        std::vector<ActionEntry> actions;
        EXPECT_EQ(commands_.GetActionTable(actions), c.key_actions ? kOk : refused);

        // Every model has the commands all of them share.
        EXPECT_EQ(commands_.SetAlarmLed(1), kOk);
        EXPECT_EQ(commands_.SetDisplayEnabled(1), kOk);

        LoggerModelState s = model->State();
        EXPECT_EQ(s.alarm_zones.has_value(), c.zones_and_simulation);
        EXPECT_EQ(s.extended.count(kExtSimulationBlock) == 1, c.zones_and_simulation);
        EXPECT_EQ(s.action_table.has_value(), c.key_actions);
    }
}

// An error status, whether the logger's wire or its command set was told to
// give it, leaves what the logger keeps as it was.
TEST_F(LoggerModelTest, AnInjectedErrorStatusChangesNothing) {
    SimLoggerConfig wire;
    wire.error_command = 0x0145;  // SetAlarmLed
    wire.error_status = 0xA0;
    LoggerModelConfig config;
    config.fault_command = 0x1048;  // SetTextLine
    config.fault_status = 0x55;
    Start(config, wire);
    EXPECT_EQ(commands_.SetAlarmLed(1), kErrLoggerStatusA0);
    EXPECT_EQ(commands_.SetTextLine(4, "Tester"), LoggerStatusCode(0x55));
    EXPECT_EQ(commands_.SetDisplayEnabled(1), kOk);
    LoggerModelState s = State();
    EXPECT_FALSE(s.alarm_led);
    EXPECT_TRUE(s.text_lines.empty());
    EXPECT_EQ(s.display_enabled, std::optional<uint8_t>(1));
    // The host sends no data after a refused item write; the logger holds no item.
    wire.error_command = 0x1061;  // WriteItem
    logger_->SetConfig(wire);
    EXPECT_EQ(commands_.WriteItem(4, Bytes(10, 7)), kErrLoggerStatusA0);
    EXPECT_TRUE(State().items.empty());
    EXPECT_EQ(State().rejected_data, 0u);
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
