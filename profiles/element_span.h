#pragma once
// Where an element parsed by TinyXML lies in the raw bytes of its file, so
// that a profile can be fingerprinted exactly as it stands in config.xml.
#include <cstddef>
#include <optional>
#include <string_view>

namespace morvane {

struct ByteSpan {
    size_t offset = 0;
    size_t length = 0;
};

// The byte offset of TinyXML's 1-based row and column in the raw file. The
// document must have been parsed with a tab size of 1; TinyXML takes "\r\n",
// "\r" and "\n" each as one line break. In legacy mode every other byte counts
// one column; parsed as UTF-8 (`utf8`) a character counts one, and the
// byte-order mark and the non-characters U+FFFE and U+FFFF count none.
// Nothing when the position lies outside the file.
std::optional<size_t> OffsetOfRowColumn(std::string_view raw, int row, int column,
                                        bool utf8 = false);

// The span of the element whose start tag begins at `start` (a '<' followed
// by `name`), up to and including its end tag or the "/>" of an empty
// element. Comments, CDATA sections, processing instructions and quoted
// attribute values are skipped. Nothing when the bytes there are not such an
// element or it does not end.
std::optional<ByteSpan> ElementSpan(std::string_view raw, size_t start, std::string_view name);

}  // namespace morvane
