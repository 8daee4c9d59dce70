#include "app/commands/sign_report_command.h"

#include <cstdlib>
#include <utility>

#include "app/commands/records_command.h"
#include "app/station/history_source.h"
#include "app/station/report_signing.h"
#include "app/station/settings_at_start.h"
#include "base/terminal_text.h"
#include "records/programming_recorder.h"
#include "records/records_location.h"

namespace morvane {

namespace {

constexpr int kDone = 0;
constexpr int kNotSigned = 1;
constexpr int kCannot = 2;

// The report's filters from the options, as --report reads them; false
// with a message in err.
bool ReadScope(const Options& options, SignatureScope& scope, std::ostream& err) {
    RecordQuery& query = scope.query;
    query.since_utc = LocalTodayStartUtc();
    if ((options.since && !ReadDateOption("--since", *options.since, DateBound::kFrom, false,
                                          query.since_utc, err)) ||
        (options.until && !ReadDateOption("--until", *options.until, DateBound::kUntil, false,
                                          query.until_utc, err))) {
        return false;
    }
    if (options.until && query.until_utc <= query.since_utc) {
        err << "morvane: --until " << TerminalSafe(EchoedValue(*options.until))
            << " is not after --since: the signature would cover nothing\n";
        return false;
    }
    return ReadRecordFilters(options, query, err);
}

}  // namespace

int RunSignReport(const Options& options, IOperatorDialogs& dialogs, IAccountCheck& accounts,
                  std::function<bool(uint32_t ms)> pause, std::ostream& out, std::ostream& err) {
    const SettingsFile settings = ReadSettingsAtStart(".", &err);
    const SignInSettings sign_in_settings = ReadSignInSettings(".");
    if (sign_in_settings.mode != SignInMode::kAccount) {
        err << "morvane: not signed: " << kSigningNeedsAccounts << "\n";
        return kCannot;
    }
    const std::vector<std::string> meanings = SignatureMeanings(settings);
    std::optional<std::string> meaning = ConfiguredMeaning(meanings, options.meaning.value_or(""));
    if (!meaning) {
        err << "morvane: --meaning '" << TerminalSafe(EchoedValue(options.meaning.value_or("")))
            << "' is not one of [Signatures] Meanings: " << TerminalSafe(MeaningList(meanings))
            << "\n";
        return kCannot;
    }
    SignatureScope scope;
    if (!ReadScope(options, scope, err)) {
        return kCannot;
    }
    OperatorSignIn sign_in(dialogs, accounts, std::move(pause),
                           NoteFailuresOnTerminal(sign_in_settings, err));
    ReportSigning signing(sign_in, OpenStationRecordForSigning, sign_in_settings.station);
    signing.SetAnnounce([&out](const std::string& text) { out << TerminalSafe(text) << "\n"; });
    SignOutcome outcome = signing.Sign(scope, *meaning);
    switch (outcome.result) {
        case SignResult::kSigned:
            out << TerminalSafe(outcome.text) << "\n";
            return kDone;
        case SignResult::kCancelled:
        case SignResult::kRefused:
            err << "morvane: " << TerminalSafe(outcome.text) << "\n";
            return kNotSigned;
        case SignResult::kFailed:
            break;
    }
    err << "morvane: " << TerminalSafe(outcome.text) << "\n";
    return kCannot;
}

}  // namespace morvane
