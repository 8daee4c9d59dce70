/*
 * Records each question first, then answers it from the scripted fields, so a cancelled prompt is
 * kept too.
 */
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
    // The callback may still change prompt_answer, which is read only afterwards.
    if (on_prompt) {
        on_prompt();
    }
    if (!prompt_answer) {
        return kDialogCancel;
    }
    request.text = *prompt_answer;
    return kDialogOk;
}

}  // namespace morvane::testing
