// --simulate SPEC and its JSON rules, the preset password and the
// local daylight-saving rules.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "programming/local_time_zone.h"
#include "programming/preset_password.h"
#include "sim/simulation_plan.h"
#include "tests/support/scoped_env.h"

namespace morvane {
namespace {

TEST(SimulationPlanTest, NumberGivesDefaultLoggers) {
    SimulationPlan plan;
    std::string error;
    ASSERT_TRUE(ParseSimulationPlan("3", plan, error));
    ASSERT_EQ(plan.loggers.size(), 3u);
    EXPECT_FALSE(plan.loggers[0].model);
    EXPECT_EQ(plan.loggers[0].firmware, kSimulatedFirmware);
    EXPECT_EQ(plan.loggers[0].password, "");
    EXPECT_FALSE(ParseSimulationPlan("65", plan, error));
}

TEST(SimulationPlanTest, JsonKeysAndErrors) {
    SimulationPlan plan;
    std::string error;
    // A model may be given by name or by number: KLV21 becomes 11, while 268 is kept as it stands.
    // The command code is a string with the 0x prefix, as JSON has no hexadecimal numbers.
    ASSERT_TRUE(ParseSimulateJson(R"([
        {"model": "KLV21", "serial": 77, "firmware": 1261, "password": "pw",
         "single_use": true, "expiry": 1700000000, "item_mask": 0, "language_format": 101,
         "layout_format": 100, "report_size": 33, "report_latency_ms": 1,
         "plug_in_after_ms": 500, "unplug_after_ms": 2000, "error_command": "0x1040",
         "error_status": 51, "busy_acks": 2},
        {"model": 268}
    ])",
                                  plan, error))
        << error;
    ASSERT_EQ(plan.loggers.size(), 2u);
    const SimulatedLoggerSpec& a = plan.loggers[0];
    EXPECT_EQ(a.model, 11);
    EXPECT_EQ(a.serial, 77u);
    EXPECT_EQ(a.firmware, 1261u);
    EXPECT_TRUE(a.single_use);
    EXPECT_EQ(a.report_size, 33u);
    EXPECT_EQ(a.report_latency_ms, 1.0);
    EXPECT_EQ(a.plug_in_after_ms, 500u);
    EXPECT_EQ(a.error_command, 0x1040);
    EXPECT_EQ(a.error_status, 51);
    EXPECT_EQ(plan.loggers[1].model, 268);
    EXPECT_FALSE(plan.loggers[1].serial);

    // Each text has one thing wrong: an unknown key, an unknown model, a negative and a fractional
    // serial, a number for a boolean, a report size that is too small, a password letter outside
    // ASCII, an object where the list belongs, and a command code without 0x.
    const char* bad[] = {
        R"([{"modle": 10}])",          R"([{"model": 13}])",     R"([{"serial": -1}])",
        R"([{"serial": 1.5}])",        R"([{"single_use": 1}])", R"([{"report_size": 1}])",
        R"([{"password": "\u00e9"}])", R"({"model": 10})",       R"([{"error_command": "1040"}])",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(ParseSimulateJson(text, plan, error)) << text;
        EXPECT_FALSE(error.empty());
    }
    // Text that is not a number is taken as a file path, so a missing file is an error too.
    EXPECT_FALSE(ParseSimulationPlan("/nonexistent/loggers.json", plan, error));
}

TEST(SimulationPlanTest, StrictJson) {
    SimulationPlan plan;
    std::string error;
    // In turn: a trailing comma, a leading zero, text after the end, a comment, no input at all,
    // half a surrogate pair, a raw tab inside a string, and a number too large for a double.
    const char* bad[] = {
        "[{},]",           "[{\"serial\": 01}]",    "[] x", "// comment\n[]", "", "[\"\\ud800\"]",
        "[\"tab\there\"]", "[{\"serial\": 1e400}]",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(ParseSimulateJson(text, plan, error)) << text;
        EXPECT_FALSE(error.empty());
    }
    // The JSON reader alone would keep the last of two equal keys.
    EXPECT_FALSE(
        ParseSimulateJson(R"([{}, {"serial": 1, "model": 10, "serial": 2}])", plan, error));
    // Messages count loggers from 1, and the empty object in front makes the faulty one number 2.
    EXPECT_EQ(error, "logger 2, \"serial\": the key is given twice");
    EXPECT_FALSE(ParseSimulateJson(R"([{"password": {"a": 1, "a": 2}}])", plan, error));
    // Repeated keys are found in nested objects too, and are reported before the wrong type of the
    // password.
    EXPECT_EQ(error, "\"a\": the key is given twice");
    // 33 arrays nest 32 deep below the root: the most that is read.
    std::string deep = std::string(34, '[') + std::string(34, ']');
    EXPECT_FALSE(ParseSimulateJson(deep, plan, error));
    EXPECT_EQ(error, "nested too deeply");
    std::string allowed = std::string(33, '[') + std::string(33, ']');
    EXPECT_FALSE(ParseSimulateJson(allowed, plan, error));
    EXPECT_EQ(error, "logger 1: expected an object");  // read, then refused as a plan
}

