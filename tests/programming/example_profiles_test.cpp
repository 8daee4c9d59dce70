// The example working folder: its profiles find their report files there.
#include <gtest/gtest.h>

#include <cstdlib>

#include "logger_files/folder_files.h"
#include "profiles/profile_reader.h"
#include "programming/report_transfer.h"
#include "tests/programming/logger_bench.h"

namespace morvane {
namespace {

using testing::LoggerBench;

// With the variable unset the result is ./examples, so the test must then be started from the
// folder that holds examples.
std::string ExamplesFolder() {
    const char* source = std::getenv("MORVANE_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/examples";
}

// A failed read is recorded under the file's name without ending the test, and what was read so
// far goes into the comparison.
std::vector<uint8_t> ExampleFile(const std::string& name) {
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReadWholeFile(ExamplesFolder() + "/" + name, bytes), FileReadStatus::kOk) << name;
    return bytes;
}

TEST(ExampleProfilesTest, EachProgramsItsLanguageLayoutAndBundle) {
    std::string folder = ExamplesFolder();
    ProfileList profiles = LoadProfiles(folder + "/config.xml");
    struct Case {
        const char* profile;
        uint16_t language_format;
        uint16_t layout_format;
        std::vector<std::pair<uint8_t, std::string>> files;  // item, example file
        bool bundle;
    };
    const Case cases[] = {
        {"Standard report, German", 100, 100, {{3, "German.lng"}, {2, "Standard.lyt"}}, false},
        {"Cold chain, English",
         101,
         101,
         {{3, "English_101.lng"}, {2, "ColdChain_101.lyt"}},
         false},
        {"Export report, Chinese",
         101,
         100,
         {{3, "Chinese_101.lng"},
          {13, "Chinese_101.fnt"},
          {12, "Chinese_101.crt"},
          {2, "Standard.lyt"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        const Profile* profile = FindProfileByName(profiles, c.profile);
        ASSERT_NE(profile, nullptr);
        LoggerModelConfig config;
        config.model = static_cast<uint16_t>(profile->logger_type);
        config.language_format = c.language_format;
        config.layout_format = c.layout_format;
        LoggerBench logger(config);
        ASSERT_TRUE(logger.Ok());
        EXPECT_EQ(WriteReportTexts(logger.Commands(), *profile, profile->logger_type), kOk);
        EXPECT_TRUE(WriteReportSettings(logger.Commands(), *profile));
        EXPECT_EQ(WriteFileBundle(logger.Commands(), *profile, folder), kOk);
        EXPECT_TRUE(TransferLanguageAndLayout(logger.Commands(), *profile, 0x8000, 1261, folder,
                                              logger.PauseClock()));
        for (const auto& [item, file] : c.files) {
            EXPECT_EQ(logger.Item(item), ExampleFile(file)) << "item " << int(item);
        }
        // Three companion files in the bundle, or the single byte 0.
        ASSERT_TRUE(logger.HasItem(19));
        EXPECT_EQ(logger.Item(19)[0], c.bundle ? 3 : 0);
    }
}

}  // namespace
}  // namespace morvane
