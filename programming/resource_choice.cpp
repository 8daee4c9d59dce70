#include "programming/resource_choice.h"

#include "base/byte_io.h"

namespace morvane {
namespace {

constexpr int16_t kFormatKindLanguage = 0;
constexpr int16_t kFormatKindLayout = 1;
constexpr size_t kStoredFormatOffset = 6;

}  // namespace

void ApplyFormatList(const std::vector<uint8_t>& answer, LoggerFormats& formats) {
    ByteReader r(answer);
    int16_t count = r.I16();
    // The announced count and the bytes present both limit the loop: a count of 3 with 8 bytes
    // left reads two entries. If a kind occurs twice, the later value stays.
    for (int16_t i = 0; i < count && r.Remaining() >= 4; ++i) {
        int16_t kind = r.I16();
        uint16_t value = r.U16();
        if (kind == kFormatKindLanguage) {
            formats.language_format = value;
        } else if (kind == kFormatKindLayout) {
            formats.layout_format = value;
        }
    }
}

ChosenResources ChooseResources(const std::string& folder, const LoggerFormats& formats,
                                int32_t language, const std::string& layout) {
    ChosenResources chosen;
    std::vector<LanguagePackage> packages = ListLanguagePackages(folder);
    if (std::optional<size_t> package =
            ChooseLanguagePackage(packages, formats.language_format, language)) {
        chosen.package = packages[*package];
    }
    std::vector<LayoutFile> layouts = ListLayoutFiles(folder);
    if (std::optional<size_t> found = ChooseLayout(layouts, formats.layout_format, layout)) {
        chosen.layout = layouts[*found];
    }
    return chosen;
}

uint16_t FormatFromStoredHeader(const std::vector<uint8_t>& answer) {
    if (answer.size() < kStoredFormatOffset + 2) {
        return 0;
    }
    ByteReader r(answer);
    r.Skip(kStoredFormatOffset);
    return r.U16();
}

std::optional<size_t> ChooseLanguagePackage(const std::vector<LanguagePackage>& packages,
                                            uint16_t language_format, int32_t language) {
    std::optional<size_t> choice;
    // Without this test, a package whose own format is 0 would match a logger whose format is
    // unknown.
    if (language_format == 0) {
        return choice;
    }
    int16_t best_version = 0;
    for (size_t i = 0; i < packages.size(); ++i) {
        const LanguagePackage& p = packages[i];
        // Starting from 0 rules out negative versions, and >= lets a later equal one win: versions
        // 3, 5, 5 choose index 2.
        if (p.format_version == language_format && p.language_id == language &&
            p.package_version >= best_version) {
            choice = i;
            best_version = p.package_version;
        }
    }
    return choice;
}

std::string ProfileLayoutName(const LayoutFile& layout) {
    return layout.format_version == kStandardLayoutFormat ? kStandardLayoutName : layout.NameText();
}

std::optional<size_t> ChooseLayout(const std::vector<LayoutFile>& layouts, uint16_t layout_format,
                                   const std::string& layout) {
    if (layout_format == 0) {
        return std::nullopt;
    }
    for (size_t i = 0; i < layouts.size(); ++i) {
        const LayoutFile& f = layouts[i];
        if (f.format_version != layout_format) {
            continue;
        }
        // The comparison uses the substituted name, so a standard-format file is never matched by
        // the name it holds.
        if (ProfileLayoutName(f) == layout) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace morvane
