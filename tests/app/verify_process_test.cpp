// Verification and inspection as the operator meets them: the program run
// once on simulated loggers, [Programming] Verify of morvane.ini, the
// --once --json fields, and --inspect on loggers programmed with each example
// profile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/windows1252.h"
#include "profiles/profile.h"
#include "profiles/profile_reader.h"
#include "records/record_texts.h"
#include "tests/app/program_run.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::RunProgram;
using testing::TempFolder;

// Each test works on its own copy of the example tree, so a line appended to morvane.ini or a
// plan.json written beside it leaves the examples and the other tests untouched. MORVANE_EXAMPLES
// itself is not created in the folder; its contents land directly in dir.Path().
void CopyExamples(const TempFolder& dir) {
    std::filesystem::copy(MORVANE_EXAMPLES, dir.Path(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
}

// The JSON objects among the output's lines (standard output and error together).
std::vector<nlohmann::json> JsonLines(const std::string& output) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // Only the first character picks a line, so an object has to stand whole on one line. A
        // line that starts with { but is not valid JSON makes parse throw, and the test fails
        // instead of skipping it.
        if (!line.empty() && line[0] == '{') {
            lines.push_back(nlohmann::json::parse(line));
        }
    }
    return lines;
}

TEST(VerifyProcess, TheSettingAndTheLoggerDecideTheLineAndTheJson) {
    struct Case {
        const char* name;
        const char* ini_line;
        const char* plan;
        int status;
        const char* verified;  // the JSON value as text
        const char* line;      // on the status line
        const char* warning;
    } cases[] = {
        {"default", "", "[{}]", 0, "true", "has been programmed. Verified.", ""},
        {"Verify=all", "Verify=all\n", "[{}]", 0, "true", "has been programmed. Verified.", ""},
        {"Verify=0", "Verify=0\n", "[{}]", 0, "null", "has been programmed. Programmed with", ""},
        {"a dropped limit", "", R"([{"forget_command": "0x0DC7"}])", 1, "false",
         "Error while programming (the logger did not keep the channel 1 limits)", ""},
        {"Verify=maybe", "Verify=maybe\n", "[{}]", 0, "true", "Verified.",
         "[Programming] Verify=maybe is not one of settings,all,0; the default settings is used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        CopyExamples(dir);
        std::ofstream(dir.File("morvane.ini"), std::ios::app) << c.ini_line;
        dir.Write("plan.json", c.plan);
        testing::ProgramRun run = RunProgram(dir.Path(), {"--once", "--json", "--simulate",
                                                          "./plan.json", "--programmed-by", "Eve"});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.warning), std::string::npos) << run.output;
        std::vector<nlohmann::json> lines = JsonLines(run.output);
        ASSERT_EQ(lines.size(), 1u) << run.output;
        EXPECT_EQ(lines[0].at("verified").dump(), c.verified);
        if (c.status != 0) {
            EXPECT_EQ(lines[0].at("step"), "verification");
            EXPECT_EQ(lines[0].at("command"), "0DC6");
        } else {
            EXPECT_TRUE(lines[0].at("step").is_null());
            EXPECT_TRUE(lines[0].at("command").is_null());
        }
    }
}

// A write the logger refuses: the JSON names the step and the command.
TEST(VerifyProcess, AFailedWriteNamesItsStepAndCommand) {
    TempFolder dir;
    CopyExamples(dir);
    // The logger answers command 0x1048 with status 5, so this run fails during writing, not when
    // the settings are compared afterwards.
    dir.Write("plan.json", R"([{"error_command": "0x1048", "error_status": 5}])");
    testing::ProgramRun run = RunProgram(
        dir.Path(), {"--once", "--json", "--simulate", "./plan.json", "--programmed-by", "Eve"});
    EXPECT_EQ(run.status, 1) << run.output;
    std::vector<nlohmann::json> lines = JsonLines(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_EQ(lines[0].at("step"), "text lines");
    EXPECT_EQ(lines[0].at("command"), "1048");
    // Null and not false: false is kept for a logger whose settings were read back and differ.
    EXPECT_TRUE(lines[0].at("verified").is_null());
}

// Each example profile programmed into a simulated logger: --inspect finds it.
TEST(InspectProcess, FindsTheProfileEachExampleLoggerHolds) {
    ProfileList profiles = LoadProfiles(std::string(MORVANE_EXAMPLES) + "/config.xml");
    ASSERT_FALSE(profiles.empty());
    TempFolder dir;
    CopyExamples(dir);
    nlohmann::json plan = nlohmann::json::array();
    for (const auto& profile : profiles) {
        plan.push_back({{"programmed_with", Windows1252ToUtf8(profile->name)}});
    }
    dir.Write("plan.json", plan.dump());
    testing::ProgramRun run =
        RunProgram(dir.Path(), {"--inspect", "--json", "--simulate", "./plan.json"});
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<nlohmann::json> lines = JsonLines(run.output);
    ASSERT_EQ(lines.size(), profiles.size()) << run.output;
    for (size_t i = 0; i < profiles.size(); ++i) {
        SCOPED_TRACE(profiles[i]->name.bytes);
        EXPECT_EQ(lines[i].at("profile"), Windows1252ToUtf8(profiles[i]->name)) << lines[i];
        // Which version of the profile: the first digits of its fingerprint.
        EXPECT_EQ(lines[i].at("profile_fingerprint"), profiles[i]->element_sha256.substr(0, 12));
        EXPECT_TRUE(lines[i].at("differences").empty());
        EXPECT_EQ(lines[i].at("model"), ModelText(static_cast<uint16_t>(profiles[i]->logger_type)));
        // The password is told as set or not, never as its digest.
        EXPECT_TRUE(lines[i].at("settings").at("password") == "set" ||
                    lines[i].at("settings").at("password") == "not set");
    }
}

TEST(InspectProcess, NamesTheDifferenceOfALoggerThatDroppedALimit) {
    TempFolder dir;
    CopyExamples(dir);
    dir.Write("plan.json",
              R"([{"programmed_with": "Climate chamber", "forget_command": "0x0DC7"}])");
    testing::ProgramRun run = RunProgram(dir.Path(), {"--inspect", "--simulate", "./plan.json"});
    // One forgotten setting is enough for exit status 1, although the closest profile is still
    // found and named.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("closest \"Climate chamber\", differs in channel 1 limits"),
              std::string::npos)
        << run.output;
    // Nothing connected: exit 1; a usage error: exit 2.
    dir.Write("none.json", "[]");
    EXPECT_EQ(RunProgram(dir.Path(), {"--inspect", "--simulate", "./none.json"}).status, 1);
    EXPECT_EQ(RunProgram(dir.Path(), {"--inspect", "--since", "2020-01-01"}).status, 2);
}

