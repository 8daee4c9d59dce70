// Identification, access, items, extended values, start and settings: the
// commands of the programming flow against the simulated logger.
#include <cstdlib>
#include <ctime>

#include "base/protocol_constants.h"
#include "tests/commands/commands_fixture.h"

namespace morvane::testing {
namespace {

// Writes values to a simulated logger and checks them in three places: the payload bytes on the
// wire (Last), the logger model's own state (State) and the matching read command. Each test calls
// Start itself, because several need a particular model or preset configuration. Where the model
// cannot produce the wanted answer, Answer scripts one for a command code and it is used in place
// of the model's. Multi-byte values travel low byte first throughout these payloads.
class DeviceCommandsTest : public CommandsFixture {
protected:
    // Fixes the process to UTC so that a conversion through local time gives the same text and
    // numbers on every machine. tzset is needed after setenv to make the C library take up the new
    // zone.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(DeviceCommandsTest, DeviceTypeIsReturnedAsTheLoggerSaysIt) {
    Start();
    // Plug one logger of each model beside the first and ask each.
    for (uint16_t model : {10, 11, 12, 268}) {
        LoggerModelConfig config;
        config.model = model;
        // Loggers plugged earlier stay in place, so the list grows by one with each pass. The test
        // relies on the newest being the last record when it opens records.back().
        sim_.Plug(std::make_shared<SimulatedLogger>(std::make_shared<LoggerModel>(config)));
        std::vector<DeviceRecord> records;
        ASSERT_EQ(link_.EnumerateDevices(records), kOk);
        ASSERT_EQ(commands_.OpenDevice(records.back()), kOk);
        uint16_t type = 0;
        EXPECT_EQ(commands_.GetDeviceType(type), kOk);
        // 268 does not fit in one byte, so this model also proves that both bytes of the type are
        // used.
        EXPECT_EQ(type, model);
    }
}

TEST_F(DeviceCommandsTest, DeviceInfoCarriesTheSerial) {
    LoggerModelConfig config;
    // Four different bytes make a swapped byte order visible: the lowest one, 0x04, has to be
    // first in the raw block.
    config.serial = 0x01020304;
    Start(config);
    DeviceInfo info;
    EXPECT_EQ(commands_.GetDeviceInfo(info), kOk);
    EXPECT_EQ(info.SerialNumber(), 0x01020304u);
    EXPECT_EQ(info.bytes[0], 0x04);
}

TEST_F(DeviceCommandsTest, FirmwareVersionTextAndNumber) {
    Start();
    struct Case {
        uint16_t version;
        uint8_t build;
        const char* suffix;
        uint32_t number;
    };
    // The version word holds the major part times 100 plus the minor part: 126 gives 1 and 26, and
    // 5 gives 0 and 05, with the minor part kept at two digits. The major part is padded to two
    // places behind a separating blank. The number is version * 10 + build, so 1364 and 7 give
    // 13647.
    const Case cases[] = {
        {126, 1, "  1.26.1", 1261},
        {126, 0, "  1.26.0", 1260},
        {1364, 7, " 13.64.7", 13647},
        {5, 2, "  0.05.2", 52},
    };
    const uint32_t built = 1577836800;  // 2020-01-01 00:00 UTC
    // The expected date comes from the same formatter, so this test does not fix the date layout.
    // The check for an empty string keeps a failed format from matching itself on both sides.
    std::string date = Timestamp::FromUnixTime(built).Format(false, kFormatDateOnly);
    ASSERT_FALSE(date.empty());
    for (const Case& c : cases) {
        // 4 + 2 + 1 = 7 bytes, exactly the minimum that the command accepts.
        Answer(0x0A00, ByteWriter().U32(built).U16(c.version).U8(c.build).Take());
        std::string text;
        uint32_t number = 0;
        EXPECT_EQ(commands_.GetFirmwareVersion(text, number), kOk);
        EXPECT_EQ(text, date + c.suffix);
        EXPECT_EQ(number, c.number);
    }
}

TEST_F(DeviceCommandsTest, FirmwareWithAnInvalidBuildTimeGivesNoNumber) {
    Start();
    // A build time that cannot be turned into a date is not an error: the command returns kOk,
    // leaves the text alone and sets the number to 0. Callers therefore have to look at the
    // number, not just at the result.
    Answer(0x0A00, ByteWriter().U32(0xFFFFFFFF).U16(126).U8(1).Take());
    std::string text = "unchanged";
    uint32_t number = 5;
    EXPECT_EQ(commands_.GetFirmwareVersion(text, number), kOk);
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(number, 0u);

    FirmwareVersionRaw raw;
    // Reads the same scripted answer. The raw form hands over the three fields as sent and does
    // not judge the build time.
    EXPECT_EQ(commands_.GetFirmwareVersionRaw(raw), kOk);
    EXPECT_EQ(raw.build_time, 0xFFFFFFFFu);
    EXPECT_EQ(raw.version, 126);
    EXPECT_EQ(raw.build, 1);
}

TEST_F(DeviceCommandsTest, PasswordStore) {
    Start();
    std::string password = "x";
    EXPECT_EQ(commands_.GetPassword(password), kOk);
    EXPECT_EQ(password, "");  // 0xFF first: none

    // 32 characters fill the store exactly, so the payload has neither padding nor a terminator.
    const std::string digest = "0cc175b9c0f1b6a831c399e269772661";
    EXPECT_EQ(commands_.SetPassword(digest), kOk);
    EXPECT_EQ(Last().payload, Bytes(digest.begin(), digest.end()));
    EXPECT_EQ(commands_.GetPassword(password), kOk);
    EXPECT_EQ(password, digest);

    // An empty password goes out as 32 zero bytes and clears the store.
    EXPECT_EQ(commands_.SetPassword(""), kOk);
    EXPECT_EQ(Last().payload, Bytes(32, 0));
    EXPECT_EQ(State().password, "");
    EXPECT_EQ(commands_.GetPassword(password), kOk);
    EXPECT_EQ(password, "");
}

TEST_F(DeviceCommandsTest, PasswordAnswerShapes) {
    Start();
    struct Case {
        Bytes answer;
        std::string expected;
    };
    // The three answers fix how the end of the text is found. A leading 0xFF means no password,
    // whatever the other 31 bytes hold; a zero byte ends a shorter text; and without a zero the
    // text stops at 32 characters.
    Bytes marked(32, 'z');
    marked[0] = 0xFF;
    Bytes short_text(32, 0);
    short_text[0] = 'a';
    short_text[1] = 'b';
    const Case cases[] = {
        {marked, ""},
        {short_text, "ab"},
        {Bytes(32, 'q'), std::string(32, 'q')},
    };
    for (const Case& c : cases) {
        Answer(0x1065, c.answer);
        std::string password = "before";
        EXPECT_EQ(commands_.GetPassword(password), kOk);
        EXPECT_EQ(password, c.expected);
    }
}

TEST_F(DeviceCommandsTest, ItemMaskShowsItem18InBit15) {
    Start();
    uint16_t mask = 0;
    EXPECT_EQ(commands_.GetItemMask(mask), kOk);
    // Bit 18 does not exist in a 16-bit mask, so ItemMaskBit has to map item 18 to bit 15. Code
    // that shifts by the item number itself would miss it.
    EXPECT_EQ(mask, 0x8000);
    EXPECT_TRUE(mask & ItemMaskBit(kItemFormatList));
    EXPECT_FALSE(mask & ItemMaskBit(kItemReportTexts));
    // A written item shows up in the mask.
    EXPECT_EQ(commands_.WriteItem(kItemReportTexts, Bytes{0, 0, 0}), kOk);
    EXPECT_EQ(commands_.GetItemMask(mask), kOk);
    EXPECT_EQ(mask, 0x8000 | (1 << 4));
}

TEST_F(DeviceCommandsTest, WriteItemSendsTheWholeItemInOneDataPacket) {
    Start();
    Bytes item(10000);
    for (size_t i = 0; i < item.size(); ++i) {
        // The factor 7 is odd, so the pattern repeats only after 256 bytes. A 64-byte piece that
        // is lost or swapped with its neighbour therefore changes the data.
        item[i] = static_cast<uint8_t>(i * 7);
    }
    size_t reports_before = platform_.written.size();
    EXPECT_EQ(commands_.WriteItem(kItemLanguagePackage, item), kOk);

    // The 5-byte command: item id, 32-bit length.
    EXPECT_EQ(handler_->seen.back().code, 0x1061);
    // Item 3, then 10000 = 0x2710 with the low byte first.
    EXPECT_EQ(handler_->seen.back().payload, (Bytes{3, 0x10, 0x27, 0, 0}));
    // One report for the command, then 10015 bytes of data packet in 64-byte pieces.
    ASSERT_EQ(platform_.written.size() - reports_before, 1u + (10015 + 63) / 64);
    // The report at reports_before is the command; the data packet starts one later.
    const Bytes& first = platform_.written[reports_before + 1];
    EXPECT_EQ(first[1], 0x80);
    // The packet repeats the item length as 32 bits at offset 12 of its first report.
    EXPECT_EQ(ByteReader(first.data() + 12, 4).U32(), 10000u);
    ASSERT_EQ(handler_->data.size(), 1u);
    EXPECT_EQ(handler_->data[0], item);

    Bytes back;
    EXPECT_EQ(commands_.ReadItem(kItemLanguagePackage, back), kOk);
    EXPECT_EQ(back, item);
}

TEST_F(DeviceCommandsTest, ReadItemAnswers) {
    LoggerModelConfig config;
    // Two different format numbers, so that language and layout cannot be mixed up unnoticed.
    config.language_format = 102;
    config.layout_format = 101;
    Start(config);
    Bytes data;
    EXPECT_EQ(commands_.ReadItem(kItemFormatList, data), kOk);
    EXPECT_EQ(Last().payload, Bytes{18});
    // Count 2, then (kind 0, language format), (kind 1, layout format).
    EXPECT_EQ(data, (Bytes{2, 0, 0, 0, 102, 0, 1, 0, 101, 0}));

    EXPECT_EQ(commands_.ReadItem(kItemStoredLanguage, data), kOk);
    // The format word lies in bytes 6 and 7, so a shorter answer must end the test before it is
    // read.
    ASSERT_GE(data.size(), 8u);
    EXPECT_EQ(ByteReader(data.data() + 6, 2).U16(), 102);
    EXPECT_EQ(commands_.ReadItem(kItemStoredLayout, data), kOk);
    ASSERT_GE(data.size(), 8u);
    EXPECT_EQ(ByteReader(data.data() + 6, 2).U16(), 101);

    // The logger has no item 6 yet.
    data = {9};
    EXPECT_EQ(commands_.ReadItem(kItemActivationEnergy, data),
              LoggerStatusCode(kSimStatusNotFound));
    // A refused read must not empty or overwrite the caller's buffer.
    EXPECT_EQ(data, Bytes{9});
}

TEST_F(DeviceCommandsTest, ExtendedValues) {
    LoggerModelConfig config;
    config.model = 12;
    config.single_use = true;
    config.programmed_once = true;
    config.expiry_time = 1700000000;
    Start(config);
    Bytes data;
    EXPECT_EQ(commands_.ReadExtended(kExtProgrammedOnce, {}, data), kOk);
    // The sub-id goes out as 16 bits, here 5 and 0. Argument bytes, such as the 0xAA further down,
    // follow directly behind it without a length.
    EXPECT_EQ(Last().payload, (Bytes{5, 0}));
    EXPECT_EQ(data, (Bytes{1, 1}));
    EXPECT_EQ(commands_.ReadExtended(kExtExpiryTime, {0xAA}, data), kOk);
    EXPECT_EQ(Last().payload, (Bytes{8, 0, 0xAA}));
    EXPECT_EQ(ByteReader(data).I32(), 1700000000);

    // An empty answer is length 0, not a failure.
    Answer(0x12C0, {});
    // Filled beforehand so that an empty answer has to clear the buffer visibly.
    data = {1, 2};
    EXPECT_EQ(commands_.ReadExtended(kExtProgrammedOnce, {}, data), kOk);
    EXPECT_TRUE(data.empty());
}

TEST_F(DeviceCommandsTest, EmptySimulationBlockIsTheSubIdAlone) {
    LoggerModelConfig config;
    config.model = 11;  // the model with the core-temperature simulation
    Start(config);
    EXPECT_EQ(commands_.WriteExtended(kExtSimulationBlock, Bytes{}), kOk);
    EXPECT_EQ(Last().payload, (Bytes{35, 0}));
    // An empty block still creates an entry: at() would throw if sub-id 35 had not been stored, so
    // written empty and not written stay different.
    EXPECT_EQ(State().extended.at(35), Bytes{});
}

TEST_F(DeviceCommandsTest, StartParametersPayload) {
    Start();
    // A raw delay of 600 seconds, not a date.
    Timestamp stop = Timestamp::FromUnixTime(1700003600);
    EXPECT_EQ(commands_.SetStartParameters(255, RawStartDelay(600), stop, 0x4001), kOk);
    EXPECT_EQ(Last().code, 0x1040);
    // 11 bytes: the first argument, the delay 600 = 0x0258 as 32 bits, the stop time 1700003600 =
    // 0x6553FF10 as 32 bits, then the last argument 0x4001 as 16 bits.
    EXPECT_EQ(Last().payload, (Bytes{0xFF, 0x58, 0x02, 0, 0, 0x10, 0xFF, 0x53, 0x65, 0x01, 0x40}));

    // A date goes out as seconds since 1970.
    EXPECT_EQ(commands_.SetStartParameters(1, Timestamp::FromUnixTime(1700000000), stop, 60), kOk);
    EXPECT_EQ(Last().payload, (Bytes{1, 0x00, 0xF1, 0x53, 0x65, 0x10, 0xFF, 0x53, 0x65, 60, 0}));
    EXPECT_TRUE(State().started);

    // At most 14400.0 days is a raw carrier: the low 32 bits of the value's bits.
    EXPECT_EQ(commands_.SetStartParameters(0, Timestamp(14400.0), stop, 1), kOk);
    // The double 14400.0 has its set bits in the upper half, so the low 32 bits are 0 and the
    // logger gets a delay of 0. A later date would have gone out as seconds instead.
    EXPECT_EQ(Bytes(Last().payload.begin() + 1, Last().payload.begin() + 5), (Bytes{0, 0, 0, 0}));
}

TEST_F(DeviceCommandsTest, LoggerValuePayloadByIndex) {
    Start();
    LoggerValues v;
    // Each value repeats its own digit, so one in the wrong place can be recognised in the
    // payload.
    v.value1_to5 = {0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555};
    v.value6 = 0x6666;
    v.value7 = 0x77777777;
    v.value8 = 0x88;
    struct Case {
        uint8_t index;
        size_t size;
    };
    // Sizes are the index byte plus the chosen value: 1 + 4 for values 1 to 5 and 7, 1 + 2 for
    // value 6, 1 + 1 for value 8. The unknown indexes 0 and 9 are sent as the index alone and are
    // not refused. 255 gives 1 + 20 + 2 + 4 = 27 and has to stay last, because the check after the
    // loop reads its payload through Last().
    const Case cases[] = {{1, 5}, {5, 5}, {6, 3}, {7, 5}, {8, 2}, {0, 1}, {9, 1}, {255, 27}};
    for (const Case& c : cases) {
        EXPECT_EQ(commands_.SetLoggerValue(c.index, v), kOk) << int(c.index);
        EXPECT_EQ(Last().payload.size(), c.size) << int(c.index);
        EXPECT_EQ(Last().payload[0], c.index);
    }
    // Index 255 carries values 1-7 in order, not value 8.
    Bytes expected = ByteWriter()
                         .U8(255)
                         .U32(0x11111111)
                         .U32(0x22222222)
                         .U32(0x33333333)
                         .U32(0x44444444)
                         .U32(0x55555555)
                         .U16(0x6666)
                         .U32(0x77777777)
                         .Take();
    EXPECT_EQ(Last().payload, expected);

    // Index 7 sets the logger's clock.
    v.value7 = 1700000000;
    EXPECT_EQ(commands_.SetLoggerValue(kLoggerValueClock, v), kOk);
    EXPECT_EQ(State().clock, 1700000000);
    Timestamp clock_read;
    EXPECT_EQ(commands_.GetLoggerClock(clock_read), kOk);
    EXPECT_EQ(clock_read.ToUnixTime(), 1700000000);
}

TEST_F(DeviceCommandsTest, SmallSettingsPayloads) {
    Start();
    struct Case {
        const char* name;
        std::function<ResultCode()> run;
        uint16_t code;
        Bytes payload;
    };
    // Negative numbers go out in two's complement: -60 is 0xFFC4 as 16 bits, and -200 is
    // 0xFFFFFF38 as 32 bits. The name is preceded by its channel and its length and has no
    // terminator.
    const Case cases[] = {
        {"display", [&] { return commands_.SetDisplayEnabled(1); }, 0x0284, {1}},
        {"led", [&] { return commands_.SetAlarmLed(3); }, 0x0145, {3}},
        {"alarm delay", [&] { return commands_.SetAlarmDelay(0x800A); }, 0x0143, {0x0A, 0x80}},
        {"time zone", [&] { return commands_.SetTimeZoneOffset(-60); }, 0x03C5, {0xC4, 0xFF}},
        {"channel count", [&] { return commands_.SetChannelCount(2, 2); }, 0x0DC1, {2, 0, 2, 0}},
        {"limits",
         [&] { return commands_.SetChannelLimits(1, -200, 500); },
         0x0DC7,
         {1, 0x38, 0xFF, 0xFF, 0xFF, 0xF4, 0x01, 0, 0}},
        {"name",
         [&] { return commands_.SetChannelName(1, "Tank"); },
         0x0DC8,
         {1, 4, 'T', 'a', 'n', 'k'}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run(), kOk) << c.name;
        EXPECT_EQ(Last().code, c.code) << c.name;
        EXPECT_EQ(Last().payload, c.payload) << c.name;
    }
    LoggerModelState s = State();
    EXPECT_EQ(s.display_enabled, 1);
    EXPECT_EQ(s.alarm_led, 3);
    EXPECT_EQ(s.alarm_delay, 0x800A);
    EXPECT_EQ(s.time_zone_offset, -60);

    // The read counterparts give back what was written.
    uint8_t led = 0, display = 0;
    uint16_t delay = 0;
    int16_t zone = 0;
    // Reading has its own code, and the distance to the writing code is not regular: 0x0145 and
    // 0x0146 for the LED, but 0x0284 and 0x0289 for the display, and 0x03C5 and 0x03C4 for the
    // zone. Hence the check of the code after each read.
    EXPECT_EQ(commands_.GetAlarmLed(led), kOk);
    EXPECT_EQ(Last().code, 0x0146);
    EXPECT_EQ(commands_.GetDisplayEnabled(display), kOk);
    EXPECT_EQ(Last().code, 0x0289);
    EXPECT_EQ(commands_.GetAlarmDelay(delay), kOk);
    EXPECT_EQ(Last().code, 0x0144);
    EXPECT_EQ(commands_.GetTimeZoneOffset(zone), kOk);
    EXPECT_EQ(Last().code, 0x03C4);
    EXPECT_EQ(led, 3);
    EXPECT_EQ(display, 1);
    EXPECT_EQ(delay, 0x800A);
    EXPECT_EQ(zone, -60);
}

TEST_F(DeviceCommandsTest, DaylightSavingBiasRule) {
    Start();
    TimeZoneRules rules;
    rules.daylight_date = {3, 0, 5};
    rules.standard_date = {10, 0, 5};
    rules.daylight_bias = -60;
    struct Case {
        ZoneTimeState state;
        bool flag;
        uint8_t bias;
    };
    // The bias byte is sent when the flag is set and the zone state is known, whether standard or
    // daylight; otherwise it is 0. The two dates go out in all five cases. -60 as one byte is
    // 0xC4.
    const Case cases[] = {
        {ZoneTimeState::kStandard, true, 0xC4}, {ZoneTimeState::kDaylight, true, 0xC4},
        {ZoneTimeState::kUnknown, true, 0},     {ZoneTimeState::kStandard, false, 0},
        {ZoneTimeState::kDaylight, false, 0},
    };
    for (const Case& c : cases) {
        rules.state = c.state;
        rules.daylight_flag = c.flag;
        EXPECT_EQ(commands_.SetDaylightSaving(rules), kOk);
        EXPECT_EQ(Last().code, 0x03C3);
        EXPECT_EQ(Last().payload, (Bytes{3, 0, 5, 10, 0, 5, c.bias}));
    }
    EXPECT_EQ(State().daylight_saving, (Bytes{3, 0, 5, 10, 0, 5, 0}));
}

TEST_F(DeviceCommandsTest, TextLinesRoundTrip) {
    Start();
    EXPECT_EQ(commands_.SetTextLine(4, "Operator A"), kOk);
    // One byte for the line number and a fixed 32 for the text, zero-filled. The text starts at
    // index 1, so the tenth character is at 10 and the first fill byte at 11.
    ASSERT_EQ(Last().payload.size(), 33u);
    EXPECT_EQ(Last().payload[0], 4);
    EXPECT_EQ(Last().payload[10], 'A');
    EXPECT_EQ(Last().payload[11], 0);
    // A text of 32 characters leaves no room for a zero byte, so the read below must stop at the
    // field's end.
    EXPECT_EQ(commands_.SetTextLine(1, std::string(32, 'x')), kOk);

    std::string text;
    EXPECT_EQ(commands_.GetTextLine(4, text), kOk);
    EXPECT_EQ(Last().payload, Bytes{4});
    EXPECT_EQ(text, "Operator A");
    EXPECT_EQ(commands_.GetTextLine(1, text), kOk);
    EXPECT_EQ(text, std::string(32, 'x'));
    EXPECT_EQ(commands_.GetTextLine(2, text), kOk);
    // A line that was not written reads as empty, and the 32 characters from the previous read
    // must be gone.
    EXPECT_EQ(text, "");

    // A text that does not fit its 32 bytes is refused, not cut.
    size_t before = handler_->seen.size();
    EXPECT_EQ(commands_.SetTextLine(4, std::string(33, 'x')), kErrArgumentOutOfRange);
    EXPECT_EQ(handler_->seen.size(), before);
    // The logger has lines 1-4 only.
    EXPECT_EQ(commands_.SetTextLine(5, "x"), LoggerStatusCode(kSimStatusNotFound));
}

TEST_F(DeviceCommandsTest, AlarmZonesRoundTrip) {
    LoggerModelConfig config;
    config.model = 11;  // alarm zones are a KLV21 feature
    Start(config);
    AlarmZoneBlock block;
    block.channel = 1;
    // -32768 here and 32767 in the next zone are the ends of the 16-bit range; they must pass
    // through unchanged.
    block.zones.push_back({1, 2, -32768, 50, 10, 3, 4});
    block.zones.push_back({2, 5, 100, 32767, 0x1234, 0xFE, 0x0102});
    EXPECT_EQ(commands_.SetAlarmZones(block), kOk);
    const Bytes& p = Last().payload;
    // The block has a fixed size: channel and count, then room for 6 zones of 12 bytes, 2 + 72 =
    // 74. Zone i, counted from 0, starts at 2 + 12 * i.
    ASSERT_EQ(p.size(), 74u);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 2);
    // Zone 1: 0x8000 and the maximum 50 as they are; zone 2: 0x7FFF.
    EXPECT_EQ(Bytes(p.begin() + 2, p.begin() + 14),
              (Bytes{1, 2, 0x00, 0x80, 50, 0, 10, 0, 3, 0, 4, 0}));
    EXPECT_EQ(Bytes(p.begin() + 14, p.begin() + 26),
              (Bytes{2, 5, 100, 0, 0xFF, 0x7F, 0x34, 0x12, 0xFE, 0, 0x02, 0x01}));
    // Four unused zones, 4 * 12 = 48 bytes, are sent as zeros.
    EXPECT_EQ(Bytes(p.begin() + 26, p.end()), Bytes(48, 0));