// A password file as it should be: only its owner may read it.
void WritePrivate(const std::string& path, const std::string& text, mode_t mode = 0600) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    // The mode is set explicitly because a new file's mode depends on the umask. A failure here
    // returns only from this helper, not from the calling test.
    ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

TEST(PresetPasswordTest, FileComesBeforeTheEnvironmentAndIsNeverEchoed) {
    std::string path = (std::filesystem::temp_directory_path() / "morvane-prog-pw").string();
    WritePrivate(path, "from file\r\nsecond line\n");
    // Set before the first read, so getting the file's text shows that a given file wins. Only its
    // first line counts, without the carriage return.
    setenv(kLoggerPasswordVariable, "from env", 1);
    std::optional<std::string> password;
    std::string error;
    ASSERT_TRUE(ReadPresetPassword(path, password, error));
    EXPECT_EQ(password, "from file");
    ASSERT_TRUE(ReadPresetPassword(std::nullopt, password, error));
    EXPECT_EQ(password, "from env");
    unsetenv(kLoggerPasswordVariable);
    // With neither source there is no password, and that is a success, not an error.
    ASSERT_TRUE(ReadPresetPassword(std::nullopt, password, error));
    EXPECT_FALSE(password);
    WritePrivate(path, std::string(33, 'x'));
    EXPECT_FALSE(ReadPresetPassword(path, password, error));
    EXPECT_EQ(error.find('x'), std::string::npos);  // the message does not show it
    std::filesystem::remove(path);
    EXPECT_FALSE(ReadPresetPassword(path, password, error));
}

TEST(PresetPasswordTest, UnattendedPasswordsBecomeWindows1252LikeTypedOnes) {
    struct Case {
        const char* name;
        std::string given;  // UTF-8, as the environment or the file holds it
        bool from_file;
        std::optional<std::string> expected;  // Windows-1252; nullopt: refused
    };
    // The expected text has one byte per character: C3 BC becomes FC and C3 9F becomes DF. The e
    // after 9F and the d after B3 are written as hex escapes because the escape before them would
    // otherwise take them as further digits.
    const Case cases[] = {
        {"umlauts", "Gr\xC3\xBC\xC3\x9F\x65", false, "Gr\xFC\xDF\x65"},
        {"euro sign from a file", "\xE2\x82\xACuro\n", true, "\x80uro"},
        {"32 characters in 64 bytes",
         [] {
             // Two bytes in UTF-8 but one in Windows-1252: the limit of 32 is counted after
             // conversion, so 64 given bytes pass.
             std::string s;
             for (int i = 0; i < 32; ++i) {
                 s += "\xC3\xBC";
             }
             return s;
         }(),
         false, std::string(32, '\xFC')},
        {"33 characters", std::string(33, 'x'), false, std::nullopt},
        {"byte-order mark", "\xEF\xBB\xBFpw\r\n", true, "pw"},
        {"no Windows-1252 byte", "\xC5\x82\xC3\xB3\x64z", false, std::nullopt},
        {"not UTF-8", "pass\xFC", true, std::nullopt},
        // Empty: every protected logger would fail as with a wrong password.
        {"empty variable", "", false, std::nullopt},
        {"empty file", "", true, std::nullopt},
        {"empty first line", "\r\nsecond\n", true, std::nullopt},
        {"only a byte-order mark", "\xEF\xBB\xBF\n", true, std::nullopt},
    };
    std::string path = (std::filesystem::temp_directory_path() / "morvane-prog-pw-1252").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::string> file;
        if (c.from_file) {
            WritePrivate(path, c.given);
            file = path;
        } else {
            setenv(kLoggerPasswordVariable, c.given.c_str(), 1);
        }
        std::optional<std::string> password;
        std::string error;
        EXPECT_EQ(ReadPresetPassword(file, password, error), c.expected.has_value()) << error;
        // For a refused row this also checks that no password is left in the result.
        EXPECT_EQ(password, c.expected);
        if (!c.expected) {
            EXPECT_NE(error.find(c.from_file ? path : kLoggerPasswordVariable), std::string::npos)
                << error;
            // Searching for an empty string matches at position 0, so the check would fail for the
            // empty rows.
            if (!c.given.empty()) {
                EXPECT_EQ(error.find(c.given), std::string::npos) << "the message shows it";
            }
        }
        unsetenv(kLoggerPasswordVariable);
    }
    std::filesystem::remove(path);
}

