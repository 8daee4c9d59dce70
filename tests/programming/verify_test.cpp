// Read-back verification before the start, against simulated loggers that
// drop a write or keep an item with a byte changed.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/protocol_constants.h"
#include "programming/logger_image.h"
#include "programming/profile_checks.h"
#include "programming/programming_codes.h"
#include "tests/support/programming_rig.h"

namespace morvane {
namespace {

using namespace cmd;
using testing::ExamplesFolder;
using testing::MakeProfile;
using testing::ProgrammingRig;

LoggerModelConfig Logger(uint16_t model, uint32_t firmware = 1364) {
    LoggerModelConfig c;
    c.model = model;
    c.serial = 7001;
    c.firmware_version = static_cast<uint16_t>(firmware / 10);
    c.firmware_build = static_cast<uint8_t>(firmware % 10);
    return c;
}

// A profile that writes every setting verification reads: alarm zones and an
// action table on a KLV21, a password.
Profile FullProfile(int32_t type) {
    Profile profile = MakeProfile(type);
    profile.temp_unit = 2;  // the channel record's unit differs from the logger's own
    profile.logger_password = "0123456789abcdef0123456789abcdef";
    profile.stop_type = 1;
    if (type == kLoggerTypeKlv21) {
        profile.alarm_zone_channel = 1;
        profile.alarm_zones.push_back({1, -50, 80, 3, 10, 2, 1});
    }
    return profile;
}

ProgrammingAttempt Attempt(ProgrammingRig& rig) {
    return rig.LastAttempt();
}

TEST(VerifyTest, ALoggerThatKeepsEverythingIsVerifiedAndStarted) {
    for (uint16_t model : {kLoggerTypeKlv20, kLoggerTypeKlv21, kLoggerTypeKlv23}) {
        SCOPED_TRACE(model);
        ProgrammingRig rig;
        rig.Plug(Logger(model));
        ASSERT_EQ(rig.ProgramFirst(FullProfile(model)), 0);
        ProgrammingAttempt attempt = Attempt(rig);
        EXPECT_EQ(attempt.verified, VerifyOutcome::kYes);
        EXPECT_TRUE(attempt.step.empty());
        EXPECT_FALSE(attempt.command);
        EXPECT_TRUE(rig.State(0).started);
        // The logger counts the record's writes in bytes 2-5 of its own: they
        // differ from what was sent and are not compared.
        EXPECT_EQ(rig.State(0).channel_records[0][2], 1);
        EXPECT_GE(rig.Count(kGetChannelConfig), 2u);
    }
}

// Each kind of setting, dropped by the logger: the line names it, the logger
// is never started, and the record gets the read that showed it.
TEST(VerifyTest, AForgottenSettingIsNamedAndTheLoggerIsNotStarted) {
    struct Case {
        uint16_t model;
        std::optional<uint16_t> forget;
        std::optional<uint8_t> corrupt;
        VerifySetting setting;
        uint8_t number;
        uint16_t read;
        const char* text;
    } cases[] = {
        {11,
         kSetChannelCount,
         {},
         VerifySetting::kChannelCount,
         0,
         kGetChannelCount,
         "the logger did not keep the channel count"},
        {11,
         kSetChannelLimits,
         {},
         VerifySetting::kChannelLimits,
         1,
         kGetChannelLimits,
         "the logger did not keep the channel 1 limits"},
        {10,
         kSetChannelName,
         {},
         VerifySetting::kChannelName,
         1,
         kGetChannelName,
         "the logger did not keep the channel 1 name"},
        {11,
         kSetChannelConfig,
         {},
         VerifySetting::kChannelRecord,
         1,
         kGetChannelConfig,
         "the logger did not keep the channel 1 settings"},
        {11,
         kSetAlarmZones,
         {},
         VerifySetting::kAlarmZones,
         0,
         kGetAlarmZones,
         "the logger did not keep the alarm zones"},
        {12,
         kSetTextLine,
         {},
         VerifySetting::kTextLine,
         4,
         kGetTextLine,
         "the logger did not keep the text line 4"},
        {10,
         kSetActionTable,
         {},
         VerifySetting::kActionTable,
         0,
         kGetActionTable,
         "the logger did not keep the action table"},
        {12,
         kSetPassword,
         {},
         VerifySetting::kPassword,
         0,
         kGetPassword,
         "the logger did not keep the password"},
        {10,
         {},
         4,
         VerifySetting::kReportTexts,
         0,
         kReadItem,
         "the logger did not keep the report texts"},
        {10,
         {},
         5,
         VerifySetting::kReportSettings,
         0,
         kReadItem,
         "the logger did not keep the report settings"},
        {11,
         {},
         6,
         VerifySetting::kActivationEnergy,
         0,
         kReadItem,
         "the logger did not keep the activation energy"},
        {12,
         {},
         19,
         VerifySetting::kFileBundle,
         0,
         kReadItem,
         "the logger did not keep the companion files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ProgrammingRig rig;
        LoggerModelConfig config = Logger(c.model);
        config.forget_command = c.forget;
        config.corrupt_item = c.corrupt;
        rig.Plug(config);
        int32_t result = rig.ProgramFirst(FullProfile(c.model));
        EXPECT_EQ(result, VerifyFailureCode(c.setting, c.number));
        EXPECT_EQ(ProgrammingCodeText(result), c.text);
        EXPECT_EQ(rig.Count(kSetStartParameters), 0u);
        EXPECT_FALSE(rig.State(0).started);
        ProgrammingAttempt attempt = Attempt(rig);
        EXPECT_EQ(attempt.verified, VerifyOutcome::kNo);
        EXPECT_EQ(attempt.verify_difference, std::string(c.text).substr(28));
        EXPECT_EQ(attempt.step, "verification");
        EXPECT_EQ(attempt.command, c.read);
    }
}

// A logger that drops the limits reads them back as zero. With one limit of
// the profile at zero, only the other one shows the difference: each end is
// compared on its own.
TEST(VerifyTest, EachEndOfAChannelsLimitsIsCompared) {
    struct Case {
        float min;
        float max;
        const char* end;
    } cases[] = {
        {0.0f, 8.0f, "upper"},
        {-5.0f, 0.0f, "lower"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        ProgrammingRig rig;
        LoggerModelConfig config = Logger(10);
        config.forget_command = kSetChannelLimits;
        rig.Plug(config);
        Profile profile = MakeProfile(10);
        profile.limits[0] = {c.min, c.max, "Fridge"};
        EXPECT_EQ(rig.ProgramFirst(profile),
                  VerifyFailureCode(VerifySetting::kChannelLimits, uint8_t{1}));
        EXPECT_FALSE(rig.State(0).started);
    }
}

size_t ReadsOfItem(ProgrammingRig& rig, uint8_t item) {
    size_t n = 0;
    for (const testing::SentCommand& c : rig.Trace().Commands()) {
        n += c.code == kReadItem && !c.payload.empty() && c.payload[0] == item ? 1 : 0;
    }
    return n;
}

// Verify=0, settings and all: which reads go out, and that the large files are
// compared only when everything is verified.
TEST(VerifyTest, TheLevelDecidesWhichReadsGoOut) {
    struct Case {
        VerifyLevel level;
        size_t setting_reads;  // 1047 text lines
        size_t file_reads;     // items 3, 13, 12, 2 each
        int32_t result_with_bad_package;
        VerifyOutcome verified;
    } cases[] = {
        {VerifyLevel::kOff, 0, 0, 0, VerifyOutcome::kOff},
        {VerifyLevel::kSettings, 4, 0, 0, VerifyOutcome::kYes},
        {VerifyLevel::kAll, 4, 1, VerifyFailureCode(VerifySetting::kLanguagePackage),
         VerifyOutcome::kNo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        ProgrammingRig rig(ExamplesFolder(), c.level);
        LoggerModelConfig config = Logger(10, 1261);
        config.language_format = 101;
        config.layout_format = 101;
        config.corrupt_item = kItemLanguagePackage;
        rig.Plug(config);
        Profile profile = MakeProfile(10);
        profile.language = 4;  // Chinese_101.lng, with font files
        profile.layout = "Cold chain";
        EXPECT_EQ(rig.ProgramFirst(profile), c.result_with_bad_package);
        EXPECT_EQ(rig.Count(kGetTextLine), c.setting_reads);
        for (uint8_t item : {kItemLanguagePackage}) {
            EXPECT_EQ(ReadsOfItem(rig, item), c.file_reads);
        }
        EXPECT_EQ(Attempt(rig).verified, c.verified);
    }
    // Everything verified, nothing corrupted: all four files are read back.
    ProgrammingRig rig(ExamplesFolder(), VerifyLevel::kAll);
    LoggerModelConfig config = Logger(10, 1261);
    config.language_format = 101;
    config.layout_format = 101;
    rig.Plug(config);
    Profile profile = MakeProfile(10);
    profile.language = 4;
    profile.layout = "Cold chain";
    ASSERT_EQ(rig.ProgramFirst(profile), 0);
    for (uint8_t item : {kItemLanguagePackage, kItemFontFnt, kItemFontCrt, kItemLayout}) {
        EXPECT_EQ(ReadsOfItem(rig, item), 1u) << int(item);
    }
    EXPECT_EQ(Attempt(rig).verified, VerifyOutcome::kYes);
}

// A failed write carries its step and command up to the attempt.
TEST(VerifyTest, AFailedStepNamesItselfAndItsCommand) {
    // A read of the verification the logger refuses: its code, and the read.
    {
        ProgrammingRig rig;
        LoggerModelConfig config = Logger(10);
        config.fault_command = kGetChannelLimits;
        config.fault_status = 0x05;
        rig.Plug(config);
        EXPECT_EQ(rig.ProgramFirst(MakeProfile(10)), static_cast<int32_t>(0x80020005));
        EXPECT_EQ(rig.Count(kSetStartParameters), 0u);
        ProgrammingAttempt attempt = Attempt(rig);
        EXPECT_EQ(attempt.step, "verification");
        EXPECT_EQ(attempt.command, kGetChannelLimits);
        EXPECT_EQ(attempt.verified, VerifyOutcome::kOff);
    }
    struct Case {
        uint16_t command;
        const char* step;
    } cases[] = {
        {kSetChannelLimits, "channel limits"},
        {kSetChannelConfig, "channel settings"},
        {kWriteItem, "report texts"},
        {kSetTextLine, "text lines"},
        {kSetLoggerValue, "clock"},
        {kSetStartParameters, "start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        ProgrammingRig rig;
        LoggerModelConfig config = Logger(10);
        config.fault_command = c.command;
        config.fault_status = 0x05;
        rig.Plug(config);
        EXPECT_EQ(rig.ProgramFirst(MakeProfile(10)), static_cast<int32_t>(0x80020005));
        ProgrammingAttempt attempt = Attempt(rig);
        EXPECT_EQ(attempt.step, c.step);
        EXPECT_EQ(attempt.command, c.command);
    }
    // A profile fault: its step, and no command.
    ProgrammingRig rig;
    rig.Plug(Logger(10));
    Profile profile = MakeProfile(10);
    profile.programmed_by = Cp1252Text(std::string(40, 'x'));
    EXPECT_EQ(rig.ProgramFirst(profile), kCodeProgrammedByTooLong);
    EXPECT_EQ(Attempt(rig).step, "profile check");
    EXPECT_FALSE(Attempt(rig).command);
}

// Limits are made tenths in one place: what the fault check accepts, what is
// sent and what verification compares are that one value, for texts that are
// easy to get wrong (Fahrenheit, a trailing zero, hexadecimal, the ends
// of the 32-bit field).
TEST(VerifyTest, SendingCheckingAndVerifyingAgreeOnALimit) {
    struct Case {
        const char* min_text;
        int32_t temp_unit;
        int32_t tenths;
    } cases[] = {
        {"2.30", 1, 23},  {"-0.0", 1, 0},   {"35.6", 2, 20},
        {"0x10", 1, 160}, {"-40", 2, -400}, {"214748364.7", 1, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.min_text);
        Profile profile = MakeProfile(10);
        profile.temp_unit = c.temp_unit;
        profile.limits[0].min_text = c.min_text;
        profile.limits[0].max_text = "214748364.7";
        profile.limits[0].max = 214748364.7f;
        ASSERT_TRUE(FindProfileFaults(profile).empty());
        LoggerImage image = BuildLoggerImage(profile, kLoggerTypeKlv20, 1364);
        ASSERT_EQ(image.channels.size(), 1u);
        EXPECT_EQ(image.channels[0].lower, c.tenths);

        ProgrammingRig rig;
        rig.Plug(Logger(10));
        ASSERT_EQ(rig.ProgramFirst(profile), 0);
        std::vector<uint8_t> sent = rig.LastPayload(kSetChannelLimits);
        ASSERT_EQ(sent.size(), 9u);
        int32_t lower = static_cast<int32_t>(sent[1] | sent[2] << 8 | sent[3] << 16 |
                                             static_cast<uint32_t>(sent[4]) << 24);
        EXPECT_EQ(lower, c.tenths);
        EXPECT_EQ(Attempt(rig).verified, VerifyOutcome::kYes);
    }
    // One past the field's end: refused by the check, never sent.
    Profile beyond = MakeProfile(10);
    beyond.limits[0].min_text = "-214748364.9";
    EXPECT_FALSE(FindProfileFaults(beyond).empty());
}

}  // namespace
}  // namespace morvane
