#pragma once
// The operator, scripted: message boxes are answered from a list, the prompt
// with a preset text or Cancel, and everything asked is kept in order.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/operator_dialogs.h"

namespace morvane::testing {

class ScriptedDialogs : public IOperatorDialogs {
public:
    int MessageBox(const std::string& text, MessageButtons buttons) override;
    int Prompt(PromptRequest& request) override;

    // Message boxes take these answers in order, then `default_answer`.
    std::deque<int> answers;
    int default_answer = kDialogOk;
    // Prompts take these answers in order (none: Cancel), then `prompt_answer`.
    std::deque<std::optional<std::string>> prompt_answers;
    // The prompt is answered OK with this text; with none it is cancelled.
    std::optional<std::string> prompt_answer;
    // Runs when a prompt is shown, before it is answered.
    std::function<void()> on_prompt;

    // What was asked, in order.
    std::vector<std::string> messages;
    std::vector<MessageButtons> message_buttons;
    std::vector<PromptRequest> prompts;  // as they were shown, before the answer
};

}  // namespace morvane::testing
