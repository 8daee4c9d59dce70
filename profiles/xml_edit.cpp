/*
 * Finds elements in raw XML bytes and describes changes as byte replacements, so everything
 * outside an edit keeps its exact formatting. The lookup functions return spans, the edit
 * functions turn a span into an offset, a length and new bytes, and only ApplyEdit alters the
 * text. Spans, names and edits refer to the text they were made from: after an edit that changes
 * the length, later offsets no longer fit and must be looked up again.
 */
#include "profiles/xml_edit.h"

namespace morvane {

namespace {

// Line breaks do not count as blanks, so the backward scans below stop at the start of the line.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The end of the element's start tag (one past its '>'); npos when it does not end.
size_t StartTagEnd(std::string_view raw, ByteSpan element, bool& empty) {
    return TagEnd(raw, element.offset, empty);
}

// The line break before `at`, with the blanks between them: the start of
// what goes with the element when it is removed; `at` when other text
// stands before it on its line.
size_t LineBreakBefore(std::string_view raw, size_t at) {
    size_t begin = at;
    while (begin > 0 && IsBlank(raw[begin - 1])) {
        --begin;
    }
    // Only blanks stand before the element at the start of the text, so there is no line break to
    // take along.
    if (begin == 0) {
        return at;
    }
    // A "\r\n" pair is taken whole. In "<a/>\r\n  <b/>" the scan goes from 8 back over the blanks
    // to 6, then over the pair to 4.
    if (raw[begin - 1] == '\n') {
        --begin;
        if (begin > 0 && raw[begin - 1] == '\r') {
            --begin;
        }
        return begin;
    }
    if (raw[begin - 1] == '\r') {
        return begin - 1;
    }
    return at;
}

}  // namespace

// Lists direct children only, in document order. Scanning stops at the first thing it cannot read,
// so malformed text gives the children found up to there. The names are views into raw.
std::vector<ChildElement> ChildElements(std::string_view raw, ByteSpan parent) {
    std::vector<ChildElement> children;
    bool empty = false;
    size_t at = StartTagEnd(raw, parent, empty);
    size_t end = parent.offset + parent.length;
    if (empty || at == std::string_view::npos) {
        return children;
    }
    while (at < end) {
        at = raw.find('<', at);
        if (at == std::string_view::npos || at >= end) {
            break;
        }
        // Has to come before the name is read, or markup that is not an element would be taken for
        // a child.
        if (std::optional<size_t> past = SkipNonElement(raw, at)) {
            at = *past;
            continue;
        }
        if (raw.substr(at).starts_with("</")) {
            break;  // the parent's end tag
        }
        size_t name_end = raw.find_first_of(" \t\r\n/>", at + 1);
        if (name_end == std::string_view::npos) {
            break;
        }
        std::string_view name = raw.substr(at + 1, name_end - at - 1);
        std::optional<ByteSpan> span = ElementSpan(raw, at, name);
        if (!span) {
            break;
        }
        children.push_back({name, *span});
        // Jumping past the whole child keeps its own descendants out of the list.
        at = span->offset + span->length;
    }
    return children;
}

std::optional<ByteSpan> FindChildElement(std::string_view raw, ByteSpan parent,
                                         std::string_view name, size_t occurrence) {
    for (const ChildElement& child : ChildElements(raw, parent)) {
        // occurrence counts from 0 and drops only when the name matches, because && tests the name
        // first: with 1, the first match lowers it to 0 and the second is returned.
        if (child.name == name && occurrence-- == 0) {
            return child.span;
        }
    }
    return std::nullopt;
}

std::optional<ByteSpan> ElementContent(std::string_view raw, ByteSpan element) {
    bool empty = false;
    size_t begin = StartTagEnd(raw, element, empty);
    if (empty || begin == std::string_view::npos) {
        return std::nullopt;
    }
    // Searching backwards from the element's last byte finds its own end tag, since the end tags
    // of nested elements come earlier. "<a></a>" gives an empty span at 3, which differs from the
    // nullopt of "<a/>".
    size_t end = raw.rfind("</", element.offset + element.length - 1);
    if (end == std::string_view::npos || end < begin) {
        return std::nullopt;
    }
    return ByteSpan{begin, end - begin};
}

// The first line break decides for the whole text, and a text without one gets "\n".
std::string LineBreakOf(std::string_view raw) {
    size_t at = raw.find_first_of("\r\n");
    if (at == std::string_view::npos || raw[at] == '\n') {
        return "\n";
    }
    return at + 1 < raw.size() && raw[at + 1] == '\n' ? "\r\n" : "\r";
}

std::string_view IndentOf(std::string_view raw, size_t element_start) {
    size_t begin = element_start;
    while (begin > 0 && IsBlank(raw[begin - 1])) {
        --begin;
    }
    // Other text before the element on its line means that the blanks are not indentation, so the
    // result is empty.
    if (begin > 0 && raw[begin - 1] != '\n' && raw[begin - 1] != '\r') {
        return {};
    }
    return raw.substr(begin, element_start - begin);
}

// The text goes in as it is, so it must already be escaped for XML. For an element with content,
// everything between the tags is replaced, child elements included, and name is not used.
ByteEdit SetElementText(std::string_view raw, ByteSpan element, std::string_view name,
                        std::string_view text) {
    if (std::optional<ByteSpan> content = ElementContent(raw, element)) {
        return {content->offset, content->length, std::string(text)};
    }
    std::string whole =
        "<" + std::string(name) + ">" + std::string(text) + "</" + std::string(name) + ">";
    return {element.offset, element.length, whole};
}

ByteEdit AppendChildElement(std::string_view raw, ByteSpan parent, std::string_view name,
                            std::string_view text) {
    const std::string line_break = LineBreakOf(raw);
    const std::string element =
        "<" + std::string(name) + ">" + std::string(text) + "</" + std::string(name) + ">";
    std::vector<ChildElement> children = ChildElements(raw, parent);
    if (!children.empty()) {
        const ByteSpan last = children.back().span;
        std::string_view indent = IndentOf(raw, last.offset);
        // Length 0 makes this a pure insertion right behind the last child, on a new line with
        // that child's indentation; what follows it stays in place.
        return {last.offset + last.length, 0, line_break + std::string(indent) + element};
    }
    // No child yet: the new one goes one step deeper than the parent, and the
    // end tag onto a line of its own.
    const std::string parent_indent(IndentOf(raw, parent.offset));
    const std::string indent = parent_indent + "  ";
    std::optional<ByteSpan> content = ElementContent(raw, parent);
    std::string tag_name;
    if (!content) {
        // "<Parent/>" becomes "<Parent>...</Parent>".
        size_t name_end = raw.find_first_of(" \t\r\n/>", parent.offset + 1);
        tag_name = std::string(raw.substr(parent.offset + 1, name_end - parent.offset - 1));
        return {parent.offset, parent.length,
                "<" + tag_name + ">" + line_break + indent + element + line_break + parent_indent +
                    "</" + tag_name + ">"};
    }
    // Whatever stood between the tags, such as a lone line break, is replaced. The closing
    // parent_indent lines the end tag up with its start tag.
    return {content->offset, content->length,
            line_break + indent + element + line_break + parent_indent};
}

ByteEdit RemoveElement(std::string_view raw, ByteSpan element) {
    // Takes the line break before the element and leaves the one after it, so no blank line
    // remains.
    size_t begin = LineBreakBefore(raw, element.offset);
    return {begin, element.offset + element.length - begin, ""};
}

// Only the first line of copy gets the indentation; further lines must bring their own.
ByteEdit InsertAfterElement(std::string_view raw, ByteSpan element, std::string_view copy) {
    std::string bytes = LineBreakOf(raw) + std::string(IndentOf(raw, element.offset));
    bytes += copy;
    return {element.offset + element.length, 0, bytes};
}

void ApplyEdit(std::string& raw, const ByteEdit& edit) {
    // The offset must lie within raw, or replace throws std::out_of_range; a length that runs past
    // the end is cut short.
    raw.replace(edit.offset, edit.length, edit.bytes);
}

}  // namespace morvane
