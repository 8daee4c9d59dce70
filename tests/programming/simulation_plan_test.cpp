// --simulate SPEC, the JSON reader behind it, the preset password and the
// local daylight-saving rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "programming/local_time_zone.h"
#include "programming/preset_password.h"
#include "sim/simple_json.h"
#include "sim/simulation_plan.h"
#include "tests/support/scoped_env.h"

namespace morvane {
namespace {

TEST(SimpleJsonTest, StrictGrammar) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {R"([{"a": 1, "b": "x\u00e9\n", "c": [true, false, null], "d": -1.5e2}])", true},
        {"[1,]", false},
        {"{\"a\":1,\"a\":2}", false},
        {"[01]", false},
        {"[1] x", false},
        {"[\"\\ud800\"]", false},
        {"[\"tab\there\"]", false},
        {"// comment\n[]", false},
        {"", false},
    };
    for (const Case& c : cases) {
        JsonValue value;
        std::string error;
        EXPECT_EQ(ParseJson(c.text, value, error), c.ok) << c.text << ": " << error;
    }
    JsonValue value;
    std::string error;
    ASSERT_TRUE(ParseJson(R"({"b": "x\u00e9", "d": -1.5e2})", value, error));
    EXPECT_EQ(value.Find("b")->text, "x\xC3\xA9");
    EXPECT_EQ(value.Find("d")->number, -150.0);
    EXPECT_FALSE(ParseJson(std::string(40, '[') + std::string(40, ']'), value, error));
}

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

    const char* bad[] = {
        R"([{"modle": 10}])",          R"([{"model": 13}])",     R"([{"serial": -1}])",
        R"([{"serial": 1.5}])",        R"([{"single_use": 1}])", R"([{"report_size": 1}])",
        R"([{"password": "\u00e9"}])", R"({"model": 10})",       R"([{"error_command": "1040"}])",
    };
    for (const char* text : bad) {
        EXPECT_FALSE(ParseSimulateJson(text, plan, error)) << text;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(ParseSimulationPlan("/nonexistent/loggers.json", plan, error));
}

TEST(PresetPasswordTest, FileComesBeforeTheEnvironmentAndIsNeverEchoed) {
    std::string path = (std::filesystem::temp_directory_path() / "morvane-prog-pw").string();
    { std::ofstream(path) << "from file\r\nsecond line\n"; }
    setenv(kLoggerPasswordVariable, "from env", 1);
    std::optional<std::string> password;
    std::string error;
    ASSERT_TRUE(ReadPresetPassword(path, password, error));
    EXPECT_EQ(password, "from file");
    ASSERT_TRUE(ReadPresetPassword(std::nullopt, password, error));
    EXPECT_EQ(password, "from env");
    unsetenv(kLoggerPasswordVariable);
    ASSERT_TRUE(ReadPresetPassword(std::nullopt, password, error));
    EXPECT_FALSE(password);
    { std::ofstream(path) << std::string(33, 'x'); }
    EXPECT_FALSE(ReadPresetPassword(path, password, error));
    EXPECT_EQ(error.find('x'), std::string::npos);  // the message does not show it
    std::filesystem::remove(path);
    EXPECT_FALSE(ReadPresetPassword(path, password, error));
}

TEST(LocalTimeZoneTest, PosixRules) {
    struct Case {
        const char* rule;
        ZoneTransition daylight;
        ZoneTransition standard;
        int32_t bias;
    };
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
        LocalZoneRules rules = ZoneRulesFromPosix(*rule, 2024);
        EXPECT_EQ(rules.daylight_date, c.daylight);
        EXPECT_EQ(rules.standard_date, c.standard);
        EXPECT_EQ(rules.daylight_bias, c.bias);
    }
    // J60 is March 1 in every year; in 2024 a Friday in the first week.
    EXPECT_EQ(TransitionFromPosixDate("J60", 2024), (ZoneTransition{3, 5, 1}));
    // Zero-based 59 is February 29 in 2024, a Thursday in the fifth week.
    EXPECT_EQ(TransitionFromPosixDate("59", 2024), (ZoneTransition{2, 4, 5}));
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
    const std::time_t summer = 1690000000;  // July 2023
    {
        ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
        LocalZoneRules rules = LocalTimeZoneRules(winter);
        EXPECT_EQ(rules.state, ZoneTimeState::kStandard);
        EXPECT_TRUE(rules.daylight_flag);
        EXPECT_EQ(rules.daylight_date, (ZoneTransition{3, 0, 5}));
        EXPECT_EQ(LocalTimeZoneRules(summer).state, ZoneTimeState::kDaylight);
    }
    {
        ScopedTz tz("UTC0");
        LocalZoneRules rules = LocalTimeZoneRules(winter);
        EXPECT_EQ(rules.state, ZoneTimeState::kUnknown);
        EXPECT_EQ(rules.daylight_bias, 0);
        EXPECT_FALSE(rules.daylight_flag);
    }
    if (std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) {
        EXPECT_EQ(ZoneFileFooter("/usr/share/zoneinfo/Europe/Berlin"),
                  "CET-1CEST,M3.5.0,M10.5.0/3");
        ScopedTz tz(":Europe/Berlin");
        EXPECT_EQ(LocalTimeZoneRules(summer).state, ZoneTimeState::kDaylight);
        EXPECT_EQ(LocalTimeZoneRules(summer).daylight_bias, -60);
    }
    EXPECT_EQ(ZoneFileFooter("/nonexistent"), "");
}

}  // namespace
}  // namespace morvane
