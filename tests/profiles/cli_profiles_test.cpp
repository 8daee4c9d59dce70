#include "app/commands/cli_profiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "base/windows1252.h"
#include "profiles/profile_reader.h"
#include "profiles/profile_summary.h"
#include "tests/profiles/test_support.h"

namespace morvane {
namespace {

// Runs the command-line forms in a temporary working folder.
class CliProfiles : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.Path());
    }
    void TearDown() override { std::filesystem::current_path(old_); }

    testing::TempFolder dir_;
    std::filesystem::path old_;
    std::ostringstream out_;
    std::ostringstream err_;
};

const char kConfig[] =
    "<KLV20MorvaneProfile><H/><L>"
    "<P><Name>K\xFChl</Name><Remark>cold \xB0</Remark><LoggerType>10</LoggerType></P>"
    "<P><Name>Twin</Name><LoggerType>11</LoggerType><ProgrammedBy>first</ProgrammedBy></P>"
    "<P><Name>Twin</Name><LoggerType>12</LoggerType><ProgrammedBy>second</ProgrammedBy></P>"
    "<P><Name>Odd</Name><LoggerType>7</LoggerType></P>"
    "</L></KLV20MorvaneProfile>";

TEST_F(CliProfiles, ListShowsNameModelTagAndRemark) {
    dir_.Write("config.xml", kConfig);
    EXPECT_EQ(RunListProfiles(out_, err_), 0);
    EXPECT_EQ(out_.str(),
              "K\xC3\xBChl\t(KLV20)\tcold \xC2\xB0\n"  // UTF-8 on the terminal
              "Twin\t(KLV21)\t\n"
              "Twin\t(KLV23)\t\n"
              "Odd\t\t\n");
    EXPECT_EQ(err_.str(), "");
}

std::string WithoutGroupNumbers(const std::string& html) {
    static const std::regex kNumber("(toggleGroup\\(\"|changeGroupBtn\\(\"|groupBtn|groupDiv)\\d+");
    return std::regex_replace(html, kNumber, "$1N");
}

TEST_F(CliProfiles, SummaryOfTheFirstProfileWithTheName) {
    dir_.Write("config.xml", kConfig);
    const int first = NextSummaryGroupNumber();
    EXPECT_EQ(RunProfileSummary("Twin", out_, err_), 0);
    EXPECT_EQ(err_.str(), "");
    const std::string text = out_.str();
    // Groups numbered from where the process stands (0 for a fresh program).
    EXPECT_EQ(text.find("toggleGroup(\"" + std::to_string(first) + "\")"), 72u);
    ProfileList profiles = LoadProfiles("config.xml");
    ASSERT_EQ(profiles.size(), 4u);
    // The fragment as built, in UTF-8 like every other text on the terminal.
    EXPECT_EQ(WithoutGroupNumbers(text),
              WithoutGroupNumbers(Windows1252ToUtf8(BuildProfileSummary(*profiles[1]))));
    EXPECT_NE(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("\xC2\xB0"
                        "Fahrenheit"),
              std::string::npos);

    // A name typed in UTF-8 finds the Windows-1252 name.
    std::ostringstream out;
    EXPECT_EQ(RunProfileSummary("K\xC3\xBChl", out, err_), 0);
    EXPECT_EQ(WithoutGroupNumbers(out.str()),
              WithoutGroupNumbers(Windows1252ToUtf8(BuildProfileSummary(*profiles[0]))));
}

TEST_F(CliProfiles, ClearErrorsWithoutProfilesOrName) {
    EXPECT_EQ(RunListProfiles(out_, err_), 1);  // no config.xml at all
    EXPECT_NE(err_.str().find("config.xml"), std::string::npos);
    err_.str("");
    EXPECT_EQ(RunProfileSummary("Twin", out_, err_), 1);
    EXPECT_NE(err_.str().find("config.xml"), std::string::npos);

    dir_.Write("config.xml", kConfig);
    err_.str("");
    EXPECT_EQ(RunProfileSummary("twin", out_, err_), 1);
    EXPECT_NE(err_.str().find("'twin'"), std::string::npos);
    EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace morvane
