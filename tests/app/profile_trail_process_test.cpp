// The trail of profile changes as the program keeps it: every save of
// --edit-profile, a profile changed by hand noticed once at start, and
// --audit's filters and formats.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/program_run.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::ProgramRun;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::TempFolder;

const char kProfile[] = "Climate chamber";
const char kOutside[] = "changed outside Morvane";

std::vector<nlohmann::json> AuditRows(const std::string& dir, std::vector<std::string> filters) {
    std::vector<std::string> args = {"--audit", "--format", "json"};
    args.insert(args.end(), filters.begin(), filters.end());
    ProgramRun run = RunProgram(dir, args);
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<nlohmann::json> rows;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '{') {
            rows.push_back(nlohmann::json::parse(line));
        }
    }
    return rows;
}

class ProfileTrail : public ::testing::Test {
protected:
    void SetUp() override {
        config_ =
            dir_.Write("config.xml", ReadFileBytes(std::string(MORVANE_EXAMPLES) + "/config.xml"));
    }
    ProgramRun Run(std::vector<std::string> args) { return RunProgram(dir_.Path(), args); }

    TempFolder dir_;
    std::string config_;
};

// Each save is one row per profile, with who, why, the keys and the
// fingerprints before and after; a password only as "changed".
TEST_F(ProfileTrail, EditProfileSavesAreRecorded) {
    ProgramRun first = Run({"--edit-profile", kProfile, "--set", "Remark=Probe B", "--reason",
                            "=new probe", "--operator", "Anna"});
    ASSERT_EQ(first.status, 0) << first.output;
    // The trail knew none of the profiles: each is recorded once as found.
    std::vector<nlohmann::json> found = AuditRows(dir_.Path(), {});
    ASSERT_GE(found.size(), 2u);
    EXPECT_EQ(found.front()["action"], "changed");
    for (size_t i = 1; i < found.size(); ++i) {
        EXPECT_EQ(found[i]["action"], kOutside);
        EXPECT_EQ(found[i]["fingerprint_before"], "");
    }
    ASSERT_EQ(
        Run({"--edit-profile", kProfile, "--rename", "Chamber 2", "--reason", "moved"}).status, 0);
    dir_.Write("pw", "secret\n");
    ASSERT_EQ(::chmod((dir_.Path() + "/pw").c_str(), 0600), 0);
    ASSERT_EQ(Run({"--edit-profile", "Chamber 2", "--set-password-file", "pw"}).status, 0);

    // Newest first; the old name finds the rename too.
    std::vector<nlohmann::json> rows = AuditRows(dir_.Path(), {"--profile", "Chamber 2"});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["action"], "changed");
    EXPECT_EQ(rows[0]["keys"],
              nlohmann::json::parse(R"([{"key":"LoggerPassword","old":"","new":"changed"}])"));
    EXPECT_EQ(rows[0]["reason"], "");
    EXPECT_FALSE(rows[0]["operator"].get<std::string>().empty());  // the login name
    EXPECT_EQ(rows[1]["action"], "renamed");
    EXPECT_EQ(rows[1]["previous_name"], kProfile);
    EXPECT_EQ(rows[1]["reason"], "moved");
    EXPECT_EQ(rows[0]["fingerprint_before"], rows[1]["fingerprint_after"]);

    std::vector<nlohmann::json> old_name = AuditRows(dir_.Path(), {"--profile", kProfile});
    ASSERT_EQ(old_name.size(), 3u);  // renamed, changed, found
    const nlohmann::json& edit = old_name[1];
    EXPECT_EQ(edit["operator"], "Anna");
    EXPECT_EQ(edit["reason"], "=new probe");
    ASSERT_EQ(edit["keys"].size(), 1u);
    EXPECT_EQ(edit["keys"][0]["key"], "Remark");
    EXPECT_EQ(edit["keys"][0]["new"], "Probe B");
    EXPECT_EQ(edit["fingerprint_before"], old_name[2]["fingerprint_after"]);
    EXPECT_EQ(edit["fingerprint_after"], old_name[0]["fingerprint_before"]);
    EXPECT_EQ(edit["fingerprint_after"].get<std::string>().size(), 64u);

    // The password's digest is nowhere in the listing.
    ProgramRun csv = Run({"--audit", "--format", "csv"});
    EXPECT_EQ(csv.output.find("5ebe2294"), std::string::npos);
    // CSV: a header, and a text that would start a formula made harmless.
    EXPECT_NE(csv.output.find("time,station,operator,profile,previous_name,action,keys,reason,"
                              "fingerprint_before,fingerprint_after\r\n"),
              std::string::npos);
    EXPECT_NE(csv.output.find("\"'=new probe\""), std::string::npos) << csv.output;
    ProgramRun table = Run({"--audit"});
    EXPECT_NE(table.output.find("Remark: "), std::string::npos) << table.output;
    EXPECT_NE(table.output.find(edit["fingerprint_after"].get<std::string>().substr(0, 12) + "  "),
              std::string::npos);
}

