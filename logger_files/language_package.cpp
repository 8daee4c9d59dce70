/*
 * Parses the header of language packages and builds complete package files, both in the same field
 * order. Listing tries each path that ListFolderFiles returns and keeps those whose header parses,
 * in the order given. Reading stops after the header and the possible flag byte, so the body is
 * neither loaded nor checked.
 */
#include "logger_files/language_package.h"

#include "base/byte_io.h"
#include "logger_files/folder_files.h"

namespace morvane {

std::optional<LanguagePackage> ReadLanguagePackage(const std::string& path) {
    std::vector<uint8_t> head;
    // Asks for 17 bytes but accepts 16: the extra one is the font flag, which a file may lack.
    if (!ReadFileHead(path, kLanguagePackageHeaderSize + 1, head) ||
        head.size() < kLanguagePackageHeaderSize) {
        return std::nullopt;
    }
    ByteReader r(head);
    LanguagePackage package;
    for (int i = 0; i < 3; ++i) {
        package.magic[i] = r.I16();
        if (package.magic[i] != kLanguagePackageMagic[i]) {
            return std::nullopt;
        }
    }
    package.format_version = r.I16();
    package.package_version = r.I16();
    package.language_id = r.I16();
    package.reserved[0] = r.I16();
    package.reserved[1] = r.I16();
    // The flag byte exists only from format 101 on; a file that ends before
    // it has no fonts.
    if (package.format_version > 100 && head.size() > kLanguagePackageHeaderSize) {
        package.has_font_files = head[kLanguagePackageHeaderSize] == 1;
    }
    package.path = path;
    return package;
}

std::vector<LanguagePackage> ListLanguagePackages(const std::string& folder) {
    std::vector<LanguagePackage> packages;
    for (const std::string& path : ListFolderFiles(folder, ".lng")) {
        if (auto package = ReadLanguagePackage(path)) {
            packages.push_back(std::move(*package));
        }
    }
    return packages;
}

std::vector<uint8_t> BuildLanguagePackage(const LanguagePackageImage& image) {
    ByteWriter w(kLanguagePackageHeaderSize + 1 + image.body.size());
    for (int16_t magic : kLanguagePackageMagic) {
        w.I16(magic);
    }
    w.I16(image.format_version)
        .I16(image.package_version)
        .I16(image.language_id)
        .I16(image.reserved[0])
        .I16(image.reserved[1]);
    // Tests presence, not value: a flag of 0 still writes byte 16 and the body starts at 17, while
    // an unset flag lets the body start at 16.
    if (image.font_flag) {
        w.U8(*image.font_flag);
    }
    w.Bytes(image.body);
    return w.Take();
}

}  // namespace morvane
