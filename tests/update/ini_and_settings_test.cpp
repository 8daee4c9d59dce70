// The index reader, the package version, morvane.ini and the package folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/scoped_env.h"
#include "tests/update/test_support.h"
#include "update/firmware_check.h"
#include "update/settings.h"

namespace morvane {
namespace {

using testing::TempFolder;

TEST(IndexValue, ValuesSectionsMissingKeysAndEscapes) {
    std::string long_value(300, 'v');
    std::vector<uint8_t> index = test::Bytes(
        "[KLV 20]\r\n"
        "CurrentPackage1 = KLV20FW_1.27.pkg \r\n"
        "CurrentPackage1=second.pkg\r\n"
        "Notes=line one\\nline two\\r\\nend\r\n"
        "Long=" +
        long_value +
        "\r\n"
        "; CurrentPackage2=commented\r\n"
        "Semicolon=a ; b\r\n"
        "[klv 21]\n"
        "currentpackage1=KLV21FW_1.30.pkg\n");
    struct Case {
        const char* key;
        const char* section;
        std::string expected;
    } cases[] = {
        {"CurrentPackage1", "KLV 20", "KLV20FW_1.27.pkg"},  // trimmed, first wins
        {"CurrentPackage1", "KLV 21", "KLV21FW_1.30.pkg"},  // names match without case
        {"Notes", "KLV 20", "line one\nline two\r\nend"},
        {"Long", "KLV 20", long_value},  // whole, however long
        {"CurrentPackage2", "KLV 20", ""},
        {"Semicolon", "KLV 20", "a ; b"},
        {"CurrentPackage1", "KLV 23", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IndexValue(index, c.section, c.key), c.expected) << c.key;
    }
    EXPECT_EQ(IndexValue({}, "KLV 20", "CurrentPackage1"), "");
}

TEST(IndexValue, EscapesAreReplacedOnePairAtATime) {
    EXPECT_EQ(ExpandIniEscapes("a\\nb"), "a\nb");
    EXPECT_EQ(ExpandIniEscapes("\\r\\n"), "\r\n");
    EXPECT_EQ(ExpandIniEscapes("\\\\n"), "\\\n");
    EXPECT_EQ(ExpandIniEscapes("\\t\\"), "\\t\\");
}

// The number comes from at most four characters after the first eight, read as a decimal and
// multiplied by 1000. "KLV20FW_1.27.pkg" gives "1.27" and so 1270, while "KLV20FW_1234.pkg" gives
// "1234" and so 1234000. Names that are too short or have no number at that place give 0. 2.01 and
// 8.19 have no exact binary form, so their cases would show a product cut down to 2009 or 8189.
TEST(PublishedFirmwareNumber, NineToTwelfthCharacterInThousandths) {
    struct Case {
        const char* name;
        int number;
    } cases[] = {
        {"KLV20FW_1.27.pkg", 1270},
        {"KLV20FW_2.01.pkg", 2010},
        {"KLV20FW_8.19.pkg", 8190},
        {"KLV20FW_1.2", 1200},
        {"KLV20FW_12", 12000},
        {"KLV20FW_1234.pkg", 1234000},
        {"KLV20FW_", 0},
        {"FW1.pkg", 0},
        {"KLV20FW_x1.2", 0},
        {"KLV20FW_ 1.2", 1200},
        {"KLV20FW_-1.2", -1200},
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PublishedFirmwareNumber(c.name), c.number) << c.name;
    }
}

TEST(FileNamesAndUrls, OnlyPlainNamesAndEncodedUrls) {
    // Only the whole names "." and ".." are refused for their dots, so "..pkg" passes. Both kinds
    // of slash are refused, as is a line break inside the name.
    for (const char* name : {"KLV20FW_1.27.pkg", "a b.pkg", "..pkg"}) {
        EXPECT_TRUE(IsPlainFileName(name)) << name;
    }
    for (const char* name : {"", ".", "..", "../x.pkg", "sub/x.pkg", "sub\\x.pkg", "a\nb"}) {
        EXPECT_FALSE(IsPlainFileName(name)) << name;
    }
    EXPECT_EQ(FileUrl("http://h/f/", "KLV20FW_1.27.pkg"), "http://h/f/KLV20FW_1.27.pkg");
    // Left as they are, # and ? would end the path and start a fragment or a query, and a raw %
    // would be taken for the start of an escape.
    EXPECT_EQ(FileUrl("http://h/f/", "a b#?%.pkg"), "http://h/f/a%20b%23%3F%25.pkg");
}

TEST(UpdateSettings, ReadFromTheUpdateSection) {
    TempFolder folder;
    std::string key(64, 'a');
    // An empty url means the setting was refused or not found: only http and https pass, in either
    // case, and only from the Update section. A base URL without a final slash gets one, because
    // FileUrl simply puts the name behind it. The 400-character folder comes back whole, unlike
    // the values ReadIniString cuts at 259.
    struct Case {
        std::string text;
        std::string url;
        std::string packages;
    } cases[] = {
        {"[Update]\nFirmwareBaseUrl=http://fw.example/fileadmin/user_upload/software/Firmware/\n"
         "FirmwarePackageFolder=/srv/fw\nUpdaterPublicKey=" +
             key + "\n",
         "http://fw.example/fileadmin/user_upload/software/Firmware/", "/srv/fw"},
        {"[update]\nfirmwarebaseurl=HTTPS://fw.example/Firmware\n", "HTTPS://fw.example/Firmware/",
         ""},
        {"[Update]\nFirmwareBaseUrl=ftp://fw.example/Firmware/\n", "", ""},
        {"[Update]\nFirmwareBaseUrl=file:///etc/\n", "", ""},
        {"[Other]\nFirmwareBaseUrl=http://fw.example/\n", "", ""},
        // A long comment line stays a comment: its tail is never read as a setting.
        {"[Update]\n;" + std::string(300, ' ') + "FirmwareBaseUrl=http://evil.example/\n", "", ""},
        {"[Update]\nFirmwarePackageFolder=/" + std::string(400, 'p') + "\n", "",
         "/" + std::string(400, 'p')},
        {"[Update]\r\nFirmwareBaseUrl = http://a.example/ \r\n", "http://a.example/", ""},
    };
    for (const auto& c : cases) {
        // The cases share one path, so each read has to take the file's present content and not an
        // earlier result.
        test::WriteText(folder.File("morvane.ini"), c.text);
        UpdateSettings settings = ReadUpdateSettings(folder.File("morvane.ini"));
        EXPECT_EQ(settings.firmware_base_url, c.url) << c.text;
        EXPECT_EQ(settings.firmware_package_folder, c.packages) << c.text;
    }
    EXPECT_EQ(ReadUpdateSettings(folder.File("missing.ini")).firmware_base_url, "");
    // Not a regular file: refused without reading (a link to /dev/zero would never end).
    std::filesystem::create_symlink("/dev/zero", folder.File("zero.ini"));
    EXPECT_EQ(ReadUpdateSettings(folder.File("zero.ini")).firmware_base_url, "");
}

TEST(UpdateSettings, MaxDownloadMiBWholeNumbersFromOneElseTheDefault) {
    TempFolder folder;
    // Zero, a negative number, trailing letters and an empty value all fall back to 64. A number
    // that is merely too large is held to the limit instead: 999999999999 doesn't even fit in 32
    // bits, yet it must not wrap round or turn into the default.
    struct Case {
        const char* line;
        uint32_t mib;
    } cases[] = {
        {"", 64},
        {"MaxDownloadMiB=8", 8},
        {"maxdownloadmib = 200", 200},
        {"MaxDownloadMiB=0", 64},
        {"MaxDownloadMiB=-5", 64},
        {"MaxDownloadMiB=12abc", 64},
        {"MaxDownloadMiB=", 64},
        {"MaxDownloadMiB=999999999999", kMaxDownloadMiBLimit},
    };
    for (const auto& c : cases) {
        test::WriteText(folder.File("morvane.ini"), std::string("[Update]\n") + c.line + "\n");
        EXPECT_EQ(ReadUpdateSettings(folder.File("morvane.ini")).max_download_mib, c.mib) << c.line;
    }
}

TEST(UpdateSettings, PublicKeyIsExactly64HexDigits) {
    // Two digits make one byte, so 64 digits fill indexes 0 to 31: digits 10 and 11 are "55" and
    // land in index 5. The first half has lower-case letters and the second upper-case ones, and
    // the spaces added around the text below are ignored.
    std::string hex = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";
    auto key = ParseUpdaterPublicKey(" " + hex + " ");
    ASSERT_TRUE(key);
    EXPECT_EQ((*key)[0], 0x00);
    EXPECT_EQ((*key)[5], 0x55);
    EXPECT_EQ((*key)[31], 0xFF);
    // In order: nothing, 63 digits, 65 digits, and 64 characters of which the first isn't a hex
    // digit.
    for (const std::string& bad : {std::string(), hex.substr(1), hex + "0", "g" + hex.substr(1)}) {
        EXPECT_FALSE(ParseUpdaterPublicKey(bad)) << bad;
    }
}

TEST(PackageFolder, SettingOrPerUserDefaultCreatedWhenMissing) {
    TempFolder folder;
    UpdateSettings settings;
    // Neither fw nor packages exists yet, so both levels have to be created, and the final slash
    // is dropped from the result.
    settings.firmware_package_folder = folder.File("fw/packages/");
    EXPECT_EQ(GetFirmwarePackageFolder(settings), folder.File("fw/packages"));
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("fw/packages")));

    settings.firmware_package_folder.clear();
    // The per-user default lies below XDG_DATA_HOME. Pointing that into the temporary folder keeps
    // the test out of the real user's data.
    testing::ScopedEnv data_home("XDG_DATA_HOME", folder.File("data"));
    std::string expected = folder.File("data/vorrel electronic/Firmware-Updater/FwPackages");
    EXPECT_EQ(GetFirmwarePackageFolder(settings), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));

    // A file where the folder should be: no folder, the empty text.
    test::WriteText(folder.File("blocked"), "");
    settings.firmware_package_folder = folder.File("blocked/FwPackages");
    EXPECT_EQ(GetFirmwarePackageFolder(settings), "");
}

}  // namespace
}  // namespace morvane