TEST_F(ProfileTrail, AuditFilters) {
    ASSERT_EQ(Run({"--edit-profile", kProfile, "--set", "Remark=x", "--reason", "r"}).status, 0);
    const size_t all = AuditRows(dir_.Path(), {}).size();
    ASSERT_GE(all, 2u);
    struct Case {
        std::vector<std::string> filters;
        size_t rows;
    };
    const Case cases[] = {
        {{"--since", "2000-01-01"}, all},
        {{"--since", "2999-01-01"}, 0},
        {{"--until", "2000-01-01"}, 0},
        {{"--until", "2999-01-01", "--since", "2000-01-01T00:00Z"}, all},
        {{"--profile", kProfile}, 2},
        {{"--profile", "Nobody"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters.front() + " " + c.filters[1]);
        EXPECT_EQ(AuditRows(dir_.Path(), c.filters).size(), c.rows);
    }
    ProgramRun bad = Run({"--audit", "--since", "yesterday"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("--since takes a date"), std::string::npos);
    EXPECT_EQ(Run({"--audit", "--serial", "1"}).status, 2);  // not one of --audit's filters
}

TEST_F(ProfileTrail, ReasonRequiredRefusesASaveWithoutOne) {
    dir_.Write("morvane.ini", "[Audit]\nReasonRequired=1\n");
    const std::string before = ReadFileBytes(config_);
    for (const std::vector<std::string>& reason :
         {std::vector<std::string>{}, std::vector<std::string>{"--reason", "  "}}) {
        std::vector<std::string> args = {"--edit-profile", kProfile, "--set", "Remark=x"};
        args.insert(args.end(), reason.begin(), reason.end());
        ProgramRun run = Run(args);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("ReasonRequired"), std::string::npos) << run.output;
        EXPECT_EQ(ReadFileBytes(config_), before);
    }
    ProgramRun given =
        Run({"--edit-profile", kProfile, "--set", "Remark=x", "--reason", "audit 7"});
    EXPECT_EQ(given.status, 0) << given.output;
    EXPECT_NE(ReadFileBytes(config_), before);
}

// A profile edited by hand is noticed when the station starts, recorded once
// with the keys that differ, and not again at the next start.
TEST_F(ProfileTrail, HandEditNoticedOnceAtStart) {
    const std::vector<std::string> start = {"--once", "--simulate", "1", "--programmed-by", "Eve"};
    ProgramRun baseline = Run(start);
    EXPECT_NE(baseline.output.find("changed outside Morvane"), std::string::npos)
        << baseline.output;
    const size_t known = AuditRows(dir_.Path(), {}).size();
    EXPECT_TRUE(Run(start).output.find("outside") == std::string::npos);
    EXPECT_EQ(AuditRows(dir_.Path(), {}).size(), known);

    std::string text = ReadFileBytes(config_);
    const std::string mark = "<Remark>";
    const size_t at = text.find(mark, text.find(std::string("<Name>") + kProfile));
    ASSERT_NE(at, std::string::npos);
    text.insert(at + mark.size(), "HAND ");
    dir_.Write("config.xml", text);

    ProgramRun noticed = Run(start);
    EXPECT_NE(noticed.output.find("1 profile of config.xml changed outside Morvane"),
              std::string::npos)
        << noticed.output;
    ProgramRun again = Run(start);
    EXPECT_EQ(again.output.find("outside"), std::string::npos) << again.output;

    std::vector<nlohmann::json> rows = AuditRows(dir_.Path(), {"--profile", kProfile});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["action"], kOutside);
    EXPECT_EQ(rows[0]["operator"], "");
    EXPECT_EQ(rows[0]["fingerprint_before"], rows[1]["fingerprint_after"]);
    ASSERT_EQ(rows[0]["keys"].size(), 1u);
    EXPECT_EQ(rows[0]["keys"][0]["key"], "Remark");
    EXPECT_EQ(rows[0]["keys"][0]["new"].get<std::string>().rfind("HAND ", 0), 0u);
}

// [Profiles] RequireApproval without accounts: --approve-profile says why
// it cannot approve, --check-config lists each profile's approval, and
// --once writes nothing to a logger, with the reason in its line.
TEST_F(ProfileTrail, WithoutAnApprovalNothingIsProgrammed) {
    dir_.Write("morvane.ini", "[Profiles]\nRequireApproval=1\n");
    dir_.Write("plan.json", "[{}]");
    ASSERT_EQ(Run({"--edit-profile", kProfile, "--set", "Remark=Probe B"}).status, 0);

    ProgramRun approve = Run({"--approve-profile", kProfile});
    EXPECT_EQ(approve.status, 1);
    EXPECT_NE(approve.output.find("approving a profile needs [Station] SignIn=account"),
              std::string::npos)
        << approve.output;

    ProgramRun check = Run({"--check-config"});
    const size_t chamber = check.output.find("Climate chamber (config.xml, line 54)");
    EXPECT_NE(check.output.find("  approval: not approved: no approval since ", chamber),
              std::string::npos)
        << check.output;
    EXPECT_NE(check.output.find("  approval: not approved: it was changed outside Morvane on "),
              std::string::npos)
        << "the others were found as they stand: " << check.output;

    ProgramRun once = Run({"--once", "--json", "--simulate", "./plan.json", "--profile", kProfile,
                           "--programmed-by", "Tess"});
    EXPECT_EQ(once.status, 1) << once.output;
    EXPECT_NE(once.output.find("\"state\":\"error\",\"code\":\"-263\",\"text\":\"The "
                               "profile is not approved\""),
              std::string::npos)
        << once.output;
}

}  // namespace
}  // namespace morvane
