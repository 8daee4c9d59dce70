#include "base/html_text.h"

#include <cctype>
#include <cstdlib>

#include "base/utf8.h"

namespace morvane {

namespace {

// Decodes the entity at html[pos] ('&'); returns the characters consumed, 0 if none.
size_t DecodeEntity(const std::string& html, size_t pos, std::string& out) {
    size_t end = html.find(';', pos);
    if (end == std::string::npos || end - pos > 10) {
        return 0;
    }
    std::string name = html.substr(pos + 1, end - pos - 1);
    static const struct {
        const char* name;
        const char* text;
    } kNamed[] = {{"amp", "&"},   {"lt", "<"},   {"gt", ">"},
                  {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}};
    for (const auto& entity : kNamed) {
        if (name == entity.name) {
            out += entity.text;
            return end - pos + 1;
        }
    }
    if (name.size() > 1 && name[0] == '#') {
        bool hex = name[1] == 'x' || name[1] == 'X';
        const char* digits = name.c_str() + (hex ? 2 : 1);
        char* stop = nullptr;
        unsigned long cp = std::strtoul(digits, &stop, hex ? 16 : 10);
        if (stop != digits && *stop == '\0') {
            // A reference to no character (NUL, a surrogate, beyond Unicode) adds nothing.
            if (cp != 0 && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
                AppendUtf8(out, cp == 0xA0 ? ' ' : static_cast<uint32_t>(cp));
            }
            return end - pos + 1;
        }
    }
    return 0;
}

std::string Collapse(const std::string& text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            space = !out.empty();
        } else {
            if (space) {
                out += ' ';
            }
            out += c;
            space = false;
        }
    }
    return out;
}

struct Tag {
    std::string name;  // lower case
    bool closing = false;
    std::string attributes;
};

// Reads the tag at html[pos] ('<'); returns the position after it.
size_t ReadTag(const std::string& html, size_t pos, Tag& tag) {
    size_t i = pos + 1;
    if (i < html.size() && html[i] == '/') {
        tag.closing = true;
        ++i;
    }
    while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])))) {
        tag.name += static_cast<char>(std::tolower(static_cast<unsigned char>(html[i])));
        ++i;
    }
    char quote = 0;
    size_t start = i;
    for (; i < html.size(); ++i) {
        char c = html[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            }
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            tag.attributes = html.substr(start, i - start);
            return i + 1;
        }
    }
    tag.attributes = html.substr(start);
    return html.size();
}

// Walks html and reports text and tags.
template <typename OnText, typename OnTag>
void Walk(const std::string& html, OnText on_text, OnTag on_tag) {
    size_t pos = 0;
    std::string text;
    while (pos < html.size()) {
        char c = html[pos];
        if (c == '<') {
            on_text(text);
            text.clear();
            Tag tag;
            pos = ReadTag(html, pos, tag);
            on_tag(tag);
        } else if (c == '&') {
            size_t used = DecodeEntity(html, pos, text);
            if (used == 0) {
                text += c;
                used = 1;
            }
            pos += used;
        } else {
            text += c;
            ++pos;
        }
    }
    on_text(text);
}

}  // namespace

std::vector<TextRow> HtmlTableRows(const std::string& html) {
    std::vector<TextRow> rows;
    TextRow row;
    bool in_row = false;
    auto flush = [&] {
        if (in_row) {
            for (auto& cell : row.cells) {
                cell = Collapse(cell);
            }
            bool any = false;
            for (const auto& cell : row.cells) {
                any |= !cell.empty();
            }
            if (any) {
                rows.push_back(row);
            }
        }
        row = TextRow{};
        in_row = false;
    };
    Walk(
        html,
        [&](const std::string& text) {
            if (in_row && !row.cells.empty()) {
                row.cells.back() += text;
            }
        },
        [&](const Tag& tag) {
            if (tag.name == "tr") {
                flush();
                if (!tag.closing) {
                    in_row = true;
                    row.header = tag.attributes.find("rowHeader") != std::string::npos;
                }
            } else if ((tag.name == "td" || tag.name == "th") && !tag.closing) {
                if (!in_row) {
                    flush();
                    in_row = true;
                }
                row.cells.emplace_back();
            } else if (tag.name == "br" && in_row && !row.cells.empty()) {
                row.cells.back() += " / ";
            } else if (tag.name == "table" && tag.closing) {
                flush();
            }
        });
    flush();
    return rows;
}

std::string HtmlToPlainText(const std::string& html) {
    std::string text;
    Walk(
        html, [&](const std::string& piece) { text += piece; },
        [&](const Tag& tag) {
            if (tag.name == "br") {
                text += " / ";
            } else if (tag.name == "td" || tag.name == "div" || tag.name == "p") {
                text += ' ';
            }
        });
    return Collapse(text);
}

}  // namespace morvane
