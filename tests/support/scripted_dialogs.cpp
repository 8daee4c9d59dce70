#include "tests/support/scripted_dialogs.h"

namespace morvane::testing {

int ScriptedDialogs::MessageBox(const std::string& text, MessageButtons buttons) {
    messages.push_back(text);
    message_buttons.push_back(buttons);
    if (answers.empty()) {
        return default_answer;
    }
    int answer = answers.front();
    answers.pop_front();
    return answer;
}

int ScriptedDialogs::Prompt(PromptRequest& request) {
    prompts.push_back(request);
    if (on_prompt) {
        on_prompt();
    }
    std::optional<std::string> answer = prompt_answer;
    if (!prompt_answers.empty()) {
        answer = prompt_answers.front();
        prompt_answers.pop_front();
    }
    if (!answer) {
        return kDialogCancel;
    }
    request.text = *answer;
    return kDialogOk;
}

}  // namespace morvane::testing
