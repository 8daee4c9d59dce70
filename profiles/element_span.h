#pragma once
// Where an element parsed by TinyXML lies in the raw bytes of its file, so
// that a profile can be fingerprinted exactly as it stands in config.xml.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

struct ByteSpan {
    size_t offset = 0;
    size_t length = 0;
};

// Where each line of a raw file starts, found in one pass, so that the
// positions of many elements are found without reading the file from its
// start again for each.
class LineStarts {
public:
    explicit LineStarts(std::string_view raw);
    // The offset of the 1-based line `row`; nothing past the last line.
    std::optional<size_t> Line(int row) const;

private:
    friend std::optional<size_t> OffsetOfRowColumn(std::string_view, const LineStarts&, int, int,
                                                   bool);
    std::vector<size_t> starts_;
    // The last position found in a UTF-8 file, where the next search on the
    // same line goes on from (one reader at a time).
    mutable int last_row_ = 0;
    mutable int last_column_ = 0;
    mutable size_t last_at_ = 0;
};

// The byte offset of TinyXML's 1-based row and column in the raw file. The
// document must have been parsed with a tab size of 1; TinyXML takes "\r\n",
// "\r" and "\n" each as one line break. In legacy mode every other byte counts
// one column; parsed as UTF-8 (`utf8`) a character counts one, and the
// byte-order mark and the non-characters U+FFFE and U+FFFF count none.
// Nothing when the position lies outside the file.
std::optional<size_t> OffsetOfRowColumn(std::string_view raw, const LineStarts& lines, int row,
                                        int column, bool utf8 = false);
inline std::optional<size_t> OffsetOfRowColumn(std::string_view raw, int row, int column,
                                               bool utf8 = false) {
    return OffsetOfRowColumn(raw, LineStarts(raw), row, column, utf8);
}

// The span of the element whose start tag begins at `start` (a '<' followed
// by `name`), up to and including its end tag or the "/>" of an empty
// element. Comments, CDATA sections, processing instructions and quoted
// attribute values are skipped. Nothing when the bytes there are not such an
// element or it does not end.
std::optional<ByteSpan> ElementSpan(std::string_view raw, size_t start, std::string_view name);

// A profile's fingerprint: SHA-256 (hexadecimal) of its element's bytes with
// every line ending ("\r\n", "\r") made "\n", so that a file saved on
// another system keeps its profiles' fingerprints.
std::string ElementFingerprint(std::string_view element);

// The end (one past) of the tag that starts at `at` ('<'), quoted attribute
// values skipped; `empty` tells whether it ends with "/>". npos when it does
// not end.
size_t TagEnd(std::string_view raw, size_t at, bool& empty);

// The end (one past) of the markup at `at` that is no element: a comment,
// CDATA section, processing instruction or declaration; nothing when `at`
// starts an element or an end tag, npos when the markup does not end.
std::optional<size_t> SkipNonElement(std::string_view raw, size_t at);

}  // namespace morvane
