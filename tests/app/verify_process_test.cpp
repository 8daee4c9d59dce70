// Verification and inspection as the operator meets them: the program run
// once on simulated loggers, [Programming] Verify of morvane.ini, the
// --once --json fields, and --inspect on loggers programmed with each example
// profile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    dir.Write("plan.json", R"([{"error_command": "0x1048", "error_status": 5}])");
    testing::ProgramRun run = RunProgram(
        dir.Path(), {"--once", "--json", "--simulate", "./plan.json", "--programmed-by", "Eve"});
    EXPECT_EQ(run.status, 1) << run.output;
    std::vector<nlohmann::json> lines = JsonLines(run.output);
    ASSERT_EQ(lines.size(), 1u) << run.output;
    EXPECT_EQ(lines[0].at("step"), "text lines");
    EXPECT_EQ(lines[0].at("command"), "1048");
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
        SCOPED_TRACE(profiles[i]->name);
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
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("closest \"Climate chamber\", differs in channel 1 limits"),
              std::string::npos)
        << run.output;
    // Nothing connected: exit 1; a usage error: exit 2.
    dir.Write("none.json", "[]");
    EXPECT_EQ(RunProgram(dir.Path(), {"--inspect", "--simulate", "./none.json"}).status, 1);
    EXPECT_EQ(RunProgram(dir.Path(), {"--inspect", "--since", "2020-01-01"}).status, 2);
}

}  // namespace
}  // namespace morvane
