#pragma once
// The operator dialogs of one line: each question and notice waits for the
// turn (one question open at a time, the lowest line first) on the worker's
// own thread and names the logger's USB position, so that the operator knows
// which logger asks. It notes a cancelled password prompt: that logger is not
// asked again while it stays plugged in.
#include <stop_token>
#include <string>

#include "base/operator_dialogs.h"
#include "programming/station_rules.h"

namespace morvane {

// "USB position 3: " for slot 2.
std::string UsbPositionPrefix(int slot);

class TurnDialogs final : public IOperatorDialogs {
public:
    // `rules` none: a line alone (nobody else asks).
    TurnDialogs(IOperatorDialogs& inner, StationRules* rules, int slot, std::stop_token stop)
        : inner_(inner), rules_(rules), slot_(slot), stop_(std::move(stop)) {}

    int MessageBox(const std::string& text, MessageButtons buttons) override;
    int Prompt(PromptRequest& request) override;

    // The operator answered a masked prompt with Cancel (not a stop).
    bool PasswordCancelled() const { return password_cancelled_; }

private:
    class Turn;

    IOperatorDialogs& inner_;
    StationRules* rules_;
    bool password_cancelled_ = false;
    int slot_;
    std::stop_token stop_;
};

}  // namespace morvane
