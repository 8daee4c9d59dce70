#pragma once
// Operator dialogs callable from any thread: each call runs on the
// user-interface thread through the dispatcher. Once shutdown has begun a call
// returns at once with the safe answer (OK for a plain message, No, Cancel);
// a plain message then goes to standard error, so that what the operator is
// told in the last moments (a records server that could not be reached) is
// not lost with the window.
#include <iostream>

#include "base/operator_dialogs.h"
#include "base/ui_dispatcher.h"

namespace morvane {

class DispatchedDialogs : public IOperatorDialogs {
public:
    // `late` receives the plain messages that come after shutdown began.
    DispatchedDialogs(IOperatorDialogs& inner, IUiDispatcher& dispatcher,
                      std::ostream& late = std::cerr)
        : inner_(inner), dispatcher_(dispatcher), late_(late) {}

    int MessageBox(const std::string& text, MessageButtons buttons) override;
    int Prompt(PromptRequest& request) override;

    // The answer given when the dialog could not be shown.
    static int SafeAnswer(MessageButtons buttons);

private:
    IOperatorDialogs& inner_;
    IUiDispatcher& dispatcher_;
    std::ostream& late_;
};

}  // namespace morvane
