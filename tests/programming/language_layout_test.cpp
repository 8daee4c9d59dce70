// Format discovery, the choice of language package and layout, and what a
// simulated logger receives as items 3, 13, 12 and 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/code_table.h"
#include "logger_files/language_package.h"
#include "logger_files/layout_file.h"
#include "logger_files/profile_faults.h"
#include "profiles/profile.h"
#include "programming/programming_codes.h"
#include "programming/report_transfer.h"
#include "tests/programming/logger_bench.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::LoggerBench;
using testing::TempFolder;
using Bytes = std::vector<uint8_t>;
using Events = std::vector<std::string>;

constexpr uint16_t kMaskWithFormatList = 0x8000;
constexpr uint32_t kFirmware = 1261;

// With a flag given, the body starts at byte 17 of the built package, which the language choice
// test relies on to tell the files apart.
Bytes Package(int16_t format, int16_t version, int16_t language, std::optional<uint8_t> flag,
              const std::string& body) {
    return BuildLanguagePackage(
        {format, version, language, {0, 0}, flag, {body.begin(), body.end()}});
}

// The tests pass an empty name for formats 100 and below, and a real one from format 101 on.
Bytes Layout(int16_t format, const std::string& name, const std::string& body) {
    return BuildLayoutFile({format, 0, name, {body.begin(), body.end()}});
}

Bytes Text(const std::string& text) {
    return {text.begin(), text.end()};
}

// Sets the two formats the simulated logger reports; the rest of the model keeps its defaults.
LoggerModelConfig Formats(uint16_t language_format, uint16_t layout_format) {
    LoggerModelConfig config;
    config.language_format = language_format;
    config.layout_format = layout_format;
    return config;
}

// The code the transfer ends with, as the status line shows it.
int32_t Transfer(LoggerBench& logger, const Profile& profile, const TempFolder& work,
                 uint16_t mask = kMaskWithFormatList, uint32_t firmware = kFirmware) {
    Result<void> done = TransferLanguageAndLayout(logger.Commands(), profile, mask, firmware,
                                                  work.Path(), logger.PauseClock());
    return done ? 0 : ShownCode(done.Error());
}

