// Side by side or one after another, as the command line and morvane.ini
// choose: the program run once on two simulated loggers with a wire time,
// and the wire trace shows whether their packets interleaved.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/program_run.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::RunProgram;
using testing::TempFolder;

// How often the trace passes from one slot's packet to another slot's. One
// logger after another gives a handful (each slot's block, the cycle's
// identification); two transfers side by side give hundreds.
int SlotChanges(const std::string& trace) {
    std::istringstream lines(trace);
    int changes = 0;
    int last = -1;
    for (std::string line; std::getline(lines, line);) {
        int slot = nlohmann::json::parse(line).at("slot").get<int>();
        if (last >= 0 && slot != last) {
            ++changes;
        }
        last = slot;
    }
    return changes;
}

struct ModeCase {
    const char* name;
    const char* ini_line;  // appended to the examples' morvane.ini
    std::vector<std::string> extra_args;
    bool side_by_side;
    const char* warning;  // on standard error, or empty
};

TEST(ProgrammingMode, CommandLineAndSettingChooseSideBySideOrOneAfterAnother) {
    const ModeCase cases[] = {
        {"default", "", {}, true, ""},
        {"Parallel=1", "Parallel=1\n", {}, true, ""},
        {"Parallel=0", "Parallel=0\n", {}, false, ""},
        {"--one-at-a-time", "", {"--one-at-a-time"}, false, ""},
        {"--one-at-a-time over Parallel=1", "Parallel=1\n", {"--one-at-a-time"}, false, ""},
        {"Parallel=no", "Parallel=no\n", {}, false, ""},
        {"Parallel=2",
         "Parallel=2\n",
         {},
         true,
         "[Programming] Parallel=2 is neither 1 nor 0 (yes/no, true/false, on/off); the default 1 "
         "is used"},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        std::filesystem::copy(MORVANE_EXAMPLES, dir.Path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        std::ofstream(dir.File("morvane.ini"), std::ios::app) << c.ini_line;
        // The examples' first profile is for a KLV20, as the plan's loggers.
        dir.Write("plan.json", R"([{"report_latency_ms": 1}, {"report_latency_ms": 1}])");
        std::vector<std::string> args = {"--once", "--simulate", "./plan.json", "--programmed-by",
                                         "Eve",    "--trace",    "trace.jsonl"};
        args.insert(args.end(), c.extra_args.begin(), c.extra_args.end());
        testing::ProgramRun run = RunProgram(dir.Path(), args);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("has been programmed"), std::string::npos) << run.output;
        if (*c.warning != '\0') {
            EXPECT_NE(run.output.find(c.warning), std::string::npos) << run.output;
        }
        std::ifstream in(dir.File("trace.jsonl"));
        std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int changes = SlotChanges(trace);
        if (c.side_by_side) {
            EXPECT_GT(changes, 20);
        } else {
            EXPECT_LE(changes, 4);
        }
    }
}

}  // namespace
}  // namespace morvane
