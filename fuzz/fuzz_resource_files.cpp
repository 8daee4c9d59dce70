// Language packages (*.lng) and layouts (*.lyt) as found in the working
// folder: any bytes. Both readers read the same file; a file that reads as a
// package or a layout must come out the same when written back.
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "logger_files/language_package.h"
#include "logger_files/layout_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace morvane;
    const std::string& lng = fuzz::WriteScratchFile(".lng", data, size);
    if (auto package = ReadLanguagePackage(lng)) {
        LanguagePackageImage image;
        image.FormatVersion = package->FormatVersion;
        image.PackageVersion = package->PackageVersion;
        image.LanguageId = package->LanguageId;
        image.Reserved[0] = package->Reserved[0];
        image.Reserved[1] = package->Reserved[1];
        image.Body.assign(data + kLanguagePackageHeaderSize, data + size);
        std::vector<uint8_t> again = BuildLanguagePackage(image);
        if (again.size() != size || std::memcmp(again.data(), data, size) != 0) {
            std::abort();
        }
    }
    const std::string& lyt = fuzz::WriteScratchFile(".lyt", data, size);
    if (auto layout = ReadLayoutFile(lyt)) {
        std::string name = layout->NameText();
        if (name.size() > kLayoutNameSize || name.find('\0') != std::string::npos) {
            std::abort();
        }
        if (layout->FormatVersion <= kStandardLayoutFormat) {
            LayoutFileImage image;
            image.FormatVersion = layout->FormatVersion;
            image.Reserved = layout->Reserved;
            image.Body.assign(data + kLayoutHeaderSize, data + size);
            std::vector<uint8_t> again = BuildLayoutFile(image);
            if (again.size() != size || std::memcmp(again.data(), data, size) != 0) {
                std::abort();
            }
        }
    }
    return 0;
}
