#include "app/station/window_signing.h"

#include "app/station/report_signing.h"
#include "base/windows1252.h"

namespace morvane {

WindowSigning::WindowSigning(IOperatorDialogs& dialogs, HistoryServices services,
                             std::string station)
    : dialogs_(dialogs), services_(std::move(services)), station_(std::move(station)) {}

void WindowSigning::Sign(OperatorSignIn& sign_in, const std::vector<std::string>& meanings,
                         const RecordQuery& query, const std::string& station,
                         const std::string& chosen) {
    std::optional<std::string> meaning = ConfiguredMeaning(meanings, Windows1252ToUtf8(chosen));
    if (!meaning) {
        dialogs_.MessageBox(Utf8ToWindows1252("Not signed: choose the meaning of the signature (" +
                                              MeaningList(meanings) + ")."),
                            MessageButtons::kOk);
        return;
    }
    SignatureScope scope;
    scope.query = query;
    scope.station = station;
    ReportSigning signing(sign_in, services_.open_signing_record, station_);
    SignOutcome outcome = signing.Sign(scope, *meaning);
    if (outcome.result != SignResult::kCancelled) {
        dialogs_.MessageBox(Utf8ToWindows1252(outcome.text), MessageButtons::kOk);
    }
}

}  // namespace morvane
