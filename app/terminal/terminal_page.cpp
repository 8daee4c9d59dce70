#include "app/terminal/terminal_page.h"

#include <cstdint>
#include <cstdlib>

#include "app/common/version_text.h"
#include "app/common/visible_text.h"
#include "app/station/line_tally.h"
#include "app/station/status_texts.h"
#include "base/html_text.h"
#include "base/utf8.h"
#include "base/windows1252.h"
#include "programming/watch_loop.h"
#include "records/record_texts.h"

namespace morvane {

namespace {

constexpr size_t kLabelWidth = 42;

void PrintSummary(std::ostream& out, const std::string& html_utf8) {
    for (const auto& row : HtmlTableRows(html_utf8)) {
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
        size_t width = Utf8Length(label);
        out << "    " << label << std::string(width < kLabelWidth ? kLabelWidth - width : 1, ' ')
            << value << "\n";
    }
    out << "\n";
}

// A status line as the window shows it, with what the window shows beside
// it: the meaning of an error code, the model of another model's logger.
std::string StatusLine(int32_t state, const std::string& serial, int index,
                       const std::string& detail) {
    std::string shown = detail;
    if (state == kSlotProgramming) {
        // A line per tenth of a transfer is enough on a terminal.
        shown = std::to_string(std::strtol(detail.c_str(), nullptr, 10) / 10 * 10);
    }
    std::string line = "USB position " + std::to_string(index + 1) + ": " +
                       HtmlToPlainText(StatusLineHtml(std::to_string(state), serial, shown));
    char* end = nullptr;
    unsigned long number = std::strtoul(detail.c_str(), &end, state == kSlotError ? 16 : 10);
    bool is_number = !detail.empty() && end != nullptr && *end == '\0';
    if (state == kSlotError && is_number && number <= UINT32_MAX) {
        // The status line shows a code the string table has no text for in
        // hexadecimal: its meaning follows in words.
        line += ": " + ResultMeaning(static_cast<int32_t>(static_cast<uint32_t>(number)));
    } else if (state == kSlotWrongType && is_number && number > 0 && number <= UINT16_MAX) {
        line += " (the logger is a " + ModelText(static_cast<uint16_t>(number)) + ")";
    }
    return line;
}

}  // namespace

void TerminalPage::ShowStatus(int32_t state, const std::string& serial, int index,
                              const std::string& detail, const std::string& below) {
    std::string line = StatusLine(state, serial, index, detail);
    if (state == kSlotProgrammed && !below.empty()) {
        // With which profile and when, after the status (the window shows it below).
        line += " " + below;  // made visible with the other arguments
    }
    slot_states_[index] = state;
    SlotLog& log = slot_logs_[index];
    if (block_ != nullptr) {
        // In place: every change shows, a retry's progress too.
        if (line != log.printed) {
            log.printed = line;
            block_->SetLine(index, line);
            block_->SetCount(CountLine());
            block_->Draw();
        }
        return;
    }
    // The log: a line when a position's text changes. A logger that fails
    // again and again (a wrong password, a logger that stops answering) is
    // retried each round; its retries show nothing until the outcome differs.
    if (state == kSlotProgramming && log.failed) {
        return;
    }
    if (state != kSlotProgramming) {
        log.failed = state == kSlotError;
    }
    if (line == log.printed) {
        return;
    }
    log.printed = line;
    out_ << line << "\n";
    out_.flush();
}

void TerminalPage::PrintList() {
    out_ << "Configurations:\n";
    for (size_t i = 0; i < entries_.size(); ++i) {
        out_ << (entries_[i].id == selected_ ? "  * " : "    ") << i + 1 << "  " << entries_[i].text
             << "\n";
    }
}

std::string TerminalPage::CountLine() const {
    std::vector<int32_t> states;
    states.reserve(slot_states_.size());
    for (const auto& [index, state] : slot_states_) {
        (void)index;
        states.push_back(state);
    }
    return Windows1252ToUtf8(TallyText(TallyLines(states)));
}

ScriptOutcome TerminalPage::Invoke(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> text;
    text.reserve(args.size());
    // Profile texts reach the terminal with their control characters escaped.
    for (const auto& arg : args) {
        text.push_back(VisibleText(arg, name == "showConfiguration"));
    }
    auto arg = [&](size_t i) { return i < text.size() ? text[i] : std::string(); };

    if (name == "addConfiguration") {
        if (entries_.empty()) {
            out_ << "Configurations:\n";
        }
        // A mark ("not approved") follows the model tag, as in the window.
        Entry entry{"config_" + (args.empty() ? std::string() : args[0]),
                    arg(0) + arg(2) + (arg(3).empty() ? "" : " - " + arg(3))};
        entries_.push_back(entry);
        out_ << "    " << entries_.size() << "  " << entry.text;
        if (!arg(1).empty()) {
            out_ << "  - " << arg(1);
        }
        out_ << "\n";
    } else if (name == "selectConfiguration") {
        std::string id = args.empty() ? std::string() : args[0];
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
    } else if (name == "changeBackground" || name == "showProfileApprove") {
        // A picture, and a button the terminal has not (--approve-profile is its way).
        return {};
    } else if (name == "showAbout") {
        out_ << MakeWindowTitle() << " - prepares data loggers in one step\n";
    } else if (name == "updateItem") {
        ShowStatus(static_cast<int32_t>(std::strtol(arg(0).c_str(), nullptr, 10)), arg(1),
                   static_cast<int>(std::strtol(arg(2).c_str(), nullptr, 10)), arg(3), arg(4));
        return {};
    } else if (name == "showCount") {
        // The window's count above its lines; the terminal keeps its own count
        // under its block of lines.
    } else {
        return {ScriptStatus::kNoFunction, {}};
    }
    out_.flush();
    return {};
}

}  // namespace morvane
