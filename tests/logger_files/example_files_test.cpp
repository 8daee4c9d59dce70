// The resource files committed in examples/ are what the readers expect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "logger_files/folder_files.h"
#include "logger_files/language_package.h"
#include "logger_files/layout_file.h"

namespace morvane {
namespace {

std::string ExamplesFolder() {
    // Without the variable the path is relative, so the test must then be started in the folder
    // that holds examples/.
    const char* source = std::getenv("MORVANE_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/examples";
}

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

TEST(ExampleFilesTest, PackagesLayoutsAndCompanionsAreWellFormed) {
    std::string folder = ExamplesFolder();
    auto packages = ListLanguagePackages(folder);
    // Must stop the test on a mismatch: the loop below runs to packages.size() and would index
    // past the four expected rows if there were more.
    ASSERT_EQ(packages.size(), 4u);
    struct Expected {
        const char* name;
        int16_t format;
        int16_t language;
        bool fonts;
    };
    // Rows stand in the order of the listing, since they are compared by index. "English.lng"
    // precedes "English_101.lng" because '.' sorts before '_'.
    const Expected expected[] = {{"Chinese_101.lng", 101, 4, true},
                                 {"English.lng", 100, 9, false},
                                 {"English_101.lng", 101, 9, false},
                                 {"German.lng", 100, 7, false}};
    for (size_t i = 0; i < packages.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(FileName(packages[i].path), expected[i].name);
        EXPECT_EQ(packages[i].format_version, expected[i].format);
        EXPECT_EQ(packages[i].language_id, expected[i].language);
        EXPECT_EQ(packages[i].has_font_files, expected[i].fonts);
    }
    // Index 0 is Chinese_101.lng, the one package whose font flag is set, so it is the one that
    // needs companion files.
    EXPECT_FALSE(FindCompanionFile(packages[0].path, ".fnt").empty());
    EXPECT_FALSE(FindCompanionFile(packages[0].path, ".crt").empty());

    auto layouts = ListLayoutFiles(folder);
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_EQ(layouts[0].format_version, 101);
    EXPECT_EQ(layouts[0].NameText(), "Cold chain");
    EXPECT_EQ(layouts[1].format_version, 100);
    // A format 100 layout stores no name; this text comes from the reader.
    EXPECT_EQ(layouts[1].NameText(), "standard vorrel");

    for (const char* name : {"Autorun.inf", "Settings.ini", "SendPDF.exe"}) {
        EXPECT_FALSE(FindFile(folder, name).empty()) << name;
    }
}

}  // namespace
}  // namespace morvane
