#include "app/station/report_signing.h"

#include <strings.h>

#include <chrono>

#include "app/station/records_server.h"
#include "base/file_utils.h"
#include "records/programming_recorder.h"
#include "records/record_texts.h"
#include "records/records_location.h"
#include "records/sqlite_record_store.h"
#include "report/batch_report.h"
#include "update/settings.h"

namespace morvane {

namespace {

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string RowsText(int64_t rows) {
    return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

// Why rows of the report cannot be signed yet.
std::string UnsealedText(const CoveredRows& covered) {
    const ProgrammingRecord& row = covered.first_unsealed;
    return "Not signed: " + RowsText(covered.unsealed) + " of the report " +
           (covered.unsealed == 1 ? "is" : "are") +
           " not sealed yet (a run of failures still going on, the first of logger " +
           std::to_string(row.serial) + " since " + LocalTimeText(row.started_utc) +
           "). Sign when it has ended.";
}

}  // namespace

const char kSigningNeedsAccounts[] =
    "signing a report needs [Station] SignIn=account in morvane.ini: a signature is made by an "
    "account that signs in with its password, and with SignIn=name nobody's password is checked";

std::vector<std::string> SignatureMeanings(const SettingsFile& settings) {
    std::vector<std::string> meanings;
    const std::string& text = settings.Text("Signatures", "Meanings");
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        std::string meaning = Trim(text.substr(start, comma - start));
        if (!meaning.empty() && !ConfiguredMeaning(meanings, meaning)) {
            meanings.push_back(meaning);
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (meanings.empty()) {
        meanings.assign(std::begin(kDefaultSignatureMeanings), std::end(kDefaultSignatureMeanings));
    }
    return meanings;
}

std::optional<std::string> ConfiguredMeaning(const std::vector<std::string>& meanings,
                                             const std::string& typed) {
    const std::string wanted = Trim(typed);
    for (const std::string& meaning : meanings) {
        if (::strcasecmp(meaning.c_str(), wanted.c_str()) == 0) {
            return meaning;
        }
    }
    return std::nullopt;
}

std::string MeaningList(const std::vector<std::string>& meanings) {
    std::string list;
    for (const std::string& meaning : meanings) {
        list += (list.empty() ? "" : ", ") + meaning;
    }
    return list;
}

std::unique_ptr<IRecordStore> OpenStationRecordForSigning(std::string& error) {
    error.clear();
    const std::string path = DefaultRecordsPath();
    if (path.empty()) {
        error = "neither XDG_DATA_HOME nor HOME is set; there is no record to sign";
        return nullptr;
    }
    if (!PathExists(path)) {
        return nullptr;
    }
    std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(path, false, error);
    if (store) {
        store->SetWaitingForServer(RowsGoToServer(ReadRecordsSettings()));
    }
    return store;
}

ReportSigning::ReportSigning(OperatorSignIn& sign_in, SigningRecordOpener open, std::string station)
    : sign_in_(sign_in), open_(std::move(open)), station_(std::move(station)) {}

SignOutcome ReportSigning::Sign(SignatureScope scope, const std::string& meaning) {
    SignOutcome outcome;
    std::string error;
    std::unique_ptr<IRecordStore> store = open_(error);
    if (!store) {
        outcome.result = error.empty() ? SignResult::kRefused : SignResult::kFailed;
        outcome.text = error.empty() ? "Not signed: nothing has been recorded yet."
                                     : "Not signed: the record cannot be opened: " + error;
        return outcome;
    }
    auto* events = dynamic_cast<IEventLog*>(store.get());
    if (events == nullptr) {
        outcome.text = "Not signed: this record keeps no signatures.";
        return outcome;
    }
    scope.bounded = false;
    // Until the time of signing at the latest: a row started later is never
    // among the rows signed. The end is the millisecond after now (it is
    // exclusive), so that a row started in this very millisecond is one.
    auto close_period = [&scope] {
        const std::string now =
            UtcTimeText(std::chrono::system_clock::now() + std::chrono::milliseconds(1));
        if (scope.query.until_utc.empty() || scope.query.until_utc > now) {
            scope.query.until_utc = now;
        }
    };
    auto check = [&](CoveredRows& covered) {
        close_period();
        if (!FindCoveredRows(*store, scope, covered, error)) {
            outcome.result = SignResult::kFailed;
            outcome.text = "Not signed: the record cannot be read: " + error;
            return false;
        }
        if (covered.unsealed > 0) {
            outcome.result = SignResult::kRefused;
            outcome.text = UnsealedText(covered);
            return false;
        }
        if (covered.rows == 0) {
            outcome.result = SignResult::kRefused;
            outcome.text = "Not signed: the record holds no row for this report.";
            return false;
        }
        return true;
    };
    // Before the signer types a password: is there anything to sign?
    CoveredRows covered;
    if (!check(covered)) {
        return outcome;
    }
    if (announce_) {
        announce_("Signing " + RowsText(covered.rows) + " of the report as \"" + meaning +
                  "\": sign in with the signer's account.");
    }
    std::optional<AccountIdentity> signer = sign_in_.AskAccount();
    if (!signer) {
        outcome.result = SignResult::kCancelled;
        outcome.text = "Not signed: the sign-in was cancelled.";
        return outcome;
    }
    // The rows as they are now, at the time of signing.
    if (!check(covered)) {
        return outcome;
    }
    RecordEvent event = NewEvent(kEventReportSigned, station_);
    FillSignatureEvent(event, signer->login, signer->full_name, meaning, LocalTimeWithOffset(),
                       scope, covered);
    if (!events->AddEvent(event, error)) {
        outcome.result = SignResult::kFailed;
        outcome.text = "Not signed: the signature cannot be recorded: " + error;
        return outcome;
    }
    outcome.result = SignResult::kSigned;
    outcome.signature = SignatureOf(event);
    outcome.covered = covered;
    outcome.text =
        "Signed " + RowsText(covered.rows) + ". " + SignatureBlockText(outcome.signature);
    return outcome;
}

}  // namespace morvane
