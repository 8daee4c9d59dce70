/*
 * Passes each question to the wrapped dialogs once the line has its turn, with the USB position
 * put before the text, and gives a declining or plain OK answer itself when a stop ends the wait.
 */
#include "programming/turn_dialogs.h"

#include <algorithm>

#include "base/string_table.h"
#include "base/text_ids.h"

namespace morvane {

std::string UsbPositionPrefix(int slot) {
    std::string text = LoadString(kStrUsbPosition);
    if (size_t at = text.find("%d"); at != std::string::npos) {
        text.replace(at, 2, std::to_string(slot + 1));
    }
    return text + ": ";
}

int TurnDialogs::MessageBox(const std::string& text, MessageButtons buttons) {
    if (!AwaitTurn()) {
        return buttons == MessageButtons::kOk      ? kDialogOk
               : buttons == MessageButtons::kYesNo ? kDialogNo
                                                   : kDialogCancel;
    }
    return inner_.MessageBox(UsbPositionPrefix(slot_) + text, buttons);
}

int TurnDialogs::Prompt(PromptRequest& request) {
    if (!AwaitTurn()) {
        return kDialogCancel;
    }
    // The prefix goes on a copy, so a caller that prompts again with the same request does not
    // collect prefixes.
    PromptRequest named = request;
    if (!named.label.empty()) {
        named.label = UsbPositionPrefix(slot_) + named.label;
    }
    int answer = inner_.Prompt(named);
    // A Cancel that comes with a stop is not counted as the operator's own.
    if (named.masked && answer == kDialogCancel && !stop_.stop_requested()) {
        password_cancelled_ = true;
    }
    if (answer == kDialogOk) {
        request.text.swap(named.text);
    }
    // The typed text may be a password: no copy stays behind.
    std::fill(named.text.begin(), named.text.end(), '\0');
    return answer;
}

}  // namespace morvane
