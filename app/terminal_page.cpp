/*
 * Carries out the page's functions, called by name, as text on a stream. addConfiguration fills
 * the list that selectConfiguration searches and PrintList numbers, so the entries must be added
 * before one is selected. updateItem keeps the last line of each USB position and prints only
 * changes. Printed arguments are converted and escaped first, while ids keep their original bytes.
 */
#include "app/terminal_page.h"

#include <cstdlib>

#include "app/html_text.h"
#include "app/status_texts.h"
#include "app/text_encoding.h"
#include "app/version_text.h"
#include "app/visible_text.h"

namespace morvane {

namespace {

constexpr size_t kLabelWidth = 42;

void PrintSummary(std::ostream& out, const std::string& html_utf8) {
    for (const auto& row : HtmlTableRows(html_utf8)) {
        // A header or a lone cell becomes a section title; other rows become a label and its
        // values.
        if (row.header || row.cells.size() == 1) {
            std::string title;
            for (const auto& cell : row.cells) {
                title += cell;
            }
            out << "\n  " << title << "\n";
            continue;
        }
        std::string label = row.cells[0];
        std::string value;
        for (size_t i = 1; i < row.cells.size(); ++i) {
            value += (i > 1 ? " " : "") + row.cells[i];
        }
        // Counted in characters, since a byte count would shift the values after a non-ASCII
        // label: "Größe" has 7 bytes but 5 characters and gets 37 spaces. A label of 42 or more
        // still gets one.
        size_t width = Utf8Length(label);
        out << "    " << label << std::string(width < kLabelWidth ? kLabelWidth - width : 1, ' ')
            << value << "\n";
    }
    out << "\n";
}

}  // namespace

void TerminalPage::PrintList() {
    out_ << "Configurations:\n";
    for (size_t i = 0; i < entries_.size(); ++i) {
        out_ << (entries_[i].id == selected_ ? "  * " : "    ") << i + 1 << "  " << entries_[i].text
             << "\n";
    }
}

ScriptOutcome TerminalPage::Invoke(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> text;
    text.reserve(args.size());
    // Profile texts reach the terminal with their control characters escaped.
    for (const auto& arg : args) {
        // Only the summary keeps its line feeds and tabs; elsewhere a line feed in a name would
        // break the one-line output.
        text.push_back(VisibleText(arg, name == "showConfiguration"));
    }
    // A missing argument reads as empty text, so a short call stays within the list.
    auto arg = [&](size_t i) { return i < text.size() ? text[i] : std::string(); };

    if (name == "addConfiguration") {
        if (entries_.empty()) {
            out_ << "Configurations:\n";
        }
        // The id is built from the unescaped argument because selectConfiguration compares it with
        // an unescaped one.
        Entry entry{"config_" + (args.empty() ? std::string() : args[0]), arg(0) + arg(2)};
        entries_.push_back(entry);
        out_ << "    " << entries_.size() << "  " << entry.text;
        if (!arg(1).empty()) {
            out_ << "  - " << arg(1);
        }
        out_ << "\n";
    } else if (name == "selectConfiguration") {
        std::string id = args.empty() ? std::string() : args[0];
        // An empty id succeeds and leaves the earlier selection as it is.
        if (id.empty()) {
            return {};
        }
        for (const auto& entry : entries_) {
            if (entry.id == id) {
                selected_ = id;
                out_ << "\nSelected configuration: " << entry.text << "\n";
                return {};
            }
        }
        return {ScriptStatus::kCallFailed, {}};  // the page has no such entry
    } else if (name == "showConfiguration") {
        PrintSummary(out_, arg(0));
    } else if (name == "changeBackground") {
        out_ << "Background: " << arg(0) << "\n";
    } else if (name == "showAbout") {
        out_ << MakeWindowTitle() << " - prepares data loggers in one step\n";
    } else if (name == "updateItem") {
        int index = static_cast<int>(std::strtol(arg(2).c_str(), nullptr, 10));
        std::string share = arg(3);
        // In state 4 a share of 37 becomes 30, so 30 to 39 give the same line, which the
        // comparison below prints once.
        if (arg(0) == "4") {
            // A line per tenth of a transfer is enough on a terminal.
            share = std::to_string(std::strtol(share.c_str(), nullptr, 10) / 10 * 10);
        }
        std::string line = HtmlToPlainText(StatusLineHtml(arg(0), arg(1), share));
        auto it = slot_lines_.find(index);
        if (it == slot_lines_.end() || it->second != line) {
            slot_lines_[index] = line;
            out_ << "USB position " << index + 1 << ": " << line << "\n";
        }
    } else if (name == "showCount") {
        // The count over the lines: the window shows it above them; the
        // terminal's lines say the same one by one.
    } else {
        // An unknown function is told apart from a known one that failed, which returns
        // kCallFailed.
        return {ScriptStatus::kNoFunction, {}};
    }
    out_.flush();
    return {};
}

}  // namespace morvane
