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
        image.format_version = package->format_version;
        image.package_version = package->package_version;
        image.language_id = package->language_id;
        image.reserved[0] = package->reserved[0];
        image.reserved[1] = package->reserved[1];
        image.body.assign(data + kLanguagePackageHeaderSize, data + size);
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
        if (layout->format_version <= kStandardLayoutFormat) {
            LayoutFileImage image;
            image.format_version = layout->format_version;
            image.reserved = layout->reserved;
            image.body.assign(data + kLayoutHeaderSize, data + size);
            std::vector<uint8_t> again = BuildLayoutFile(image);
            if (again.size() != size || std::memcmp(again.data(), data, size) != 0) {
                std::abort();
            }
        }
    }
    return 0;
}
