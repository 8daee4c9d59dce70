#pragma once
// Report layouts: "*.lyt" files. The standard layout (format 100) carries no
// name; later formats carry a 20-byte name after the header.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

// Header of a layout file (16-bit words, little-endian):
//   @0  len 2   magic 1 = 0x004C ('L' as a word)
//   @2  len 2   magic 2 = 0x0059 ('Y')
//   @4  len 2   magic 3 = 0x0054 ('T')
//   @6  len 2   FormatVersion (signed)
//   @8  len 2   reserved
//   @10 len 20  name, only when FormatVersion > 100: 8-bit characters,
//               zero-padded
//   then the layout body
inline constexpr size_t kLayoutHeaderSize = 10;
inline constexpr size_t kLayoutNameSize = 20;
inline constexpr int16_t kLayoutMagic[3] = {'L', 'Y', 'T'};
inline constexpr int16_t kStandardLayoutFormat = 100;
// The name a layout of format 100 or below is known by.
inline constexpr std::string_view kStandardLayoutFileName = "standard vorrel";

using LayoutNameBytes = std::array<uint8_t, kLayoutNameSize>;

struct LayoutFile {
    std::string path;
    int16_t magic[3] = {kLayoutMagic[0], kLayoutMagic[1], kLayoutMagic[2]};
    int16_t format_version = kStandardLayoutFormat;
    int16_t reserved = 0;
    LayoutNameBytes layout_name{};

    // LayoutName up to its first zero byte.
    std::string NameText() const;
};

// Reads the layout file at `path`. A file shorter than 10 bytes or without the
// three magic words is not a layout: std::nullopt. A named layout whose file
// ends inside the name keeps zero bytes for the part not present.
std::optional<LayoutFile> ReadLayoutFile(const std::string& path);

// Every readable layout file of `folder` (".lyt" in any letter case), sorted
// by file name. An empty folder text gives an empty list.
std::vector<LayoutFile> ListLayoutFiles(const std::string& folder);

// What a layout file is made of, for the writer.
struct LayoutFileImage {
    int16_t format_version = kStandardLayoutFormat;
    int16_t reserved = 0;
    // Written (cut or zero-padded to 20 bytes) when FormatVersion > 100.
    std::string name;
    std::vector<uint8_t> body;
};

// The bytes of a well-formed layout file.
std::vector<uint8_t> BuildLayoutFile(const LayoutFileImage& image);

}  // namespace morvane
