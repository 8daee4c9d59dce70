#include "app/terminal/terminal_dialogs.h"

#include <cctype>

#include "app/common/visible_text.h"
#include "app/station/dispatched_dialogs.h"
#include "base/utf8.h"
#include "base/windows1252.h"

namespace morvane {

namespace {

constexpr char kDefaultLabel[] = "Programmed by:";

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

const char* AnswerName(int answer) {
    switch (answer) {
        case kDialogYes:
            return "Yes";
        case kDialogNo:
            return "No";
        case kDialogCancel:
            return "Cancel";
        default:
            return "OK";
    }
}

}  // namespace

int TerminalDialogs::MessageBox(const std::string& text, MessageButtons buttons) {
    std::ostream& out = io_.Out();
    out << VisibleText(text, true);
    if (buttons == MessageButtons::kOk) {
        out << "\n";
        out.flush();
        return kDialogOk;
    }
    bool cancel = buttons == MessageButtons::kYesNoCancel;
    if (!io_.Interactive()) {
        int answer = DispatchedDialogs::SafeAnswer(buttons);
        if (answer_ == PresetAnswer::kYes) {
            answer = kDialogYes;
        } else if (answer_ == PresetAnswer::kNo) {
            answer = kDialogNo;
        }
        out << " " << AnswerName(answer) << "\n";
        out.flush();
        return answer;
    }
    for (;;) {
        out << (cancel ? " [y]es/[n]o/[c]ancel: " : " [y]es/[n]o: ");
        std::string line;
        if (io_.ReadLine(line) != TerminalIo::ReadResult::kLine) {
            out << "\n";
            return DispatchedDialogs::SafeAnswer(buttons);
        }
        line = Lower(line);
        if (line == "y" || line == "yes") {
            return kDialogYes;
        }
        if (line == "n" || line == "no") {
            return kDialogNo;
        }
        if (cancel && (line == "c" || line == "cancel")) {
            return kDialogCancel;
        }
    }
}

int TerminalDialogs::Prompt(PromptRequest& request) {
    std::ostream& out = io_.Out();
    std::string label = VisibleText(request.label.empty() ? kDefaultLabel : request.label, true);
    bool operator_name = request.label.empty() && !request.masked;
    if (operator_name && programmed_by_) {
        request.text = *programmed_by_;
        out << label << " " << VisibleText(request.text) << "\n";
        out.flush();
        return kDialogOk;
    }
    if (!io_.Interactive()) {
        out << label << " " << (request.masked ? "" : VisibleText(request.text)) << "\n";
        out.flush();
        return kDialogCancel;
    }
    for (;;) {
        out << label;
        if (!request.masked && !request.text.empty()) {
            out << " [" << VisibleText(request.text) << "]";
        }
        out << " ";
        std::string line;
        if (io_.ReadLine(line, request.masked) != TerminalIo::ReadResult::kLine) {
            out << "\n";
            return kDialogCancel;
        }
        if (line.empty() && !request.masked) {
            return kDialogOk;  // Enter keeps the preset text
        }
        if (Utf8Length(line) > request.max_length) {
            out << "At most " << request.max_length << " characters, please.\n";
            continue;
        }
        // The logger keeps names and passwords in Windows-1252: a character it
        // cannot hold would silently become '?' (a password then never matches).
        bool complete = false;
        std::string converted = Utf8ToWindows1252(line, &complete);
        if (!complete) {
            out << "Only characters of Windows-1252 (Western European), please.\n";
            continue;
        }
        request.text = std::move(converted);
        return kDialogOk;
    }
}

}  // namespace morvane
