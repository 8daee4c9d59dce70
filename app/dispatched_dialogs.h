#pragma once
// Operator dialogs callable from any thread: each call runs on the
// user-interface thread through the dispatcher. Once shutdown has begun a call
// returns at once with the safe answer (OK for a plain message, No, Cancel).
#include "base/operator_dialogs.h"
#include "base/ui_dispatcher.h"

namespace morvane {

class DispatchedDialogs : public IOperatorDialogs {
public:
    DispatchedDialogs(IOperatorDialogs& inner, IUiDispatcher& dispatcher)
        : inner_(inner), dispatcher_(dispatcher) {}

    int MessageBox(const std::string& text, MessageButtons buttons) override;
    int Prompt(PromptRequest& request) override;

    // The answer given when the dialog could not be shown.
    static int SafeAnswer(MessageButtons buttons);

private:
    IOperatorDialogs& inner_;
    IUiDispatcher& dispatcher_;
};

}  // namespace morvane
