// Items 4, 5 and 19 as a simulated logger receives them, compared with byte
// arrays written out by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/code_table.h"
#include "base/own_codes.h"
#include "base/protocol_constants.h"
#include "logger_files/profile_faults.h"
#include "profiles/profile.h"
#include "programming/report_items.h"
#include "programming/report_transfer.h"
#include "tests/programming/logger_bench.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

// A step's result as the status line's code.
int32_t Code(const Result<void>& done) {
    return done ? 0 : ShownCode(done.Error());
}
int32_t Code(ResultCode rc) {
    return ShownCode(ErrorOfLinkCode(rc));
}

using testing::LoggerBench;
using testing::TempFolder;
using Bytes = std::vector<uint8_t>;
using Events = std::vector<std::string>;

// Appends the bytes of a text (no terminator).
Bytes operator+(Bytes bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}
Bytes operator+(Bytes bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

TEST(ReportTextsTest, ItemFourByDeviceType) {
    std::string long_title;
    for (int i = 0; i < 300; ++i) {
        long_title += static_cast<char>('A' + i % 26);
    }
    struct Case {
        const char* what;
        int device_type;
        std::string title;
        std::array<std::string, 6> user_text;
        Bytes expected;
    };
    const Case cases[] = {
        {"KLV20: UserText alone, no line feed",
         10,
         "Fridge",
         {"Room 1", "x", "y", "", "", ""},
         Bytes{0x06, 0x06, 0x00} + "FridgeRoom 1"},
        {"KLV21: six texts, each with a line feed",
         11,
         "T",
         {"a", "", "b", "", "", "c"},
         {0x01, 0x09, 0x00, 'T', 'a', 0x0A, 0x0A, 'b', 0x0A, 0x0A, 0x0A, 'c', 0x0A}},
        {"KLV23: a 300-byte title keeps its low 8 bits of length",
         12,
         long_title,
         {"u", "", "", "", "", ""},
         Bytes{0x2C, 0x01, 0x00} + "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQR" + "u"},
        {"nothing to say", 10, "", {}, {0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoggerBench logger;
        ASSERT_TRUE(logger.Ok());
        Profile profile;
        profile.report_title = Cp1252Text(c.title);
        for (size_t i = 0; i < c.user_text.size(); ++i) {
            profile.user_text[i] = Cp1252Text(c.user_text[i]);
        }
        EXPECT_EQ(WriteReportTexts(logger.Commands(), profile, c.device_type), kOk);
        EXPECT_EQ(logger.Item(4), c.expected);
        EXPECT_EQ(logger.Events(), Events{"write 4"});
    }
}

TEST(ReportTextsTest, TheLoggerStatusA0IsSuccessAndOtherStatusesEndTheStep) {
    Profile profile;
    profile.report_title = Cp1252Text("T");
    LoggerModelConfig a0;
    a0.fault_command = cmd::kWriteItem;
    a0.fault_status = 0xA0;
    LoggerBench accepting(a0);
    ASSERT_TRUE(accepting.Ok());
    EXPECT_EQ(WriteReportTexts(accepting.Commands(), profile, 10), kOk);

    LoggerModelConfig failing = a0;
    failing.fault_status = 0x05;
    LoggerBench refusing(failing);
    ASSERT_TRUE(refusing.Ok());
    EXPECT_EQ(WriteReportTexts(refusing.Commands(), profile, 10), 0x80020005u);
    EXPECT_EQ(Code(WriteReportSettings(refusing.Commands(), profile)), Code(0x80020005u));
}

Profile SettingsProfile() {
    Profile p;
    p.date_format = 7;
    p.time_format = 1;
    p.decimal_separator = 44;
    p.temp_unit = 1;
    return p;
}

TEST(ReportSettingsTest, ItemFiveByteForByte) {
    struct Case {
        const char* what;
        void (*setup)(Profile&);
        Bytes expected;
    };
    const Case cases[] = {
        {"Celsius, a two-channel temperature probe: one range",
         [](Profile& p) {
             p.scale_min = -20.5f;
             p.scale_max = 40.25f;
             p.external_sensor = true;
             p.sensor_type = 163;
             p.id = Cp1252Text("AB");
             p.show_id_in_display = true;
             p.file_name_template = Cp1252Text("{SERIAL}_{DATE}");
         },
         Bytes{7, 1, 44, 1, 0x33, 0xFF, 0x92, 0x01, 'A', 'B', 0, 0, 1, 5} + "*s_*d"},
        {"Fahrenheit with a humidity probe: converted scale and a humidity range",
         [](Profile& p) {
             p.date_format = 0x103;
             p.time_format = 0;
             p.decimal_separator = 46;
             p.temp_unit = 2;
             p.scale_min = 14.0f;
             p.scale_max = 104.0f;
             p.external_sensor = true;
             p.sensor_type = 164;
             p.scale_min_hum = 10.5f;
             p.scale_max_hum = 95.0f;
             p.id = Cp1252Text("WXYZ");
         },
         {3, 0, 46, 2, 0x9C, 0xFF, 0x90, 0x01, 0x69, 0x00, 0xB6, 0x03, 'W', 'X', 'Y', 'Z', 0, 0}},
        {"Fahrenheit 0 to 50 is not converted; humidity 0/0",
         [](Profile& p) {
             p.temp_unit = 2;
             p.scale_min = 0.0f;
             p.scale_max = 50.0f;
             p.sensor_type = 165;
             p.show_id_in_display = true;
             p.file_name_template = Cp1252Text("{OWNER}{LOCATION}{TIME}");
         },
         Bytes{7, 1, 44, 2, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00, 0x00, 0x00, 0, 0, 0, 0, 1, 6} +
             "*o*p*t"},
        {"Fahrenheit ends that truncate to 0 are not converted",
         [](Profile& p) {
             p.temp_unit = 2;
             p.scale_min = -0.9f;
             p.scale_max = 50.0f;
         },
         {7, 1, 44, 1, 0xF7, 0xFF, 0xF4, 0x01, 0, 0, 0, 0, 0, 0}},
        {"Fahrenheit 33 to 212: converted and truncated",
         [](Profile& p) {
             p.temp_unit = 2;
             p.scale_min = 33.0f;
             p.scale_max = 212.0f;
         },
         {7, 1, 44, 1, 0x05, 0x00, 0xE8, 0x03, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile profile = SettingsProfile();
        c.setup(profile);
        LoggerBench logger;
        ASSERT_TRUE(logger.Ok());
        EXPECT_EQ(Code(WriteReportSettings(logger.Commands(), profile)), 0);
        EXPECT_EQ(logger.Item(5), c.expected);
    }
}

TEST(ReportSettingsTest, FieldsThatDoNotFitAreProfileFaultsAndNothingIsWritten) {
    Profile long_id = SettingsProfile();
    long_id.id = Cp1252Text("ABCDE");
    Profile long_name = SettingsProfile();
    long_name.file_name_template =
        Cp1252Text("{DATE}" + std::string(254, 'x'));  // 256 in the logger form
    Profile longest_name = SettingsProfile();
    longest_name.file_name_template = Cp1252Text("{DATE}" + std::string(253, 'x'));  // 255
    Profile short_logger_form = SettingsProfile();
    for (int i = 0; i < 30; ++i) {
        short_logger_form.file_name_template.bytes += "{LOCATION}";  // 300 bytes, 60 as "*p"
    }

    EXPECT_EQ(CheckReportSettings(long_id), kCodeProfileIdTooLong);
    EXPECT_EQ(CheckReportSettings(long_name), kCodeReportFileNameTooLong);
    EXPECT_EQ(CheckReportSettings(longest_name), 0);
    EXPECT_EQ(CheckReportSettings(short_logger_form), 0);

    LoggerBench logger;
    ASSERT_TRUE(logger.Ok());
    EXPECT_EQ(Code(WriteReportSettings(logger.Commands(), long_id)), kCodeProfileIdTooLong);
    EXPECT_EQ(Code(WriteReportSettings(logger.Commands(), long_name)), kCodeReportFileNameTooLong);
    EXPECT_TRUE(logger.Events().empty());

    ASSERT_EQ(Code(WriteReportSettings(logger.Commands(), longest_name)), 0);
    Bytes item = logger.Item(5);
    ASSERT_EQ(item.size(), 10u + 4u + 255u);
    EXPECT_EQ(item[9 + 4], 0xFF);
    EXPECT_EQ(Bytes(item.begin() + 14, item.begin() + 16), (Bytes{'*', 'd'}));
}

struct BundleCase {
    const char* what;
    int32_t file_processing;
    std::vector<std::pair<const char*, std::string>> files;
    Bytes expected;  // empty: item 19 is not written
};

TEST(FileBundleTest, ItemNineteenByteForByte) {
    // Item 19 starts with the number of files. Each file then has its own number (0 Autorun.inf, 1
    // Settings.ini, 2 SendPDF.exe), the name length, the name, the content length in four bytes
    // with the low byte first, and the contents. The files go out in the order of these numbers,
    // whatever order they were created in, and an empty file still counts, with length 0.
    const BundleCase cases[] = {
        {"no FileTransfer section: the single byte 0",
         -1,
         {{"Autorun.inf", "A"}, {"Settings.ini", "S"}, {"SendPDF.exe", "P"}},
         {0x00}},
        {"only Settings.ini",
         1,
         {{"Settings.ini", "abc"}},
         Bytes{1, 1, 12} + "Settings.ini" + Bytes{3, 0, 0, 0} + "abc"},
        {"all three, FileProcessing 0 sends like 1",
         0,
         {{"SendPDF.exe", "xyz"}, {"Settings.ini", ""}, {"Autorun.inf", "A"}},
         Bytes{3, 0, 11} + "Autorun.inf" + Bytes{1, 0, 0, 0} + "A" + Bytes{1, 12} + "Settings.ini" +
             Bytes{0, 0, 0, 0} + Bytes{2, 11} + "SendPDF.exe" + Bytes{3, 0, 0, 0} + "xyz"},
        {"a name in other letter case is found and sent by its own name",
         1,
         {{"AUTORUN.INF", "zz"}},
         Bytes{1, 0, 11} + "Autorun.inf" + Bytes{2, 0, 0, 0} + "zz"},
        {"none present: nothing written", 1, {{"Other.ini", "o"}}, {}},
    };
    for (const BundleCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder work;
        for (const auto& [name, contents] : c.files) {
            work.Write(name, contents);
        }
        Profile profile;
        profile.file_transfer.file_processing = c.file_processing;
        LoggerBench logger;
        ASSERT_TRUE(logger.Ok());
        EXPECT_EQ(WriteFileBundle(logger.Commands(), profile, work.Path()), kOk);
        if (c.expected.empty()) {
            EXPECT_TRUE(logger.Events().empty());
            EXPECT_FALSE(logger.HasItem(19));
        } else {
            EXPECT_EQ(logger.Events(), Events{"write 19"});
            EXPECT_EQ(logger.Item(19), c.expected);
        }
    }
}

TEST(FileBundleTest, AnEmptyBundleKeepsTheEarlierItemAndAFailingFileEndsTheStep) {
    TempFolder work;
    LoggerBench logger;
    ASSERT_TRUE(logger.Ok());
    Profile none;
    ASSERT_EQ(WriteFileBundle(logger.Commands(), none, work.Path()), kOk);
    Profile with_section;
    with_section.file_transfer.file_processing = 1;
    // No file is found, so this call succeeds without writing, and the 0x00 from the first call
    // stays in the logger.
    ASSERT_EQ(WriteFileBundle(logger.Commands(), with_section, work.Path()), kOk);
    EXPECT_EQ(logger.Item(19), Bytes{0x00});
    EXPECT_EQ(logger.Events(), Events{"write 19"});

    // Reading /proc/self/mem at offset 0 fails: a file that breaks while read.
    work.Write("Autorun.inf", "A");
    // Autorun.inf can be read and Settings.ini comes after it, so the empty event list below shows
    // that nothing is sent before the files have been read.
    ASSERT_EQ(::symlink("/proc/self/mem", work.File("Settings.ini").c_str()), 0);
    logger.ClearEvents();
    EXPECT_EQ(WriteFileBundle(logger.Commands(), with_section, work.Path()), kErrFileReadFailed);
    EXPECT_TRUE(logger.Events().empty());
}

}  // namespace
}  // namespace morvane