std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A copy of the profile element named `name`, renamed to `copy` with
// `from` replaced by `to`, put before it (so that it is met first).
void CopyProfileBefore(const TempFolder& dir, const std::string& name, const std::string& copy,
                       const std::string& from, const std::string& to) {
    std::string config = testing::ReadFileBytes(dir.File("config.xml"));
    size_t begin = config.rfind("<Profile>", config.find("<Name>" + name + "</Name>"));
    size_t end = config.find("</Profile>", begin) + std::string("</Profile>").size();
    ASSERT_TRUE(begin != std::string::npos && end > begin);
    std::string element = config.substr(begin, end - begin);
    element = ReplaceOnce(element, "<Name>" + name + "</Name>", "<Name>" + copy + "</Name>");
    element = ReplaceOnce(element, from, to);
    config.insert(begin, element + "\n    ");
    dir.Write("config.xml", config);
}

struct InspectCase {
    const char* what;
    std::function<void(const TempFolder&)> prepare;
    const char* plan;
    int status;
    const char* profile;     // the exact match, or nullptr
    const char* closest;     // when not exact
    const char* difference;  // among the differences
};

// --inspect compares everything a profile sets: the language package and the
// layout too, and a profile with faults is never matched by wrapped values.
TEST(InspectProcess, ComparesTheLanguagePackageAndNeverMatchesAFaultyProfile) {
    const std::string german = "Standard report, German";
    auto english_copy = [&](const TempFolder& dir) {
        CopyProfileBefore(dir, german, "Standard report, English", "<Language>7</Language>",
                          "<Language>9</Language>");
    };
    // The copy the editor makes, after the German one.
    auto english_after = [&](const TempFolder& dir) {
        testing::ProgramRun edit =
            RunProgram(dir.Path(), {"--edit-profile", german, "--copy-to",
                                    "Standard report, English", "--set", "Language=english"});
        ASSERT_EQ(edit.status, 0) << edit.output;
    };
    const InspectCase cases[] = {
        {"an English copy of a German profile is named as the copy", english_after,
         R"([{"programmed_with": "Standard report, English"}])", 0, "Standard report, English",
         nullptr, nullptr},
        {"a German logger is not named as the English copy met first", english_copy,
         R"([{"programmed_with": "Standard report, German"}])", 0, "Standard report, German",
         nullptr, nullptr},
        {"a damaged language package", nullptr,
         R"([{"programmed_with": "Standard report, German", "corrupt_item": 3}])", 1, nullptr,
         "Standard report, German", "language package"},
        // Min 32795 and Leds 257 would reach the logger as 27.0 and 1, the
        // values of the profile it was programmed with.
        {"values that wrap onto what the logger holds",
         [](const TempFolder& dir) {
             CopyProfileBefore(dir, "Climate chamber", "Climate wrapped",
                               "<Leds>1</Leds>\n          <Max>32767</Max><Min>27</Min>",
                               "<Leds>257</Leds>\n          <Max>32767</Max><Min>32795</Min>");
         },
         R"([{"programmed_with": "Climate chamber"}])", 0, "Climate chamber", nullptr, nullptr},
    };
    for (const InspectCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        CopyExamples(dir);
        if (c.prepare) {
            c.prepare(dir);
        }
        dir.Write("plan.json", c.plan);
        testing::ProgramRun run =
            RunProgram(dir.Path(), {"--inspect", "--json", "--simulate", "./plan.json"});
        EXPECT_EQ(run.status, c.status) << run.output;
        std::vector<nlohmann::json> lines = JsonLines(run.output);
        ASSERT_EQ(lines.size(), 1u) << run.output;
        EXPECT_EQ(lines[0].at("slot"), 1);
        EXPECT_EQ(lines[0].at("serial"), 1001);
        if (c.profile != nullptr) {
            EXPECT_EQ(lines[0].at("profile"), c.profile) << lines[0];
        } else {
            EXPECT_TRUE(lines[0].at("profile").is_null()) << lines[0];
            EXPECT_EQ(lines[0].at("closest"), c.closest) << lines[0];
            EXPECT_NE(lines[0].at("differences").dump().find(c.difference), std::string::npos)
                << lines[0];
        }
    }
}

