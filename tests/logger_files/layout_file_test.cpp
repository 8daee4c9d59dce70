/*
 * Checks the writing, reading and listing of layout files through real files in a temporary
 * folder. Header and Plus assemble the bytes by hand, and the reader's result is compared with
 * them and with the padded names from Name. The thread through the tests is the name: from format
 * 101 on it is stored in 20 bytes after the header, while for lower formats the reader supplies a
 * standard one.
 */
#include "logger_files/layout_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::TempFolder;

// The 10-byte header by hand: "L" "Y" "T" as words, format, reserved.
std::vector<uint8_t> Header(uint16_t format) {
    return {0x4C,
            0x00,
            0x59,
            0x00,
            0x54,
            0x00,
            static_cast<uint8_t>(format),
            static_cast<uint8_t>(format >> 8),
            0x00,
            0x00};
}

// Takes a string_view so that zero bytes inside the text are kept, provided the caller gives the
// length.
std::vector<uint8_t> Plus(std::vector<uint8_t> bytes, std::string_view more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

// Pads with zeros, as the name field on disk is padded. The text must fit the array; the
// 20-character case below fills the field completely.
LayoutNameBytes Name(std::string_view text) {
    LayoutNameBytes name{};
    std::copy(text.begin(), text.end(), name.begin());
    return name;
}

TEST(LayoutFileTest, WriterMakesTheHeaderItIsReadBackFrom) {
    TempFolder folder;
    LayoutFileImage image;
    image.format_version = 101;
    image.reserved = 0x0102;
    image.name = "Cold chain";
    image.body = {0xAA, 0xBB};
    std::vector<uint8_t> bytes = BuildLayoutFile(image);
    // The explicit length 20 keeps the ten padding zeros; built from the literal alone, the view
    // would end after "Cold chain".
    std::vector<uint8_t> expected =
        Plus({0x4C, 0x00, 0x59, 0x00, 0x54, 0x00, 101, 0x00, 0x02, 0x01},
             std::string_view("Cold chain\0\0\0\0\0\0\0\0\0\0", 20));
    expected.push_back(0xAA);
    expected.push_back(0xBB);
    EXPECT_EQ(bytes, expected);

    std::string path = folder.Write("cold.lyt", bytes);
    auto layout = ReadLayoutFile(path);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->path, path);
    EXPECT_EQ(layout->format_version, 101);
    EXPECT_EQ(layout->reserved, 0x0102);
    EXPECT_EQ(layout->layout_name, Name("Cold chain"));
    EXPECT_EQ(layout->NameText(), "Cold chain");

    // The standard layout carries no name on disk.
    EXPECT_EQ(BuildLayoutFile(LayoutFileImage{100, 0, "ignored", {}}), Header(100));
}

TEST(LayoutFileTest, HeaderCases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool is_layout;
        LayoutNameBytes name;
    };
    // A stored name may be cut off by the end of the file, and the rest then counts as zeros; a
    // full 20-byte name needs no closing zero, and "tail" after it is not part of it. In format 99
    // the bytes after the header are body, not a name. The ASCII case is 10 bytes long, enough for
    // a header, so its magic words alone must rule it out.
    const Case cases[] = {
        {"10 bytes, format 100", Header(100), true, Name("standard vorrel")},
        {"format 99", Plus(Header(99), "body"), true, Name("standard vorrel")},
        {"20 bytes, format 101: name cut short", Plus(Header(101), "ABCDEFGHIJ"), true,
         Name("ABCDEFGHIJ")},
        {"10 bytes, format 101: empty name", Header(101), true, Name("")},
        {"name of 20 bytes, no zero", Plus(Header(105), "12345678901234567890tail"), true,
         Name("12345678901234567890")},
        {"ASCII text LYT", Plus({'L', 'Y', 'T'}, std::string_view("\0d\0\0\0\0\0", 7)), false, {}},
        {"9 bytes", {0x4C, 0x00, 0x59, 0x00, 0x54, 0x00, 100, 0x00, 0x00}, false, {}},
        {"package magic", {0x4C, 0x00, 0x4E, 0x00, 0x47, 0x00, 100, 0x00, 0x00, 0x00}, false, {}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto layout = ReadLayoutFile(folder.Write("case.lyt", c.bytes));
        ASSERT_EQ(layout.has_value(), c.is_layout);
        if (layout) {
            EXPECT_EQ(layout->layout_name, c.name);
        }
    }
}

TEST(LayoutFileTest, ListingTakesLayoutsInNameOrderInAnyLetterCase) {
    TempFolder folder;
    // Only M.LYT and z.lyt may be listed: short.lyt is too small for a header, and x.lng has a
    // valid layout header under the wrong extension.
    folder.Write("z.lyt", Header(100));
    folder.Write("M.LYT", Plus(Header(101), "Named"));
    folder.Write("short.lyt", "LYT");
    folder.Write("x.lng", Header(100));
    auto list = ListLayoutFiles(folder.Path());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, folder.Path() + "/M.LYT");
    EXPECT_EQ(list[0].NameText(), "Named");
    EXPECT_EQ(list[1].path, folder.Path() + "/z.lyt");
    EXPECT_EQ(list[1].NameText(), "standard vorrel");

    auto with_slash = ListLayoutFiles(folder.Path() + "/");
    ASSERT_EQ(with_slash.size(), 2u);
    EXPECT_EQ(with_slash[0].path, list[0].path);
    // An empty folder path yields an empty list, not an error.
    EXPECT_TRUE(ListLayoutFiles("").empty());
}

}  // namespace
}  // namespace morvane
