#pragma once
// The operator dialogs of one slot programmed beside others: each question
// waits for the slot's turn and names the logger's USB position, so that the
// operator knows which logger asks.
#include <stop_token>
#include <string>

#include "base/operator_dialogs.h"
#include "programming/programming_gate.h"

namespace morvane {

// "USB position 3: " for slot 2.
std::string UsbPositionPrefix(int slot);

class TurnDialogs final : public IOperatorDialogs {
public:
    TurnDialogs(IOperatorDialogs& inner, ProgrammingGate& gate, int slot, std::stop_token stop)
        : inner_(inner), gate_(gate), slot_(slot), stop_(std::move(stop)) {}

    int MessageBox(const std::string& text, MessageButtons buttons) override;
    int Prompt(PromptRequest& request) override;

private:
    IOperatorDialogs& inner_;
    ProgrammingGate& gate_;
    int slot_;
    std::stop_token stop_;
};

}  // namespace morvane
