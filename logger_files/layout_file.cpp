#include "logger_files/layout_file.h"

#include <algorithm>
#include <cstring>

#include "base/byte_io.h"
#include "logger_files/folder_files.h"

namespace morvane {

std::string LayoutFile::NameText() const {
    auto end = std::find(LayoutName.begin(), LayoutName.end(), uint8_t{0});
    return std::string(LayoutName.begin(), end);
}

std::optional<LayoutFile> ReadLayoutFile(const std::string& path) {
    std::vector<uint8_t> head;
    if (!ReadFileHead(path, kLayoutHeaderSize + kLayoutNameSize, head) ||
        head.size() < kLayoutHeaderSize) {
        return std::nullopt;
    }
    ByteReader r(head);
    LayoutFile layout;
    for (int i = 0; i < 3; ++i) {
        layout.Magic[i] = r.I16();
        if (layout.Magic[i] != kLayoutMagic[i]) {
            return std::nullopt;
        }
    }
    layout.FormatVersion = r.I16();
    layout.Reserved = r.I16();
    layout.Path = path;
    if (layout.FormatVersion > kStandardLayoutFormat) {
        std::copy(head.begin() + kLayoutHeaderSize, head.end(), layout.LayoutName.begin());
    } else {
        std::memcpy(layout.LayoutName.data(), kStandardLayoutFileName.data(),
                    kStandardLayoutFileName.size());
    }
    return layout;
}

std::vector<LayoutFile> ListLayoutFiles(const std::string& folder) {
    std::vector<LayoutFile> layouts;
    for (const std::string& path : ListFolderFiles(folder, ".lyt")) {
        if (auto layout = ReadLayoutFile(path)) {
            layouts.push_back(std::move(*layout));
        }
    }
    return layouts;
}

std::vector<uint8_t> BuildLayoutFile(const LayoutFileImage& image) {
    ByteWriter w(kLayoutHeaderSize + kLayoutNameSize + image.Body.size());
    for (int16_t magic : kLayoutMagic) {
        w.I16(magic);
    }
    w.I16(image.FormatVersion).I16(image.Reserved);
    if (image.FormatVersion > kStandardLayoutFormat) {
        w.Fixed(image.Name, kLayoutNameSize);
    }
    w.Bytes(image.Body);
    return w.Take();
}

}  // namespace morvane
