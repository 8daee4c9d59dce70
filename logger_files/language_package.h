#pragma once
// Report language packages: "*.lng" files whose header names the package
// format, its version and its language. The whole file is what a logger gets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// Header of a language package file (16-bit words, little-endian):
//   @0  len 2  magic 1 = 0x004C ('L' as a word)
//   @2  len 2  magic 2 = 0x004E ('N')
//   @4  len 2  magic 3 = 0x0047 ('G')
//   @6  len 2  FormatVersion (signed)
//   @8  len 2  PackageVersion (signed)
//   @10 len 2  LanguageId (Windows primary language id)
//   @12 len 2  reserved
//   @14 len 2  reserved
//   @16 len 1  font flag, only when FormatVersion > 100: 1 = has .fnt/.crt
//   then the package body
inline constexpr size_t kLanguagePackageHeaderSize = 16;
inline constexpr int16_t kLanguagePackageMagic[3] = {'L', 'N', 'G'};

struct LanguagePackage {
    std::string path;
    int16_t magic[3] = {kLanguagePackageMagic[0], kLanguagePackageMagic[1],
                        kLanguagePackageMagic[2]};
    int16_t format_version = 0;
    int16_t package_version = 0;
    int16_t language_id = 0;
    int16_t reserved[2] = {0, 0};
    // True only when FormatVersion > 100 and the flag byte is present and 1.
    bool has_font_files = false;
};

// Reads the header of the package at `path`. A file shorter than 16 bytes or
// without the three magic words is not a package: std::nullopt.
std::optional<LanguagePackage> ReadLanguagePackage(const std::string& path);

// Every readable package of `folder` (".lng" in any letter case), sorted by
// file name. Files that are not packages are skipped silently. An empty
// folder text gives an empty list.
std::vector<LanguagePackage> ListLanguagePackages(const std::string& folder);

// What a package file is made of, for the writer.
struct LanguagePackageImage {
    int16_t format_version = 100;
    int16_t package_version = 1;
    int16_t language_id = 9;
    int16_t reserved[2] = {0, 0};
    // Written as byte 16 when set, whatever the format (a format-100 file
    // with a 17th byte is how a test shows that byte is not a flag there).
    std::optional<uint8_t> font_flag;
    std::vector<uint8_t> body;
};

// The bytes of a well-formed package file.
std::vector<uint8_t> BuildLanguagePackage(const LanguagePackageImage& image);

}  // namespace morvane
