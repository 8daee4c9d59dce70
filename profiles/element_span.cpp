#include "profiles/element_span.h"

#include "base/digest_hex.h"

namespace morvane {

namespace {

// The end (one past) of the markup that starts at `at` with `open` and ends
// with `close`; npos when it does not end.
size_t SkipPast(std::string_view raw, size_t at, std::string_view close) {
    size_t end = raw.find(close, at);
    return end == std::string_view::npos ? end : end + close.size();
}

// The end (one past) of a tag starting at `at` ('<'), quoted values skipped;
// `empty` tells whether it ends with "/>". npos when it does not end.
size_t SkipTag(std::string_view raw, size_t at, bool& empty) {
    char quote = 0;
    for (size_t i = at + 1; i < raw.size(); ++i) {
        char c = raw[i];
        if (quote != 0) {
            quote = c == quote ? 0 : quote;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            empty = raw[i - 1] == '/';
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The bytes of the UTF-8 character at `at` and the columns TinyXML gives it.
size_t Utf8Step(std::string_view raw, size_t at, int& columns) {
    auto byte = [&](size_t i) { return i < raw.size() ? static_cast<unsigned char>(raw[i]) : 0; };
    unsigned char lead = byte(at);
    columns = 1;
    if (lead == 0xEF &&
        ((byte(at + 1) == 0xBB && byte(at + 2) == 0xBF) ||
         (byte(at + 1) == 0xBF && (byte(at + 2) == 0xBE || byte(at + 2) == 0xBF)))) {
        columns = 0;
        return 3;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

}  // namespace

LineStarts::LineStarts(std::string_view raw) {
    starts_.push_back(0);
    for (size_t end = raw.find_first_of("\r\n"); end != std::string_view::npos;
         end = raw.find_first_of("\r\n", starts_.back())) {
        starts_.push_back(
            end + (raw[end] == '\r' && end + 1 < raw.size() && raw[end + 1] == '\n' ? 2 : 1));
    }
}

std::optional<size_t> LineStarts::Line(int row) const {
    if (row < 1 || static_cast<size_t>(row) > starts_.size()) {
        return std::nullopt;
    }
    return starts_[static_cast<size_t>(row) - 1];
}

std::optional<size_t> OffsetOfRowColumn(std::string_view raw, const LineStarts& lines, int row,
                                        int column, bool utf8) {
    std::optional<size_t> line = lines.Line(row);
    if (!line || column < 1) {
        return std::nullopt;
    }
    size_t at = *line;
    if (!utf8) {
        at += static_cast<size_t>(column - 1);
    } else {
        int col = 1;
        // Elements are looked up in file order: go on from the last one when
        // it lies earlier on the same line (a file written on one line).
        if (lines.last_row_ == row && lines.last_column_ <= column) {
            col = lines.last_column_;
            at = lines.last_at_;
        }
        for (; at < raw.size();) {
            int columns = 0;
            size_t step = Utf8Step(raw, at, columns);
            if (col == column && columns > 0) {
                lines.last_row_ = row;
                lines.last_column_ = column;
                lines.last_at_ = at;
                break;
            }
            col += columns;
            at += step;
        }
    }
    if (at >= raw.size()) {
        return std::nullopt;
    }
    return at;
}

std::optional<ByteSpan> ElementSpan(std::string_view raw, size_t start, std::string_view name) {
    if (start >= raw.size() || raw[start] != '<' || raw.substr(start + 1, name.size()) != name) {
        return std::nullopt;
    }
    int depth = 0;
    size_t at = start;
    while (at != std::string_view::npos && at < raw.size()) {
        if (raw[at] != '<') {
            at = raw.find('<', at);
            continue;
        }
        std::string_view rest = raw.substr(at);
        if (std::optional<size_t> past = SkipNonElement(raw, at)) {
            at = *past;
        } else if (rest.starts_with("</")) {
            at = SkipPast(raw, at + 2, ">");
            if (--depth == 0 && at != std::string_view::npos) {
                return ByteSpan{start, at - start};
            }
        } else {
            bool empty = false;
            at = TagEnd(raw, at, empty);
            if (!empty) {
                ++depth;
            } else if (depth == 0 && at != std::string_view::npos) {
                return ByteSpan{start, at - start};
            }
        }
    }
    return std::nullopt;
}

size_t TagEnd(std::string_view raw, size_t at, bool& empty) {
    return SkipTag(raw, at, empty);
}

std::optional<size_t> SkipNonElement(std::string_view raw, size_t at) {
    std::string_view rest = raw.substr(at);
    if (rest.starts_with("<!--")) {
        return SkipPast(raw, at + 4, "-->");
    }
    if (rest.starts_with("<![CDATA[")) {
        return SkipPast(raw, at + 9, "]]>");
    }
    if (rest.starts_with("<?")) {
        return SkipPast(raw, at + 2, "?>");
    }
    if (rest.starts_with("<!")) {
        return SkipPast(raw, at + 2, ">");
    }
    return std::nullopt;
}

std::string ElementFingerprint(std::string_view element) {
    std::string one;
    one.reserve(element.size());
    for (size_t i = 0; i < element.size(); ++i) {
        if (element[i] != '\r') {
            one += element[i];
        } else if (i + 1 >= element.size() || element[i + 1] != '\n') {
            one += '\n';
        }
    }
    return Sha256Hex(one);
}

}  // namespace morvane