    AlarmZoneBlock back;
    EXPECT_EQ(commands_.GetAlarmZones(0, back), kOk);
    EXPECT_EQ(Last().code, 0x0150);
    // The channel is taken from the answer, not from the argument 0.
    EXPECT_EQ(back.channel, 1);
    EXPECT_EQ(back.zones, block.zones);

    // One more than the 6 places in the block, which must be refused before sending.
    block.zones.resize(7);
    size_t before = handler_->seen.size();
    EXPECT_EQ(commands_.SetAlarmZones(block), kErrArgumentOutOfRange);
    EXPECT_EQ(handler_->seen.size(), before);
}

TEST_F(DeviceCommandsTest, ActionTableRoundTripWithTheOnceBit) {
    Start();
    std::vector<ActionEntry> entries(4);
    entries[0].trigger = 4;
    entries[0].action = 4;
    entries[1].trigger = 8;
    entries[1].action = 1;
    entries[2].trigger = 4;
    entries[2].once = true;     // once flag
    entries[3].trigger = 0x84;  // once bit already in the trigger
    EXPECT_EQ(commands_.SetActionTable(entries), kOk);
    const Bytes& p = Last().payload;
    // A count byte and 4 entries of 10 bytes.
    ASSERT_EQ(p.size(), 41u);
    EXPECT_EQ(p[0], 4);
    EXPECT_EQ(Bytes(p.begin() + 1, p.begin() + 11), (Bytes{4, 4, 0, 2, 0, 0, 0, 0, 0, 0}));
    // The trigger is the second byte of an entry, so entry i has it at 2 + 10 * i: 12, 22 and 32
    // for the entries after the first.
    EXPECT_EQ(p[12], 8);
    // The once flag is sent as bit 7 of the trigger: 4 becomes 0x84. An entry whose trigger
    // already has that bit gives the same byte with the flag unset.
    EXPECT_EQ(p[22], 0x84);
    EXPECT_EQ(p[32], 0x84);

    std::vector<ActionEntry> back;
    EXPECT_EQ(commands_.GetActionTable(back), kOk);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[1].trigger, 8u);
    EXPECT_EQ(back[1].action, 1u);
    EXPECT_EQ(back[1].byte3, 2u);
    EXPECT_FALSE(back[1].once);
    // Reading splits the byte again, so entry 3, written as 0x84 without the flag, returns as
    // trigger 4 with the flag set. A table read back need not equal the one written.
    EXPECT_EQ(back[3].trigger, 4u);
    EXPECT_TRUE(back[3].once);

    // Bit 6 never goes out, and an empty table is a count of 0.
    std::vector<ActionEntry> reserved(1);
    // 0x44 is bit 6 plus 4; the bit is masked out and 4 remains.
    reserved[0].trigger = 0x44;
    EXPECT_EQ(commands_.SetActionTable(reserved), kOk);
    EXPECT_EQ(Last().payload[2], 0x04);
    EXPECT_EQ(commands_.SetActionTable({}), kOk);
    EXPECT_EQ(Last().payload, Bytes{0});
    EXPECT_EQ(commands_.GetActionTable(back), kOk);
    EXPECT_TRUE(back.empty());
}

}  // namespace
}  // namespace morvane::testing
