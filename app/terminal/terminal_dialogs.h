#pragma once
// Message boxes and the one-line prompt on the terminal. Without a terminal on
// standard input, questions take the preset answer (--yes/--no) or the safe
// one (No, Cancel), and the prompt keeps its text unless --programmed-by answers it.
#include <optional>
#include <string>

#include "app/common/options.h"
#include "app/terminal/terminal_io.h"
#include "base/operator_dialogs.h"

namespace morvane {

class TerminalDialogs : public IOperatorDialogs {
public:
    // programmed_by: the answer (Windows-1252) to the "Programmed by" prompt, if given.
    TerminalDialogs(TerminalIo& io, PresetAnswer answer, std::optional<std::string> programmed_by)
        : io_(io), answer_(answer), programmed_by_(std::move(programmed_by)) {}

    int MessageBox(const std::string& text, MessageButtons buttons) override;
    int Prompt(PromptRequest& request) override;

private:
    TerminalIo& io_;
    PresetAnswer answer_;
    std::optional<std::string> programmed_by_;
};

}  // namespace morvane
