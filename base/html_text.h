#pragma once
// Turns the page's HTML fragments (the profile summary, the status texts) into
// plain text for the terminal. Input and output are UTF-8.
#include <string>
#include <vector>

namespace morvane {

struct TextRow {
    std::vector<std::string> cells;  // text of each td, white space collapsed
    bool header = false;             // the row's class is a row header
};

// The rows of every table in html, in document order; rows without text are left out.
std::vector<TextRow> HtmlTableRows(const std::string& html);
// All text of html, white space collapsed, entities decoded; "<br>" gives " / ".
std::string HtmlToPlainText(const std::string& html);

}  // namespace morvane