TEST(FormatDiscoveryTest, ItemEighteenOrItemsSixteenAndFifteenEachAfterAPause) {
    TempFolder work;
    work.Write("en.lng", Package(102, 1, 9, 0, "en 102"));
    work.Write("std.lyt", Layout(100, "", "standard"));
    Profile profile;
    profile.language = 9;
    profile.layout = "Standard vorrel";

    struct Case {
        const char* what;
        LoggerModelConfig config;
        uint16_t mask;
        Events events;
        bool package_sent;
    };
    LoggerModelConfig language_only = Formats(102, 100);
    // Count 3, but only two entries present: kind 7 (ignored) and kind 0.
    language_only.formats_answer = Bytes{3, 0, 7, 0, 100, 0, 0, 0, 102, 0};
    LoggerModelConfig short_answers = Formats(102, 100);
    short_answers.short_answer_command = 0x1062;
    short_answers.short_answer_by = 9;  // item 16: 7 bytes, item 15: 1 byte

    const Case cases[] = {
        {"item 18 gives both formats",
         Formats(102, 100),
         kMaskWithFormatList,
         {"pause 50", "read 18", "write 3", "write 2"},
         true},
        {"no item 18 in the mask",
         Formats(102, 100),
         0x7FFF,
         {"pause 50", "read 16", "pause 50", "read 15", "write 3", "write 2"},
         true},
        {"item 18 gives the language format only",
         language_only,
         kMaskWithFormatList,
         {"pause 50", "read 18", "pause 50", "read 15", "write 3", "write 2"},
         true},
        {"answers too short to hold a format leave it unknown",
         short_answers,
         0,
         {"pause 50", "read 16", "pause 50", "read 15"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoggerBench logger(c.config);
        ASSERT_TRUE(logger.Ok());
        EXPECT_EQ(Transfer(logger, profile, work, c.mask), 0);
        EXPECT_EQ(logger.Events(), c.events);
        if (c.package_sent) {
            EXPECT_EQ(logger.Item(3), Package(102, 1, 9, 0, "en 102"));
            EXPECT_EQ(logger.Item(2), Layout(100, "", "standard"));
        }
    }
}

TEST(FormatDiscoveryTest, AFailingReadEndsTheStepWithItsCode) {
    TempFolder work;
    Profile profile;
    LoggerModelConfig no_list = Formats(101, 100);
    no_list.item_mask = 0;  // the logger does not hold item 18 ...
    LoggerBench logger(no_list);
    ASSERT_TRUE(logger.Ok());
    // ... but the mask handed in says it does.
    EXPECT_EQ(Transfer(logger, profile, work), static_cast<int32_t>(LoggerStatusCode(0x03)));
    EXPECT_EQ(logger.Events(), (Events{"pause 50", "read 18"}));
}

TEST(LanguageChoiceTest, FormatLanguageHighestVersionAndTheLaterOfEqualVersions) {
    TempFolder work;
    work.Write("H.LNG", Package(101, 5, 9, 0, "H"));
    work.Write("a.lng", Package(101, 3, 9, 0, "a"));
    work.Write("b.lng", Package(101, 5, 9, 0, "b"));
    work.Write("c.lng", Package(101, 5, 9, 0, "c"));
    work.Write("d.lng", Package(101, 9, 7, 0, "d"));
    work.Write("e.lng", Package(102, 9, 9, 0, "e"));
    work.Write("f.lng", Package(101, 4, 9, 0, "f"));
    work.Write("g.lng", Package(103, -1, 9, 0, "g"));
    work.Write("z.lng", Text("LNG but not a package"));

    struct Case {
        uint16_t format;
        int32_t language;
        const char* chosen;  // nullptr: none
    };
    const Case cases[] = {
        {101, 9, "c"},      {101, 7, "d"},
        {102, 9, "e"},      {100, 9, nullptr},  // no package of the logger's format
        {101, 12, nullptr},                     // none in the profile's language
        {103, 9, nullptr},                      // a negative version never wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + "/" + std::to_string(c.language));
        LoggerBench logger(Formats(c.format, 4242));
        ASSERT_TRUE(logger.Ok());
        Profile profile;
        profile.language = c.language;
        ASSERT_EQ(Transfer(logger, profile, work), 0);
        if (c.chosen == nullptr) {
            EXPECT_FALSE(logger.HasItem(3));
            continue;
        }
        Bytes item = logger.Item(3);
        ASSERT_GT(item.size(), 17u);
        EXPECT_EQ(std::string(item.begin() + 17, item.end()), c.chosen);
    }
}

TEST(LanguageChoiceTest, FontFilesGoAfterThePackageAndAreRequired) {
    const Bytes zh = Package(101, 2, 4, 1, "zh texts");
    Profile profile;
    profile.language = 4;
    {
        SCOPED_TRACE("both font files present, in other letter case");
        TempFolder work;
        work.Write("Zh.lng", zh);
        work.Write("Zh.FNT", "font");
        work.Write("Zh.Crt", "table");
        LoggerBench logger(Formats(101, 4242));
        ASSERT_TRUE(logger.Ok());
        ASSERT_EQ(Transfer(logger, profile, work), 0);
        EXPECT_EQ(logger.Events(),
                  (Events{"pause 50", "read 18", "write 3", "write 13", "write 12"}));
        EXPECT_EQ(logger.Item(3), zh);
        EXPECT_EQ(logger.Item(13), Text("font"));
        EXPECT_EQ(logger.Item(12), Text("table"));
    }
    {
        SCOPED_TRACE(
            "the .crt file missing: nothing of the language is sent, and the logger "
            "ends with its own status rather than as programmed without a language");
        TempFolder work;
        work.Write("zh.lng", zh);
        work.Write("zh.fnt", "font");
        LoggerBench logger(Formats(101, 4242));
        ASSERT_TRUE(logger.Ok());
        ASSERT_EQ(Transfer(logger, profile, work), kCodeLanguageUnreadable);
        EXPECT_EQ(logger.Events(), (Events{"pause 50", "read 18"}));
    }
    {
        SCOPED_TRACE("a package without the font flag needs no fonts");
        TempFolder work;
        work.Write("zh.lng", Package(101, 2, 4, 0, "zh"));
        LoggerBench logger(Formats(101, 4242));
        ASSERT_TRUE(logger.Ok());
        ASSERT_EQ(Transfer(logger, profile, work), 0);
        EXPECT_EQ(logger.Events(), (Events{"pause 50", "read 18", "write 3"}));
    }
    {
        SCOPED_TRACE("a font file that fails while read ends the step before any write");
        TempFolder work;
        work.Write("zh.lng", zh);
        work.Write("zh.fnt", "font");
        ASSERT_EQ(::symlink("/proc/self/mem", work.File("zh.crt").c_str()), 0);
        LoggerBench logger(Formats(101, 4242));
        ASSERT_TRUE(logger.Ok());
        EXPECT_EQ(Transfer(logger, profile, work), static_cast<int32_t>(kErrFileReadFailed));
        EXPECT_EQ(logger.Events(), (Events{"pause 50", "read 18"}));
    }
}

TEST(LayoutChoiceTest, NameCompareTheStandardRuleLetterCaseAndFirmware) {
    TempFolder work;
    work.Write("a.lyt", Layout(101, "Cold chain", "a"));
    work.Write("b.lyt", Layout(100, "", "b"));
    work.Write("c.lyt", Layout(100, "", "c"));
    work.Write("d.lyt", Layout(102, "Cold chain", "d"));
    work.Write("e.LYT", Layout(101, "Warm", "e"));
    work.Write("f.lyt", Layout(99, "", "f"));

    struct Case {
        uint16_t format;
        const char* layout;
        uint32_t firmware;
        const char* chosen;  // nullptr: none
    };
    const Case cases[] = {
        {100, "Standard vorrel", kFirmware, "b"},  // the first of format 100
        {100, "standard vorrel", kFirmware, nullptr},
        {100, "Standard", kFirmware, nullptr},
        {101, "Cold chain", kFirmware, "a"},
        {101, "cold chain", kFirmware, nullptr},
        {102, "Cold chain", kFirmware, "d"},
        {101, "Warm", 1000, nullptr},  // firmware 1.00.0 takes no layout
        {101, "Warm", 1001, "e"},
        {99, "standard vorrel", kFirmware, "f"},  // below 100: the name the file is read with
        {99, "Standard vorrel", kFirmware, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " " + c.layout + " " + std::to_string(c.firmware));
        LoggerBench logger(Formats(4242, c.format));
        ASSERT_TRUE(logger.Ok());
        Profile profile;
        profile.layout = c.layout;
        ASSERT_EQ(Transfer(logger, profile, work, kMaskWithFormatList, c.firmware), 0);
        if (c.chosen == nullptr) {
            EXPECT_FALSE(logger.HasItem(2));
            continue;
        }
        Bytes item = logger.Item(2);
        std::string body = std::string(item.end() - 1, item.end());
        EXPECT_EQ(body, c.chosen);
        EXPECT_EQ(item, Layout(c.format, c.format > 100 ? c.layout : "", c.chosen));
    }
}

}  // namespace
}  // namespace morvane
