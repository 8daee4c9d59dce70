#include "records/name_match.h"

#include <utility>
#include <vector>

#include "base/utf8.h"

namespace morvane {

namespace {

// The length of the UTF-8 sequence that starts with `lead`, within `left`
// bytes; 1 for a stray byte.
size_t SequenceLength(unsigned char lead, size_t left) {
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length <= left ? length : 1;
}

std::vector<std::string_view> Characters(std::string_view text) {
    std::vector<std::string_view> characters;
    for (size_t i = 0; i < text.size();) {
        size_t length = SequenceLength(static_cast<unsigned char>(text[i]), text.size() - i);
        characters.emplace_back(text.data() + i, length);
        i += length;
    }
    return characters;
}

struct FoldTable {
    std::string upper;
    std::string lower;
};

const FoldTable& Table() {
    static const FoldTable kTable = [] {
        FoldTable table;
        auto add = [&table](unsigned upper, unsigned lower) {
            AppendUtf8(table.upper, upper);
            AppendUtf8(table.lower, lower);
        };
        for (unsigned c = 'A'; c <= 'Z'; ++c) {
            add(c, c + 0x20);
        }
        // À to Þ, less the multiplication sign between them.
        for (unsigned c = 0xC0; c <= 0xDE; ++c) {
            if (c != 0xD7) {
                add(c, c + 0x20);
            }
        }
        // Windows-1252's letters outside Latin-1.
        add(0x160, 0x161);  // Š š
        add(0x152, 0x153);  // Œ œ
        add(0x17D, 0x17E);  // Ž ž
        add(0x178, 0xFF);   // Ÿ ÿ
        return table;
    }();
    return kTable;
}

}  // namespace

const std::string& FoldedUpperLetters() {
    return Table().upper;
}

const std::string& FoldedLowerLetters() {
    return Table().lower;
}

CharacterTranslation::CharacterTranslation(std::string from, std::string to)
    : from_(std::move(from)), to_(std::move(to)) {
    const std::vector<std::string_view> sources = Characters(from_);
    const std::vector<std::string_view> targets = Characters(to_);
    for (size_t place = 0; place < sources.size(); ++place) {
        replacements_.emplace(sources[place], place < targets.size()
                                                  ? std::optional<std::string_view>(targets[place])
                                                  : std::nullopt);
    }
}

std::string CharacterTranslation::Apply(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        std::string_view c =
            text.substr(i, SequenceLength(static_cast<unsigned char>(text[i]), text.size() - i));
        i += c.size();
        auto found = replacements_.find(c);
        if (found == replacements_.end()) {
            out += c;
        } else if (found->second) {
            out += *found->second;
        }
    }
    return out;
}

std::string FoldedCase(const std::string& text) {
    static const CharacterTranslation kFold(FoldedUpperLetters(), FoldedLowerLetters());
    return kFold.Apply(text);
}

std::string ContainsPattern(const std::string& part) {
    std::string pattern = "%";
    for (char c : FoldedCase(part)) {
        if (c == '%' || c == '_' || c == kLikeEscape) {
            pattern += kLikeEscape;
        }
        pattern += c;
    }
    return pattern + "%";
}

bool NameContains(const std::string& name, const std::string& part) {
    return FoldedCase(name).find(FoldedCase(part)) != std::string::npos;
}

}  // namespace morvane
