#pragma once
// "Sign ..." in the window's history: the rows of the report the history
// makes are signed with the meaning chosen beside the button, after the
// signer signed in again (report_signing.h); the outcome is told.
#include <string>
#include <vector>

#include "app/station/history_view.h"
#include "app/station/operator_sign_in.h"
#include "base/operator_dialogs.h"

namespace morvane {

// The page function that shows the signing controls: the meanings, one
// argument each; none hides them (signing needs accounts).
inline constexpr char kShowSigningCall[] = "showSigning";
// The page function that gives the meaning chosen.
inline constexpr char kSigningMeaningCall[] = "historyMeaning";

class WindowSigning {
public:
    // `station`: the name the record gives this station ([Station] Name).
    WindowSigning(IOperatorDialogs& dialogs, HistoryServices services, std::string station);

    // Signs the rows `query` selects (of `station` alone when not empty)
    // with the configured meaning `chosen` names, asking `sign_in` for the
    // signer.
    void Sign(OperatorSignIn& sign_in, const std::vector<std::string>& meanings,
              const RecordQuery& query, const std::string& station, const std::string& chosen);

private:
    IOperatorDialogs& dialogs_;
    HistoryServices services_;
    std::string station_;
};

}  // namespace morvane