// Every line names the logger's USB position and serial number, also a
// logger that cannot be read; an unknown --profile is a usage error.
TEST(InspectProcess, EveryLineNamesThePositionAndAnUnknownProfileIsRefused) {
    TempFolder dir;
    CopyExamples(dir);
    dir.Write("plan.json",
              R"([{"programmed_with": "Climate chamber"}, {"serial": 4711, "no_answer": true}])");
    testing::ProgramRun json =
        RunProgram(dir.Path(), {"--inspect", "--json", "--simulate", "./plan.json"});
    EXPECT_EQ(json.status, 1) << json.output;
    std::vector<nlohmann::json> lines = JsonLines(json.output);
    ASSERT_EQ(lines.size(), 2u) << json.output;
    EXPECT_EQ(lines[0].at("slot"), 1);
    EXPECT_EQ(lines[0].at("profile"), "Climate chamber");
    EXPECT_EQ(lines[1].at("slot"), 2);
    EXPECT_TRUE(lines[1].at("serial").is_null()) << lines[1];
    EXPECT_TRUE(lines[1].at("profile").is_null()) << lines[1];
    EXPECT_FALSE(lines[1].at("error").get<std::string>().empty()) << lines[1];
    EXPECT_NE(json.output.find("The logger at USB position 2 could not be read"), std::string::npos)
        << json.output;

    testing::ProgramRun text = RunProgram(dir.Path(), {"--inspect", "--simulate", "./plan.json"});
    EXPECT_NE(text.output.find("Logger #1001 at USB position 1: KLV21"), std::string::npos)
        << text.output;

    testing::ProgramRun unknown =
        RunProgram(dir.Path(), {"--inspect", "--profile", "Nobody", "--simulate", "./plan.json"});
    EXPECT_EQ(unknown.status, 2) << unknown.output;
    EXPECT_NE(unknown.output.find("no profile named \"Nobody\""), std::string::npos)
        << unknown.output;
    EXPECT_EQ(RunProgram(dir.Path(), {"--inspect", "--profile", "Nobody"}).status, 2);
}

// --once --json prints one line per logger connected at the start with its
// real state: a logger cut mid-programming is an error with its code, one
// beyond the station's lines is waiting, and more lines program them all.
TEST(OnceJson, EveryLoggerConnectedAtTheStartHasItsRealState) {
    struct Case {
        const char* name;
        const char* ini_line;
        const char* plan;
        int status;
        std::vector<std::string> states;
    } cases[] = {
        {"cut mid-programming",
         "",
         R"([{}, {"unplug_after_reports": 40}, {}])",
         1,
         {"programmed", "error", "programmed"}},
        {"nine on eight lines",
         "",
         "[{}, {}, {}, {}, {}, {}, {}, {}, {}]",
         1,
         {"programmed", "programmed", "programmed", "programmed", "programmed", "programmed",
          "programmed", "programmed", "waiting"}},
        {"nine on sixteen lines",
         "[Station]\nLines=16\n",
         "[{}, {}, {}, {}, {}, {}, {}, {}, {}]",
         0,
         {"programmed", "programmed", "programmed", "programmed", "programmed", "programmed",
          "programmed", "programmed", "programmed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        CopyExamples(dir);
        std::ofstream(dir.File("morvane.ini"), std::ios::app) << c.ini_line;
        dir.Write("plan.json", c.plan);
        testing::ProgramRun run = RunProgram(dir.Path(), {"--once", "--json", "--simulate",
                                                          "./plan.json", "--programmed-by", "Eve"});
        EXPECT_EQ(run.status, c.status) << run.output;
        std::vector<nlohmann::json> lines = JsonLines(run.output);
        ASSERT_EQ(lines.size(), c.states.size()) << run.output;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].at("slot"), i + 1) << run.output;
            EXPECT_EQ(lines[i].at("state"), c.states[i]) << run.output;
            if (c.states[i] == "error") {
                EXPECT_NE(lines[i].at("code"), "0") << run.output;
                EXPECT_NE(lines[i].at("step"), nullptr) << run.output;
            }
        }
    }
}

}  // namespace
}  // namespace morvane
