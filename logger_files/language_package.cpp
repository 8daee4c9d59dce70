#include "logger_files/language_package.h"

#include "base/byte_io.h"
#include "logger_files/folder_files.h"

namespace morvane {

std::optional<LanguagePackage> ReadLanguagePackage(const std::string& path) {
    std::vector<uint8_t> head;
    if (!ReadFileHead(path, kLanguagePackageHeaderSize + 1, head) ||
        head.size() < kLanguagePackageHeaderSize) {
        return std::nullopt;
    }
    ByteReader r(head);
    LanguagePackage package;
    for (int i = 0; i < 3; ++i) {
        package.Magic[i] = r.I16();
        if (package.Magic[i] != kLanguagePackageMagic[i]) {
            return std::nullopt;
        }
    }
    package.FormatVersion = r.I16();
    package.PackageVersion = r.I16();
    package.LanguageId = r.I16();
    package.Reserved[0] = r.I16();
    package.Reserved[1] = r.I16();
    // The flag byte exists only from format 101 on; a file that ends before
    // it has no fonts.
    if (package.FormatVersion > 100 && head.size() > kLanguagePackageHeaderSize) {
        package.HasFontFiles = head[kLanguagePackageHeaderSize] == 1;
    }
    package.Path = path;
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
    ByteWriter w(kLanguagePackageHeaderSize + 1 + image.Body.size());
    for (int16_t magic : kLanguagePackageMagic) {
        w.I16(magic);
    }
    w.I16(image.FormatVersion)
        .I16(image.PackageVersion)
        .I16(image.LanguageId)
        .I16(image.Reserved[0])
        .I16(image.Reserved[1]);
    if (image.FontFlag) {
        w.U8(*image.FontFlag);
    }
    w.Bytes(image.Body);
    return w.Take();
}

}  // namespace morvane
