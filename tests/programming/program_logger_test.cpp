// The programming sequence against simulated loggers, through the whole stack.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/protocol_constants.h"
#include "base/string_table.h"
#include "base/text_ids.h"
#include "programming/preset_password.h"
#include "programming/programming_codes.h"
#include "programming/turn_dialogs.h"
#include "tests/support/programming_rig.h"

namespace morvane {
namespace {

using namespace cmd;
using testing::ExamplesFolder;
using testing::kTestNow;
using testing::MakeProfile;
using testing::ProgrammingRig;

// Takes the firmware as one decimal number, the form in which the tests compare thresholds, and
// splits it into the two fields of the model: 1364 becomes version 136 and build 4.
LoggerModelConfig Logger(uint16_t model, uint32_t firmware, uint32_t serial = 5001) {
    LoggerModelConfig c;
    c.model = model;
    c.serial = serial;
    c.firmware_version = static_cast<uint16_t>(firmware / 10);
    c.firmware_build = static_cast<uint8_t>(firmware % 10);
    return c;
}

// One command as the order checks see it: its code and, for the item reads
// and writes, the item id.
struct Step {
    uint16_t code = 0;
    // Stays -1 for a command that is no item read or write, so that an item id of 0 would still
    // count as an item.
    int item = -1;
    // Lets whole step lists be compared with EXPECT_EQ.
    bool operator==(const Step&) const = default;
};

// GoogleTest picks this up to print a Step when a comparison fails. The stream goes back to
// decimal after the code, since hex is sticky and the item ids in the expected lists are decimal.
std::ostream& operator<<(std::ostream& out, const Step& step) {
    out << std::hex << step.code << std::dec;
    return step.item >= 0 ? out << " item " << step.item : out;
}

// Reduces the recorded commands to what the order checks compare. The rest of each payload is
// dropped, so a step list says nothing about the data that was sent.
std::vector<Step> Steps(const std::vector<testing::SentCommand>& commands) {
    std::vector<Step> steps;
    for (const testing::SentCommand& c : commands) {
        // The item id is the first payload byte. The check for an empty payload must come before
        // payload[0] is read; such a command is listed with item -1.
        const bool item = (c.code == kWriteItem || c.code == kReadItem) && !c.payload.empty();
        steps.push_back({c.code, item ? c.payload[0] : -1});
    }
    return steps;
}

// Reads a little-endian word: 2C 01 00 00 gives 300. The top byte is cast before the shift because
// a byte of 0x80 or more, promoted to int, would be shifted into the sign bit. There is no bounds
// check, so the caller must know that four bytes follow.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The same four bytes as two's complement, for limits below zero: 38 FF FF FF gives -200.
int32_t I32At(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(U32At(b, at));
}

TEST(ProgramLoggerTest, Klv21SendsEveryStepInOrder) {
    ProgrammingRig rig;
    rig.Plug(Logger(11, 1364));
    Profile profile = MakeProfile(11);
    profile.alarm_delay = 0x8000 | 10;
    profile.alarm_zone_channel = 1;
    profile.alarm_zones.push_back({1, -50, 80, 3, 10, 2, 1});
    profile.stop_type = 1;
    ASSERT_EQ(rig.ProgramFirst(profile), 0);
    // Report texts, report settings and the file bundle, then the format list;
    // no language package or layout in the folder. The activation energy
    // follows the simulation block.
    const std::vector<Step> expected = {
        {kGetFirmwareVersion},
        {kGetPassword},
        {kSetPassword},
        {kGetDeviceType},
        {kGetItemMask},
        {kSetAlarmDelay},
        {kSetChannelCount},
        {kSetChannelLimits},
        {kSetChannelName},
        {kGetChannelConfig},
        {kSetChannelConfig},
        {kWriteItem, 4},
        {kWriteItem, 5},
        {kWriteItem, 19},
        {kReadItem, 18},
        {kSetTimeZoneOffset},
        {kSetDaylightSaving},
        {kSetAlarmLed},
        {kSetDisplayEnabled},
        {kExtended},
        {kWriteItem, 6},
        {kSetAlarmZones},
        {kSetTextLine},
        {kSetTextLine},
        {kSetTextLine},
        {kSetTextLine},
        {kSetActionTable},
        {kSetLoggerValue},
        // After the last write, the read-back of every readable setting, then the start.
        {kGetChannelCount},
        {kGetChannelLimits},
        {kGetChannelName},
        {kGetChannelConfig},
        {kGetAlarmZones},
        {kGetTextLine},
        {kGetTextLine},
        {kGetTextLine},
        {kGetTextLine},
        {kGetActionTable},
        {kReadItem, 4},
        {kReadItem, 5},
        {kReadItem, 6},
        {kReadItem, 19},
        {kGetPassword},
        {kSetStartParameters}};
    EXPECT_EQ(Steps(rig.Trace().Commands()), expected);

    LoggerModelState state = rig.State(0);
    EXPECT_TRUE(state.items.count(4) && state.items.count(5) && state.items.count(19));
    EXPECT_EQ(state.items[6], (std::vector<uint8_t>{0x3F, 0x03, 0, 0}));  // 83.144 -> 831
    ASSERT_TRUE(state.time_zone_offset);
    EXPECT_EQ(*state.time_zone_offset, -60);
    EXPECT_EQ(*state.daylight_saving, (std::vector<uint8_t>{3, 0, 5, 10, 0, 5, 0xC4}));
    // Text lines 1-3 empty, line 4 the name of the one who programmed.
    EXPECT_EQ(state.text_lines[1], (std::array<uint8_t, 32>{}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.text_lines[4].data()), 6), "Tester");
    EXPECT_EQ(U32At(state.logger_values[7], 0), static_cast<uint32_t>(kTestNow));
    // Zone: @0 channel, @1 count, entry: zone, LEDs, min x10, max x10, delay, event.
    ASSERT_TRUE(state.alarm_zones);
    const std::vector<uint8_t>& zones = *state.alarm_zones;
    EXPECT_EQ(zones[0], 1);
    EXPECT_EQ(zones[1], 1);
    EXPECT_EQ(zones[2], 1);
    EXPECT_EQ(zones[3], 3);
    EXPECT_EQ(static_cast<int16_t>(zones[4] | zones[5] << 8), -500);
    EXPECT_EQ(static_cast<int16_t>(zones[6] | zones[7] << 8), 800);
    // Start immediately: start value now (StartDelay 0), stop from the profile.
    std::vector<uint8_t> start = *state.start_parameters;
    EXPECT_EQ(start[0], 2);
    EXPECT_EQ(U32At(start, 1), static_cast<uint32_t>(kTestNow));
    EXPECT_EQ(U32At(start, 5), static_cast<uint32_t>(profile.stop));
    EXPECT_EQ(start[9] | start[10] << 8, profile.interval);
}

// The report steps with a language package that has font files and a named
// layout: the package, its ".fnt" and ".crt" companions, then the layout.
TEST(ProgramLoggerTest, ReportItemsAreWrittenInOrder) {
    ProgrammingRig rig(ExamplesFolder());
    LoggerModelConfig config = Logger(10, 1261);
    config.language_format = 101;
    config.layout_format = 101;
    rig.Plug(config);
    Profile profile = MakeProfile(10);
    profile.language = 4;  // Chinese_101.lng, with font files
    profile.layout = "Cold chain";
    ASSERT_EQ(rig.ProgramFirst(profile), 0);
    std::vector<Step> items;
    for (const Step& step : Steps(rig.Trace().Commands())) {
        if (step.item >= 0) {
            items.push_back(step);
        }
    }
    // Then the read-back of the report items (the files only with Verify=all).
    const std::vector<Step> expected = {{kWriteItem, 4},  {kWriteItem, 5}, {kWriteItem, 19},
                                        {kReadItem, 18},  {kWriteItem, 3}, {kWriteItem, 13},
                                        {kWriteItem, 12}, {kWriteItem, 2}, {kReadItem, 4},
                                        {kReadItem, 5},   {kReadItem, 19}};
    EXPECT_EQ(items, expected);
}

TEST(ProgramLoggerTest, FirmwareThresholdsChooseTheSteps) {
    struct Case {
        uint16_t model;
        uint32_t firmware;
        size_t channel_configs;  // a two-channel humidity probe
        bool simulation_block;
        bool layout;
        bool start_once;
    };
    const Case cases[] = {
        {10, 1000, 1, false, false, false}, {10, 1250, 1, false, true, true},
        {10, 1260, 1, false, true, true},   {10, 1261, 2, false, true, true},
        {11, 1261, 2, false, true, true},   {11, 1363, 2, false, true, true},
        {11, 1364, 2, true, true, true},    {12, 1364, 1, false, true, false},
        {268, 1364, 1, false, true, false}, {11, 1249, 1, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.model << " firmware " << c.firmware);
        ProgrammingRig rig(ExamplesFolder());
        LoggerModelConfig config = Logger(c.model, c.firmware);
        config.language_format = 100;
        config.layout_format = 100;
        config.channels = {{3, 0x8000 | 165}, {1, 0x8000 | 165}};
        rig.Plug(config);
        Profile profile = MakeProfile(c.model == 268 ? 12 : c.model);
        profile.language = 7;  // German
        profile.layout = "Standard vorrel";
        // A KLV23 has no probe.
        const bool probe = c.model == 10 || c.model == 11;
        profile.external_sensor = probe;
        profile.sensor_type = 165;
        if (probe) {
            profile.limits.push_back({20.0f, 80.0f, "Probe"});
        }
        profile.start_mode = 255;
        profile.stop_type = 1;
        profile.start_once = true;
        profile.cts.active = true;
        ASSERT_EQ(rig.ProgramFirst(profile), 0);
        LoggerModelState state = rig.State(0);
        size_t written = 0;
        for (uint16_t w : state.channel_writes) {
            written += w;
        }
        EXPECT_EQ(written, c.channel_configs);
        EXPECT_EQ(state.extended.count(kExtSimulationBlock) == 1, c.simulation_block);
        EXPECT_EQ(state.items.count(2) == 1, c.layout);
        EXPECT_EQ(state.items.count(6) == 1, c.model == 11);
        if (c.model == 12 || c.model == 268) {
            EXPECT_EQ(rig.Count(kSetActionTable), 0u);
            continue;
        }
        // (trigger, action) of the entries: stop on key, then start once.
        std::vector<uint8_t> table = *state.action_table;
        ASSERT_EQ(table[0], c.start_once ? 2 : 1);
        EXPECT_EQ(table[1], 1);  // action stop
        EXPECT_EQ(table[2], 4);  // on key
        if (c.start_once) {
            EXPECT_EQ(table[11], 0);
            EXPECT_EQ(table[12], 0x84);
        }
        if (c.channel_configs == 2) {
            // The probe's humidity channel, then its temperature channel.
            EXPECT_EQ(state.channel_records[0][6], 3);
            EXPECT_EQ(state.channel_records[0][15] | state.channel_records[0][16] << 8,
                      0x8000 | 165);
            EXPECT_EQ(state.channel_records[1][6], 1);
            EXPECT_EQ(state.channel_records[1][15] | state.channel_records[1][16] << 8,
                      0x8000 | 165);
        } else {
            // Single channel: probe word 0x8000 with an external sensor, kind as read.
            EXPECT_EQ(state.channel_records[0][15] | state.channel_records[0][16] << 8, 0x8000);
        }
    }
}

// Runs the password check with and without a stored password. The profile brings a different
// password, so the one left in the logger shows whether programming got past the check.
TEST(ProgramLoggerTest, PasswordCheck) {
    struct Case {
        const char* name;
        const char* stored;  // plain text; its digest is stored
        const char* typed;
        bool cancel;
        int32_t result;
        // How often the user is asked: not at all without a stored password, and once otherwise,
        // as a wrong entry is not asked for again.
        size_t prompts;
    };
    const Case cases[] = {
        {"no password", "", "", false, 0, 0},
        {"right", "secret", "secret", false, 0, 1},
        {"wrong", "secret", "Secret", false, kCodeWrongPassword, 1},
        {"cancelled", "secret", "secret", true, kCodeWrongPassword, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgrammingRig rig;
        LoggerModelConfig config = Logger(10, 1364);
        // No password is an empty string, not the digest of one: Md5Hex("") is a full 32-character
        // digest and would make the logger look protected.
        config.password = c.stored[0] != '\0' ? Md5Hex(c.stored) : "";
        rig.Plug(config);
        if (c.cancel) {
            // A prompt answer without a value stands for a cancelled dialog. It gives the same
            // result code as a wrong password.
            rig.Dialogs().prompt_answer.reset();
        } else {
            rig.Dialogs().prompt_answer = c.typed;
        }
        Profile profile = MakeProfile(10);
        profile.logger_password = Md5Hex("new");
        EXPECT_EQ(rig.ProgramFirst(profile), c.result);
        // Must stop the test on a mismatch, because back() on an empty list is undefined.
        ASSERT_EQ(rig.Dialogs().prompts.size(), c.prompts);
        if (c.prompts > 0) {
            EXPECT_TRUE(rig.Dialogs().prompts.back().masked);
            EXPECT_EQ(rig.Dialogs().prompts.back().label,
                      UsbPositionPrefix(0) + LoadString(kStrPasswordLabel));
            EXPECT_EQ(rig.Dialogs().prompts.back().text, "");
        }
        if (c.result != 0) {
            // Nothing after the password was read.
            EXPECT_EQ(rig.Trace().Codes(),
                      (std::vector<uint16_t>{kGetFirmwareVersion, kGetPassword}));
            EXPECT_EQ(rig.State(0).password, Md5Hex(c.stored));
        } else {
            EXPECT_EQ(rig.State(0).password, Md5Hex("new"));
        }
    }
}

// Checks that a password from the environment is converted from UTF-8 before it is hashed. Hashing
// the UTF-8 bytes would give another digest, and the logger would stay locked.
TEST(ProgramLoggerTest, UnattendedPasswordWithUmlautsOpensTheLogger) {
    // The logger holds the digest of the Windows-1252 bytes, which is what
    // the password typed at the prompt gives.
    ProgrammingRig rig;
    LoggerModelConfig config = Logger(10, 1364);
    // The final e is written as \x65 because a hex escape takes in every hex digit that follows: a
    // plain e after \xDF would become part of that escape.
    config.password = Md5Hex("Gr\xFC\xDF\x65");
    rig.Plug(config);
    // UTF-8, as a shell passes it.
    setenv(kLoggerPasswordVariable, "Gr\xC3\xBC\xC3\x9F\x65", 1);
    std::optional<std::string> password;
    std::string error;
    bool read = ReadPresetPassword(std::nullopt, password, error);
    // The variable belongs to the whole process. It is removed before the first ASSERT, which
    // could leave the test early and let later tests see it.
    unsetenv(kLoggerPasswordVariable);
    ASSERT_TRUE(read) << error;
    ASSERT_TRUE(password);
    // The preset password answers the masked prompt (PresetPasswordDialogs).
    rig.Dialogs().prompt_answer = *password;
    Profile profile = MakeProfile(10);
    profile.logger_password = Md5Hex("new");
    EXPECT_EQ(rig.ProgramFirst(profile), 0);
    EXPECT_EQ(rig.State(0).password, Md5Hex("new"));
}

// An empty profile password removes the stored one. It goes out as 32 zero bytes, the length of a
// hex digest, and the logger then holds an empty string.
TEST(ProgramLoggerTest, EmptyProfilePasswordClearsTheLoggers) {
    ProgrammingRig rig;
    LoggerModelConfig config = Logger(12, 1364);
    config.password = Md5Hex("old");
    rig.Plug(config);
    rig.Dialogs().prompt_answer = "old";
    ASSERT_EQ(rig.ProgramFirst(MakeProfile(12)), 0);
    EXPECT_EQ(rig.State(0).password, "");
    EXPECT_EQ(rig.LastPayload(kSetPassword), std::vector<uint8_t>(32, 0));
}

TEST(ProgramLoggerTest, SingleUseAndExpiryOfKlv23) {
    struct Case {
        const char* name;
        bool single_use;
        bool programmed_once;
        int32_t expiry;
        int32_t result;
    };
    // Single use alone does not refuse a logger; it must have been programmed before. An expiry of
    // 0 means none, and the other two times lie 60 seconds either side of kTestNow.
    const Case cases[] = {
        {"single use, programmed", true, true, 0, kCodeCannotReprogram},
        {"single use, new", true, false, 0, 0},
        {"no expiry", false, false, 0, 0},
        {"expired", false, false, kTestNow - 60, kCodeExpired},
        {"expires later", false, false, kTestNow + 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgrammingRig rig;
        LoggerModelConfig config = Logger(12, 1364);
        config.single_use = c.single_use;
        config.programmed_once = c.programmed_once;
        config.expiry_time = c.expiry;
        rig.Plug(config);
        Profile profile = MakeProfile(12);
        profile.logger_password = Md5Hex("pw");
        EXPECT_EQ(rig.ProgramFirst(profile), c.result);
        std::vector<uint16_t> codes = rig.Trace().Codes();
        if (c.result != 0) {
            // The password was set before the logger refused: it is written
            // before the single-use and expiry check.
            EXPECT_EQ(rig.State(0).password, Md5Hex("pw"));
            // The refusal comes right after the kExtended exchange, so the item mask, the next
            // step of a normal run, is never asked for.
            EXPECT_EQ(codes.back(), kExtended);
            EXPECT_EQ(rig.Count(kGetItemMask), 0u);
        }
    }
}

// The logger's answer to kExtended is one byte short. Programming must end with the length error
// instead of reading single-use and expiry data from an incomplete answer.
TEST(ProgramLoggerTest, BadExtendedAnswerLengthEndsWithItsCode) {
    ProgrammingRig rig;
    LoggerModelConfig config = Logger(12, 1364);
    config.short_answer_command = kExtended;
    config.short_answer_by = 1;
    rig.Plug(config);
    EXPECT_EQ(rig.ProgramFirst(MakeProfile(12)), static_cast<int32_t>(kErrBadAnswerLength));
}

TEST(ProgramLoggerTest, StartValueByStartMode) {
    struct Case {
        uint32_t mode;
        int32_t delay_minutes;
        uint32_t start_word;
    };
    // Built once so that the table can refer to base.start; the loop works on a copy for each
    // case.
    Profile base = MakeProfile(10);
    // Mode 255 sends the delay itself, 5 minutes as 300 seconds. Mode 0 adds it to the current
    // time, 10 minutes as 600 seconds. Modes 1 and 3 send the start time of the profile, and the
    // delay of 10 has no effect on it.
    const Case cases[] = {
        {255, 5, 300},  // a raw delay in seconds: 2C 01 00 00
        {0, 10, kTestNow + 600},
        {2, 0, kTestNow},
        {1, 10, static_cast<uint32_t>(base.start)},
        {3, 10, static_cast<uint32_t>(base.start)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ProgrammingRig rig;
        rig.Plug(Logger(10, 1364));
        Profile profile = base;
        profile.start_mode = c.mode;
        profile.start_delay = c.delay_minutes;
        ASSERT_EQ(rig.ProgramFirst(profile), 0);
        std::vector<uint8_t> start = rig.LastPayload(kSetStartParameters);
        ASSERT_EQ(start.size(), 11u);
        EXPECT_EQ(start[0], c.mode);
        EXPECT_EQ(U32At(start, 1), c.start_word);
    }
}

TEST(ProgramLoggerTest, AlarmDelayWord) {
    struct Case {
        uint32_t alarm_delay;
        uint32_t interval_count;
        std::optional<uint16_t> word;
    };
    // The low bits are seconds and are sent as a number of intervals: 600 s at 60 s gives 10, word
    // 0x800A. At 1 s it would be 600, which is capped at 255; a delay of 255 s reaches 0xFF
    // without the cap. An active delay of 0 is still sent, as 0x8000.
    const Case cases[] = {
        {0x8000 + 600, 60, 0x800A}, {0x8000 + 600, 1, 0x80FF}, {0x8000 + 255, 1, 0x80FF},
        {0x8000, 5, 0x8000},        {600, 60, std::nullopt},  // alarm not active: no command
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alarm_delay);
        ProgrammingRig rig;
        rig.Plug(Logger(10, 1364));
        Profile profile = MakeProfile(10);
        profile.alarm_delay = c.alarm_delay;
        // An interval keeps its unit from bit 14 up and its count in the 14 bits below, so a count
        // of 60 with the seconds unit is 60 seconds.
        profile.interval = (kDurationUnitSeconds << 14) | c.interval_count;
        ASSERT_EQ(rig.ProgramFirst(profile), 0);
        EXPECT_EQ(rig.State(0).alarm_delay, c.word);
    }
}

TEST(ProgramLoggerTest, FahrenheitLimitsOnEveryChannel) {
    ProgrammingRig rig;
    LoggerModelConfig config = Logger(11, 1364);
    config.channels = {{3, 0x8000 | 164}, {1, 0x8000 | 164}};
    rig.Plug(config);
    Profile profile = MakeProfile(11);
    profile.temp_unit = 2;
    profile.external_sensor = true;
    profile.sensor_type = 164;
    // Worked values: 33.5 °F is 0.83 °C, cut to 8 tenths; 50 °F is 100, -4 °F is -200 and 212 °F
    // is 1000.
    profile.limits = {{33.5f, 50.0f, "Humidity"}, {-4.0f, 212.0f, "Probe"}};
    ASSERT_EQ(rig.ProgramFirst(profile), 0);
    LoggerModelState state = rig.State(0);
    // Limits and names are keyed by channel number from 1, while the channel records are indexed
    // from 0.
    EXPECT_EQ(I32At(state.channel_limits[1], 0), 8);
    EXPECT_EQ(I32At(state.channel_limits[1], 4), 100);
    // The humidity channel is converted like a temperature.
    EXPECT_EQ(I32At(state.channel_limits[2], 0), -200);
    EXPECT_EQ(I32At(state.channel_limits[2], 4), 1000);
    EXPECT_EQ(state.channel_names[1], "Humidity");
    EXPECT_EQ(state.channel_records[0][17], 2);
    EXPECT_EQ(LimitInTenths(5.0f, 1), 50);
    // With unit 1 nothing is converted. -2.25 is -22.5 tenths and is cut toward zero to -22, not
    // down to -23.
    EXPECT_EQ(LimitInTenths(-2.25f, 1), -22);
}

// Limits, scales and the activation energy go out in tenths exactly as the
// profile's decimal text writes them: the 32-bit float 2.3 is 2.2999999...
// and truncated would give 22. A limit finer than a tenth is refused; an
// activation energy's finer part is cut toward zero.
TEST(ProgramLoggerTest, TenthsAreExactlyWhatTheProfileWrites) {
    struct Case {
        int32_t temp_unit;
        const char* min;
        const char* max;
        const char* scale_min;
        const char* scale_max;
        const char* energy;
        std::vector<uint8_t> limits;  // SetChannelLimits payload after the channel word
        std::vector<uint8_t> scale;   // the first scale range of item 5
        std::vector<uint8_t> energy_bytes;
    };
    const Case cases[] = {
        // -2.3 -> -23, 2.3 -> 23, scale 0.7 -> 7 and 99.9 -> 999, energy 83.1 -> 831
        {1,
         "-2.3",
         "2.3",
         "0.7",
         "99.9",
         "83.1",
         {0xE9, 0xFF, 0xFF, 0xFF, 23, 0, 0, 0},
         {7, 0, 0xE7, 0x03},
         {0x3F, 0x03, 0, 0}},
        // 33.5 °F -> 0.83 °C = 8, 33.8 °F -> 1.0 °C = 10; scale 50 °F -> 100, 212 °F -> 1000
        {2,
         "33.5",
         "33.8",
         "50",
         "212",
         "0.1",
         {8, 0, 0, 0, 10, 0, 0, 0},
         {100, 0, 0xE8, 0x03},
         {1, 0, 0, 0}},
        // -4.0 -> -40 and 4.30 -> 43; energy 2.29999999999 -> 22 (cut toward zero)
        {1,
         "-4.0",
         "4.30",
         "-40.1",
         "1e2",
         "2.29999999999",
         {0xD8, 0xFF, 0xFF, 0xFF, 43, 0, 0, 0},
         {0x6F, 0xFE, 0xE8, 0x03},
         {22, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.min);
        ProgrammingRig rig;
        rig.Plug(Logger(11, 1363));
        Profile profile = MakeProfile(11);
        profile.temp_unit = c.temp_unit;
        profile.limits[0].min_text = c.min;
        profile.limits[0].max_text = c.max;
        profile.limits[0].min = std::stof(c.min);
        profile.limits[0].max = std::stof(c.max);
        profile.scale_min_text = c.scale_min;
        profile.scale_max_text = c.scale_max;
        profile.activation_energy_text = c.energy;
        ASSERT_EQ(rig.ProgramFirst(profile), 0);
        LoggerModelState state = rig.State(0);
        EXPECT_EQ(state.channel_limits[1], c.limits);
        ASSERT_GE(state.items[5].size(), 8u);
        EXPECT_EQ(std::vector<uint8_t>(state.items[5].begin() + 4, state.items[5].begin() + 8),
                  c.scale);
        EXPECT_EQ(state.items[6], c.energy_bytes);
    }
    // Finer than a tenth: refused before anything is written, not sent as 27.0.
    for (const char* finer : {"27.09", "-0.05", "4.35", "0.001e1"}) {
        SCOPED_TRACE(finer);
        ProgrammingRig rig;
        rig.Plug(Logger(11, 1363));
        Profile profile = MakeProfile(11);
        profile.limits[0].min_text = "-10";
        profile.limits[0].max_text = finer;
        EXPECT_EQ(rig.ProgramFirst(profile), kCodeFinerThanTenth);
        EXPECT_TRUE(rig.State(0).channel_limits.empty());
    }
    // Values made in code (no file text) are taken by their shortest decimal text.
    EXPECT_EQ(LimitInTenths(2.3f, 1), 23);
    EXPECT_EQ(LimitInTenths(33.8f, 2), 10);
}

TEST(ProgramLoggerTest, KeyActions) {
    struct Case {
        bool alarm_pause;
        int32_t stop_type;
        uint32_t start_mode;
        bool start_once;
        std::vector<std::pair<uint8_t, uint8_t>> entries;  // (trigger byte, action)
    };
    // The order of entries is fixed: the two for alarm pause, then stop, then start once. Stop
    // type 1 uses trigger 4 and stop type 2 trigger 8. The second and last rows set start_once and
    // still get no start-once entry.
    const Case cases[] = {
        {false, 0, 2, false, {}},
        {true, 0, 255, true, {{4, 4}, {4, 8}}},
        {false, 1, 2, false, {{4, 1}}},
        {false, 2, 2, false, {{8, 1}}},
        {true, 1, 255, true, {{4, 4}, {4, 8}, {4, 1}, {0x84, 0}}},
        {false, 2, 1, true, {{8, 1}}},
    };
    for (const Case& c : cases) {
        ProgrammingRig rig;
        rig.Plug(Logger(10, 1364));
        Profile profile = MakeProfile(10);
        profile.enable_alarm_pause = c.alarm_pause;
        profile.stop_type = c.stop_type;
        profile.start_mode = c.start_mode;
        profile.start_once = c.start_once;
        ASSERT_EQ(rig.ProgramFirst(profile), 0);
        // The table is sent even when it has no entries; it is then the single count byte 0.
        std::vector<uint8_t> table = *rig.State(0).action_table;
        ASSERT_EQ(table.size(), 1 + 10 * c.entries.size());
        ASSERT_EQ(table[0], c.entries.size());
        for (size_t i = 0; i < c.entries.size(); ++i) {
            // Entry i starts at 1 + 10 * i. The logger wants the action before the trigger, the
            // reverse of the pairs in the case table. The size check above keeps this pointer
            // inside the table.
            const uint8_t* e = &table[1 + 10 * i];
            EXPECT_EQ(e[0], c.entries[i].second);
            EXPECT_EQ(e[1], c.entries[i].first);
            EXPECT_EQ(e[2], 0);
            EXPECT_EQ(e[3], 2);
            EXPECT_TRUE(std::all_of(e + 4, e + 10, [](uint8_t b) { return b == 0; }));
        }
    }
}

TEST(ProgramLoggerTest, StatusA0CountsAsSuccessOnlyForWrites) {
    struct Case {
        uint16_t command;
        int32_t result;
    };
    const Case cases[] = {
        {kSetStartParameters, 0},
        {kSetTextLine, 0},
        {kGetFirmwareVersion, static_cast<int32_t>(kErrLoggerStatusA0)},
        {kGetDeviceType, static_cast<int32_t>(kErrLoggerStatusA0)},
        // Reads that answer A0 bring no data: a password not read would skip
        // the password check, a channel record not read would go back as zeros.
        {kGetPassword, static_cast<int32_t>(kErrLoggerStatusA0)},
        {kGetChannelConfig, static_cast<int32_t>(kErrLoggerStatusA0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Not read back: a logger that answers a write with A0 and keeps
        // nothing of it does not verify (see verify_test.cpp).
        ProgrammingRig rig({}, VerifyLevel::kOff);
        SimLoggerConfig link;
        link.error_command = c.command;
        link.error_status = 0xA0;
        LoggerModelConfig config = Logger(10, 1364);
        config.password = Md5Hex("secret");
        rig.Plug(config, link);
        rig.Dialogs().prompt_answer = "secret";
        Profile profile = MakeProfile(10);
        profile.logger_password = Md5Hex("new");
        EXPECT_EQ(rig.ProgramFirst(profile), c.result);
        if (c.result != 0) {
            // Nothing is sent after the failing command.
            ASSERT_FALSE(rig.Trace().Codes().empty());
            EXPECT_EQ(rig.Trace().Codes().back(), c.command);
        }
        if (c.command == kGetPassword) {
            EXPECT_TRUE(rig.Dialogs().prompts.empty());
            EXPECT_EQ(rig.State(0).password, Md5Hex("secret"));
        }
    }
}

TEST(ProgramLoggerTest, ProfileFaultsEndBeforeTheFirstWrite) {
    struct Case {
        const char* name;
        std::function<void(Profile&)> fault;
        int32_t code;
    };
    const Case cases[] = {
        {"seven zones",
         [](Profile& p) {
             p.alarm_zone_channel = 1;
             p.alarm_zones.resize(7);
         },
         kCodeTooManyAlarmZones},
        {"long name", [](Profile& p) { p.programmed_by = Cp1252Text(std::string(33, 'x')); },
         kCodeProgrammedByTooLong},
        {"interval 0",
         [](Profile& p) {
             p.alarm_delay = 0x8000 | 10;
             p.interval = kDurationUnitMinutes << 14;
         },
         kCodeAlarmIntervalZero},
        {"long ID", [](Profile& p) { p.id = Cp1252Text("ABCDE"); }, kCodeProfileIdTooLong},
        {"long file name",
         [](Profile& p) { p.file_name_template = Cp1252Text(std::string(256, 'f')); },
         kCodeReportFileNameTooLong},
        {"simulation too large",
         [](Profile& p) {
             p.cts.active = true;
             p.cts.simulation_entries = 16;
             p.cts.entries.resize(16);
         },
         kCodeSimulationBlockTooLarge},
        {"simulation entries missing",
         [](Profile& p) {
             p.cts.active = true;
             p.cts.simulation_entries = 3;
             p.cts.entries.resize(2);
         },
         kCodeSimulationEntriesMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgrammingRig rig;
        rig.Plug(Logger(11, 1364));
        Profile profile = MakeProfile(11);
        c.fault(profile);
        EXPECT_EQ(rig.ProgramFirst(profile), c.code);
        EXPECT_EQ(rig.Trace().Codes(), std::vector<uint16_t>{kGetFirmwareVersion});
        EXPECT_FALSE(LoadString(-c.code).empty());
        EXPECT_EQ(ProgrammingCodeText(c.code), LoadString(-c.code));
    }
    // The simulation block is checked only where it would be sent.
    ProgrammingRig rig;
    rig.Plug(Logger(11, 1363));
    Profile profile = MakeProfile(11);
    profile.cts.active = true;
    profile.cts.simulation_entries = 16;
    profile.cts.entries.resize(16);
    EXPECT_EQ(rig.ProgramFirst(profile), 0);
}

TEST(ProgramLoggerTest, FirmwareCheckGetsTheFirmwareAndTheProfilesType) {
    ProgrammingRig rig;
    rig.Plug(Logger(10, 1255));
    std::vector<std::pair<uint32_t, int32_t>> calls;
    rig.Services().check_firmware = [&](uint32_t f, int32_t t) { calls.emplace_back(f, t); };
    ASSERT_EQ(rig.ProgramFirst(MakeProfile(10)), 0);
    // The callback runs exactly once and gets the firmware in its combined form, version 125 and
    // build 5 as 1255.
    EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, int32_t>>{{1255, 10}}));
}

TEST(ProgrammingCodesTest, StatusTexts) {
    EXPECT_EQ(ProgrammingCodeText(-1), LoadString(kStrAlreadyProgrammed));
    EXPECT_EQ(ProgrammingCodeText(-2), LoadString(kStrWrongPassword));
    EXPECT_EQ(ProgrammingCodeText(-3), LoadString(kStrExpired));
    EXPECT_EQ(ProgrammingCodeText(kCodeUnexpectedError), LoadString(kStrFirstAddedFailure));
    // A code without a text is shown as the hex digits of its 32 bits, without prefix or leading
    // zeros, so -4 reads fffffffc.
    EXPECT_EQ(ProgrammingCodeText(0), "0");
    EXPECT_EQ(ProgrammingCodeText(static_cast<int32_t>(0x80080002)), "80080002");
    EXPECT_EQ(ProgrammingCodeText(-4), "fffffffc");
}

// Digests are stored and compared as text, so the letter case matters: upper-case digits would not
// match a password that is right.
TEST(Md5Test, LowerCaseHex) {
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
}  // namespace morvane
