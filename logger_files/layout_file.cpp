/*
 * Parses the header and name of layout files and builds complete ones. Reader and writer decide by
 * the same format test whether a name field exists, so they agree on where the body starts: at 30
 * for format 101, at 10 for format 100. Listing keeps the files that parse, in the order of
 * ListFolderFiles.
 */
#include "logger_files/layout_file.h"

#include <algorithm>
#include <cstring>

#include "base/byte_io.h"
#include "logger_files/folder_files.h"

namespace morvane {

// A name that fills all 20 bytes has no zero; the search then ends at the array's end and the
// whole field is returned.
std::string LayoutFile::NameText() const {
    auto end = std::find(layout_name.begin(), layout_name.end(), uint8_t{0});
    return std::string(layout_name.begin(), end);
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
        layout.magic[i] = r.I16();
        if (layout.magic[i] != kLayoutMagic[i]) {
            return std::nullopt;
        }
    }
    layout.format_version = r.I16();
    layout.reserved = r.I16();
    layout.path = path;
    // The head is at most 30 bytes, so at most 20 are copied and the array cannot overflow.
    if (layout.format_version > kStandardLayoutFormat) {
        std::copy(head.begin() + kLayoutHeaderSize, head.end(), layout.layout_name.begin());
    } else {
        // Copies 15 characters without a terminator; the zeros the array starts with end the name.
        std::memcpy(layout.layout_name.data(), kStandardLayoutFileName.data(),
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
    ByteWriter w(kLayoutHeaderSize + kLayoutNameSize + image.body.size());
    for (int16_t magic : kLayoutMagic) {
        w.I16(magic);
    }
    w.I16(image.format_version).I16(image.reserved);
    if (image.format_version > kStandardLayoutFormat) {
        w.Fixed(image.name, kLayoutNameSize);
    }
    w.Bytes(image.body);
    return w.Take();
}

}  // namespace morvane
