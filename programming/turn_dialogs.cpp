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

// Holds the line's turn for one question; when it has been answered the
// next line's question may be shown, and this worker goes back to its
// logger once the updater (if one runs) has ended.
class TurnDialogs::Turn {
public:
    explicit Turn(TurnDialogs& owner)
        : owner_(owner),
          held_(owner.rules_ == nullptr || owner.rules_->AwaitTurn(owner.slot_, owner.stop_)) {}
    ~Turn() {
        if (owner_.rules_ != nullptr) {
            owner_.rules_->EndTurn(owner_.slot_);
            owner_.rules_->BackOnLink(owner_.slot_, owner_.stop_);
        }
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    explicit operator bool() const { return held_; }

private:
    TurnDialogs& owner_;
    bool held_;
};

int TurnDialogs::MessageBox(const std::string& text, MessageButtons buttons) {
    Turn turn(*this);
    if (!turn) {
        return buttons == MessageButtons::kOk      ? kDialogOk
               : buttons == MessageButtons::kYesNo ? kDialogNo
                                                   : kDialogCancel;
    }
    return inner_.MessageBox(UsbPositionPrefix(slot_) + text, buttons);
}

int TurnDialogs::Prompt(PromptRequest& request) {
    Turn turn(*this);
    if (!turn) {
        return kDialogCancel;
    }
    PromptRequest named = request;
    if (!named.label.empty()) {
        named.label = UsbPositionPrefix(slot_) + named.label;
    }
    int answer = inner_.Prompt(named);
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
