/*
 * Both escapers run the same single pass over the bytes and differ just in whether quotes are
 * replaced. The output is not scanned again, so added ampersands stay as they are.
 */
#include "profiles/html_escape.h"

namespace morvane {

namespace {

std::string EscapeMarkup(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            // Text that already holds a reference is escaped again, so callers must escape exactly
            // once.
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += quotes ? "&quot;" : "\"";
                break;
            case '\'':
                out += quotes ? "&#39;" : "'";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string HtmlEscape(const std::string& text) {
    return EscapeMarkup(text, true);
}

std::string EscapeXmlText(std::string_view text) {
    return EscapeMarkup(text, false);
}

}  // namespace morvane
