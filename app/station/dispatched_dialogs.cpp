#include "app/station/dispatched_dialogs.h"

#include "base/windows1252.h"

namespace morvane {

int DispatchedDialogs::SafeAnswer(MessageButtons buttons) {
    switch (buttons) {
        case MessageButtons::kOk:
            return kDialogOk;
        case MessageButtons::kYesNo:
            return kDialogNo;
        case MessageButtons::kYesNoCancel:
            break;
    }
    return kDialogCancel;
}

int DispatchedDialogs::MessageBox(const std::string& text, MessageButtons buttons) {
    int result = SafeAnswer(buttons);
    if (!dispatcher_.RunSync([&] { result = inner_.MessageBox(text, buttons); }) &&
        buttons == MessageButtons::kOk) {
        late_ << "morvane: " << Windows1252ToUtf8(text) << std::endl;
    }
    return result;
}

int DispatchedDialogs::Prompt(PromptRequest& request) {
    int result = kDialogCancel;
    // The prompt works on a copy so that a request that was never shown keeps its text.
    PromptRequest copy = request;
    if (dispatcher_.RunSync([&] { result = inner_.Prompt(copy); }) && result == kDialogOk) {
        request.text = std::move(copy.text);
    }
    return result;
}

}  // namespace morvane
