#pragma once
// Signing a batch report's rows (records/report_signature.h), shared by the
// window's "Sign ..." and --sign-report: the signer signs in again with an
// account and its password (OperatorSignIn), even when signed in already, and
// the signature goes into this station's record as a sealed event.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/station/operator_sign_in.h"
#include "base/settings_file.h"
#include "records/report_signature.h"

namespace morvane {

// [Signatures] Meanings: the configured meanings, in their order.
std::vector<std::string> SignatureMeanings(const SettingsFile& settings);
// The configured meaning `typed` names (case aside), as configured.
std::optional<std::string> ConfiguredMeaning(const std::vector<std::string>& meanings,
                                             const std::string& typed);
// "Reviewed, Approved, Responsible".
std::string MeaningList(const std::vector<std::string>& meanings);

// Why signing is not offered with [Station] SignIn=name.
extern const char kSigningNeedsAccounts[];

enum class SignResult {
    kSigned,
    kCancelled,  // the signer cancelled the sign-in: nothing was recorded
    kRefused,    // nothing to sign, or rows not sealed yet; `text` says why
    kFailed,     // the record cannot be read or written; `text` says why
};

struct SignOutcome {
    SignResult result = SignResult::kFailed;
    std::string text;  // UTF-8: what was signed, or why not
    ReportSignature signature;
    CoveredRows covered;
};

// The station's own record, opened for writing; null with the reason in
// error (with error empty when nothing has been recorded yet).
using SigningRecordOpener = std::function<std::unique_ptr<IRecordStore>(std::string& error)>;
// This station's record file (DefaultRecordsPath).
std::unique_ptr<IRecordStore> OpenStationRecordForSigning(std::string& error);

class ReportSigning {
public:
    ReportSigning(OperatorSignIn& sign_in, SigningRecordOpener open, std::string station);

    // Signs the rows `scope` selects with `meaning` (one of the configured):
    // checks there is something to sign, asks the signer to sign in, closes
    // an open end at the time of signing and records the signature.
    SignOutcome Sign(SignatureScope scope, const std::string& meaning);
    // Told (UTF-8) what is about to be signed, before the sign-in.
    void SetAnnounce(std::function<void(const std::string& text)> announce) {
        announce_ = std::move(announce);
    }

private:
    std::function<void(const std::string&)> announce_;
    OperatorSignIn& sign_in_;
    SigningRecordOpener open_;
    std::string station_;
};

}  // namespace morvane
