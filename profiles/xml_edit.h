#pragma once
// Edits of an XML file's bytes that touch only the element concerned: every
// other byte (comments, order, line endings, indentation) stays as it was.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/element_span.h"

namespace morvane {

struct ChildElement {
    std::string_view name;
    ByteSpan span;
};

// The elements directly inside the element at `parent` (its whole span), in
// file order. Comments, CDATA, processing instructions and text are skipped.
std::vector<ChildElement> ChildElements(std::string_view raw, ByteSpan parent);

// The `occurrence`-th (0-based) child of `parent` named `name`.
std::optional<ByteSpan> FindChildElement(std::string_view raw, ByteSpan parent,
                                         std::string_view name, size_t occurrence = 0);

// The bytes between the start and the end tag; nothing for an empty element
// ("<Key/>").
std::optional<ByteSpan> ElementContent(std::string_view raw, ByteSpan element);

// The file's line break: that of its first line, "\n" when it has one line.
std::string LineBreakOf(std::string_view raw);

// The blanks from the start of the element's line up to the element; empty
// when other text stands before it on the line.
std::string_view IndentOf(std::string_view raw, size_t element_start);

// One replacement of bytes: [offset, offset + length) becomes `bytes`.
struct ByteEdit {
    size_t offset = 0;
    size_t length = 0;
    std::string bytes;
};

// The edit that makes `text` (already escaped and encoded) the content of the
// element (an empty element gets a start and an end tag).
ByteEdit SetElementText(std::string_view raw, ByteSpan element, std::string_view name,
                        std::string_view text);

// The edit that adds `<name>text</name>` as the last child of `parent`, on a
// line of its own with the indentation of the children before it.
ByteEdit AppendChildElement(std::string_view raw, ByteSpan parent, std::string_view name,
                            std::string_view text);

// The edit that removes the element with the blanks and line break before it.
ByteEdit RemoveElement(std::string_view raw, ByteSpan element);

// The edit that puts `copy` (an element's bytes) after the element, on a line
// of its own with the same indentation.
ByteEdit InsertAfterElement(std::string_view raw, ByteSpan element, std::string_view copy);

void ApplyEdit(std::string& raw, const ByteEdit& edit);

}  // namespace morvane
