/*
 * Checks the writing, reading and listing of language packages through real files in a temporary
 * folder. The expected header bytes are spelled out by hand and not taken from the writer, so a
 * mistake shared by writer and reader still shows. Header builds a valid start, Plus and Cut turn
 * it into longer or damaged variants, and the reader has to accept or refuse the result. The
 * listing test then mixes good packages with entries that must be left out.
 */
#include "logger_files/language_package.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::TempFolder;

// The 16-byte header written out by hand: magic words "L" "N" "G", then
// format, version, language, two reserved words.
std::vector<uint8_t> Header(uint16_t format, uint16_t version, uint16_t language) {
    // Words are stored low byte first: format 101 becomes 65 00, and 0xFF9C becomes 9C FF.
    return {0x4C,
            0x00,
            0x4E,
            0x00,
            0x47,
            0x00,
            static_cast<uint8_t>(format),
            static_cast<uint8_t>(format >> 8),
            static_cast<uint8_t>(version),
            static_cast<uint8_t>(version >> 8),
            static_cast<uint8_t>(language),
            static_cast<uint8_t>(language >> 8),
            0x00,
            0x00,
            0x00,
            0x00};
}

std::vector<uint8_t> Plus(std::vector<uint8_t> bytes, std::initializer_list<uint8_t> more) {
    bytes.insert(bytes.end(), more);
    return bytes;
}

// Meant for sizes below the current one; a larger size would append zero bytes.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

TEST(LanguagePackageTest, WriterMakesTheHeaderItIsReadBackFrom) {
    TempFolder folder;
    LanguagePackageImage image;
    image.format_version = 102;
    // Negative values check that the words are signed: -3 is stored as FD FF and must come back as
    // -3, not 65533.
    image.package_version = -3;
    image.language_id = 7;
    image.reserved[0] = 0x1234;
    image.reserved[1] = -1;
    // The flag goes to offset 16, directly after the header, and the body starts at 17. Format 102
    // has this byte; format 100 does not.
    image.font_flag = 1;
    image.body = {9, 8, 7};
    std::vector<uint8_t> bytes = BuildLanguagePackage(image);
    std::vector<uint8_t> expected = {0x4C, 0x00, 0x4E, 0x00, 0x47, 0x00, 102,  0x00, 0xFD, 0xFF,
                                     0x07, 0x00, 0x34, 0x12, 0xFF, 0xFF, 0x01, 9,    8,    7};
    EXPECT_EQ(bytes, expected);

    std::string path = folder.Write("German.lng", bytes);
    auto package = ReadLanguagePackage(path);
    ASSERT_TRUE(package.has_value());
    EXPECT_EQ(package->path, path);
    EXPECT_EQ(package->magic[0], 'L');
    EXPECT_EQ(package->magic[1], 'N');
    EXPECT_EQ(package->magic[2], 'G');
    EXPECT_EQ(package->format_version, 102);
    EXPECT_EQ(package->package_version, -3);
    EXPECT_EQ(package->language_id, 7);
    EXPECT_EQ(package->reserved[0], 0x1234);
    EXPECT_EQ(package->reserved[1], -1);
    EXPECT_TRUE(package->has_font_files);
}

TEST(LanguagePackageTest, HeaderCases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool is_package;
        bool has_fonts;
    };
    // The flag counts from format 101 on and only with the value 1; a missing flag byte means no
    // fonts but still a package. Format 0xFF9C is -100 when signed; read as unsigned it would be
    // 65436 and its flag would wrongly count. The ASCII text fails because its first two bytes
    // form the word 0x4E4C where 0x004C is required.
    const Case cases[] = {
        {"format 101 and flag 1", Plus(Header(101, 1, 9), {1}), true, true},
        {"16 bytes, format 101: flag byte missing", Header(101, 1, 9), true, false},
        {"format 100 with a 17th byte 1: not a flag", Plus(Header(100, 1, 9), {1}), true, false},
        {"format 101 and flag 2", Plus(Header(101, 1, 9), {2}), true, false},
        {"negative format with a byte 1", Plus(Header(0xFF9C, 1, 9), {1}), true, false},
        {"ASCII text LNG",
         {'L', 'N', 'G', 0, 101, 0, 1, 0, 9, 0, 0, 0, 0, 0, 0, 0, 1},
         false,
         false},
        {"15 bytes", Cut(Header(100, 1, 9), 15), false, false},
        {"third magic word differs",
         Plus({0x4C, 0, 0x4E, 0, 0x48, 0}, {100, 0, 1, 0, 9, 0, 0, 0, 0, 0}), false, false},
        {"empty file", {}, false, false},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one file name, so each write must replace the whole content: the 15-byte
        // case would pass as a package if older bytes remained behind it.
        auto package = ReadLanguagePackage(folder.Write("case.lng", c.bytes));
        ASSERT_EQ(package.has_value(), c.is_package);
        if (package) {
            EXPECT_EQ(package->has_font_files, c.has_fonts);
        }
    }
    EXPECT_FALSE(ReadLanguagePackage(folder.File("missing.lng")).has_value());
    EXPECT_FALSE(ReadLanguagePackage(folder.Path()).has_value());
}

TEST(LanguagePackageTest, ListingTakesPackagesInNameOrderInAnyLetterCase) {
    TempFolder folder;
    // Written out of name order on purpose of the sort. The entries after c.Lng must not be
    // listed: broken.lng has no valid header, d.lng.txt and e.txt hold good headers but end in
    // another extension, and dir.lng is a folder.
    folder.Write("b.lng", Header(100, 2, 9));
    folder.Write("A.LNG", Header(100, 1, 9));
    folder.Write("c.Lng", Header(101, 3, 7));
    folder.Write("broken.lng", "not a package at all");
    folder.Write("d.lng.txt", Header(100, 4, 9));
    folder.Write("e.txt", Header(100, 5, 9));
    std::filesystem::create_directory(folder.File("dir.lng"));

    auto names = [](const std::vector<LanguagePackage>& list) {
        std::vector<std::string> out;
        for (const auto& p : list) {
            out.push_back(std::filesystem::path(p.path).filename().string());
        }
        return out;
    };
    std::vector<std::string> expected = {"A.LNG", "b.lng", "c.Lng"};
    auto plain = ListLanguagePackages(folder.Path());
    EXPECT_EQ(names(plain), expected);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0].path, folder.Path() + "/A.LNG");
    EXPECT_EQ(plain[2].language_id, 7);

    // A trailing slash must not double up in the returned paths, so they equal those of the plain
    // listing.
    auto with_slash = ListLanguagePackages(folder.Path() + "/");
    ASSERT_EQ(with_slash.size(), 3u);
    EXPECT_EQ(with_slash[0].path, plain[0].path);
    EXPECT_EQ(names(with_slash), expected);

    // An empty folder path gives an empty list, as a folder that does not exist does.
    EXPECT_TRUE(ListLanguagePackages("").empty());
    EXPECT_TRUE(ListLanguagePackages(folder.File("no-such-folder")).empty());
}

}  // namespace
}  // namespace morvane