// As ssh treats a private key: a file that group or others may read or
// change is refused, naming its mode, and the password in it is not used.
TEST(PresetPasswordTest, AFileOthersCanReachIsRefused) {
    // Only the group and other bits decide: 0700 is accepted, while 0604 and 0620 are each refused
    // for a single bit.
    struct Case {
        mode_t mode;
        const char* shown;  // nullptr: accepted
    } cases[] = {{0600, nullptr}, {0400, nullptr}, {0700, nullptr}, {0644, "0644"},
                 {0640, "0640"},  {0604, "0604"},  {0620, "0620"},  {0666, "0666"}};
    std::string path = (std::filesystem::temp_directory_path() / "morvane-prog-pw-mode").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        WritePrivate(path, "Secret\n", c.mode);
        std::optional<std::string> password;
        std::string error;
        EXPECT_EQ(ReadPresetPassword(path, password, error), c.shown == nullptr) << error;
        if (c.shown != nullptr) {
            EXPECT_FALSE(password);
            EXPECT_EQ(error, "the password file " + path + " has mode " + c.shown +
                                 ": group or others can read or change it; make it private "
                                 "with chmod 600");
        } else {
            EXPECT_EQ(password, "Secret");
        }
    }
    std::filesystem::remove(path);
}

TEST(LocalTimeZoneTest, PosixRules) {
    struct Case {
        const char* rule;
        ZoneTransition daylight;
        ZoneTransition standard;
        int32_t bias;
    };
    // The POSIX date M3.5.0 is month, week, weekday, while a ZoneTransition is month, weekday,
    // week, so it becomes {3, 0, 5}; week 5 is the last. The bias is the change in minutes during
    // daylight time: going from 10:30 to 11 hours ahead of UTC gives -30. Without a daylight
    // offset in the rule the change is one hour.
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", {3, 0, 5}, {10, 0, 5}, -60},
        {"EST5EDT", {3, 0, 2}, {11, 0, 1}, -60},  // the default dates
        {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", {10, 0, 1}, {4, 0, 1}, -30},
        {"UTC0", {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        std::optional<PosixZoneRule> rule = ParsePosixZoneRule(c.rule);
        ASSERT_TRUE(rule);
        TimeZoneRules rules = ZoneRulesFromPosix(*rule, 2024);
        EXPECT_EQ(rules.daylight_date, c.daylight);
        EXPECT_EQ(rules.standard_date, c.standard);
        EXPECT_EQ(rules.daylight_bias, c.bias);
    }
    // J60 is March 1 in every year; in 2024 a Friday in the first week.
    EXPECT_EQ(TransitionFromPosixDate("J60", 2024), (ZoneTransition{3, 5, 1}));
    // Zero-based 59 is February 29 in 2024, a Thursday in the fifth week.
    EXPECT_EQ(TransitionFromPosixDate("59", 2024), (ZoneTransition{2, 4, 5}));
    // In turn: an empty rule, a name that is too short, no offset, month 13, and a start date
    // without an end date.
    for (const char* bad : {"", "C", "CET", "CET-1CEST,M13.1.0,M10.5.0", "CET-1CEST,M3.5.0"}) {
        EXPECT_FALSE(ParsePosixZoneRule(bad)) << bad;
    }
}

// TZ for one test; none: TZ unset.
class ScopedTz {
public:
    explicit ScopedTz(const char* value)
        : env_("TZ", value != nullptr ? std::optional<std::string>(value) : std::nullopt) {}

private:
    testing::ScopedEnv env_;
};

TEST(LocalTimeZoneTest, LocalRulesFromTzAndZoneFiles) {
    const std::time_t winter = 1700000000;  // November 2023
    // One instant in each half of the year: the zone's dates stay the same, but the state depends
    // on the time asked for.
    const std::time_t summer = 1690000000;  // July 2023
    {
        ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
        TimeZoneRules rules = LocalTimeZoneRules(winter);
        EXPECT_EQ(rules.state, ZoneTimeState::kStandard);
        EXPECT_TRUE(rules.daylight_flag);
        EXPECT_EQ(rules.daylight_date, (ZoneTransition{3, 0, 5}));
        EXPECT_EQ(LocalTimeZoneRules(summer).state, ZoneTimeState::kDaylight);
    }
    {
        ScopedTz tz("UTC0");
        TimeZoneRules rules = LocalTimeZoneRules(winter);
        // A zone without daylight time is reported as unknown, not as standard.
        EXPECT_EQ(rules.state, ZoneTimeState::kUnknown);
        EXPECT_EQ(rules.daylight_bias, 0);
        EXPECT_FALSE(rules.daylight_flag);
    }
    if (std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) {
        // A zone file ends with a POSIX rule for the times after its last listed transition.
        EXPECT_EQ(ZoneFileFooter("/usr/share/zoneinfo/Europe/Berlin"),
                  "CET-1CEST,M3.5.0,M10.5.0/3");
        // The leading colon names a zone file instead of a POSIX rule, so this covers the way
        // through the file.
        ScopedTz tz(":Europe/Berlin");
        EXPECT_EQ(LocalTimeZoneRules(summer).state, ZoneTimeState::kDaylight);
        EXPECT_EQ(LocalTimeZoneRules(summer).daylight_bias, -60);
    }
    EXPECT_EQ(ZoneFileFooter("/nonexistent"), "");
}

}  // namespace
}  // namespace morvane
