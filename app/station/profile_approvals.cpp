#include "app/station/profile_approvals.h"

#include "app/station/records_server.h"
#include "base/file_utils.h"
#include "base/windows1252.h"
#include "profiles/profile_changes.h"
#include "profiles/profile_document.h"
#include "records/programming_recorder.h"
#include "records/record_columns.h"
#include "records/records_location.h"
#include "records/sqlite_record_store.h"
#include "update/settings.h"

namespace morvane {

namespace {

constexpr char kNoRecordText[] =
    "no record is kept ([Records] Enabled=0), so no approval can be kept or told";

// This station's record file, or why there is none.
std::string RecordPath(const SettingsFile& settings, std::string& error) {
    error.clear();
    if (!RecordsSettingsFrom(settings).enabled) {
        error = kNoRecordText;
        return {};
    }
    std::string path = DefaultRecordsPath();
    if (path.empty()) {
        error = "neither XDG_DATA_HOME nor HOME is set; the record has no place";
    }
    return path;
}

}  // namespace

bool ApprovalRequired(const SettingsFile& settings) {
    return settings.Switch(kProfilesSection, kRequireApprovalKey);
}

bool ReadApprovals(const SettingsFile& settings, ApprovalBook& book, std::string& error) {
    book = ApprovalBook();
    const std::string path = RecordPath(settings, error);
    if (path.empty()) {
        return false;
    }
    if (!PathExists(path)) {
        return true;  // nothing recorded yet: nothing approved
    }
    std::unique_ptr<SqliteRecordStore> store =
        SqliteRecordStore::Open(path, false, error, kTrailBusyTimeoutMs);
    if (!store) {
        error = "the record cannot be read: " + error;
        return false;
    }
    return book.Read(*store, *store, error);
}

void MarkApprovals(const SettingsFile& settings, ProfileList& profiles) {
    if (!ApprovalRequired(settings)) {
        return;
    }
    ApprovalBook book;
    std::string error;
    const bool read = ReadApprovals(settings, book, error);
    for (auto& profile : profiles) {
        if (!read) {
            profile->not_approved = Utf8ToWindows1252(error);
            continue;
        }
        ProfileApproval state = book.Of(profile->element_sha256);
        profile->not_approved = state.approved ? "" : Utf8ToWindows1252(state.why_not);
    }
}

void FillReportApprovals(const SettingsFile& settings, std::vector<BatchReportProfile>& profiles) {
    const bool required = ApprovalRequired(settings);
    ApprovalBook book;
    std::string error;
    if (!ReadApprovals(settings, book, error)) {
        if (required) {
            for (auto& profile : profiles) {
                profile.approval = "not known: " + error;
            }
        }
        return;
    }
    for (auto& profile : profiles) {
        const ProfileApproval state = book.Of(book.FullFingerprint(profile.fingerprint));
        if (required || state.approved) {
            profile.approval = ApprovalText(state);
        }
    }
}

ApproveOutcome ApproveProfile(const SettingsFile& settings, const std::string& config_path,
                              const Profile& profile, OperatorSignIn& sign_in) {
    ApproveOutcome outcome;
    const std::string name = Windows1252ToUtf8(profile.name);
    std::string error;
    const std::string path = RecordPath(settings, error);
    if (path.empty()) {
        outcome.text = "'" + name + "' is not approved: " + error;
        return outcome;
    }
    // The approval is of the bytes the approver was shown: config.xml must
    // still hold them.
    std::unique_ptr<ProfileDocument> file = ProfileDocument::Load(config_path, error);
    std::optional<size_t> found = file ? file->Find(profile.name.bytes) : std::nullopt;
    if (!file) {
        outcome.text = "'" + name + "' is not approved: " + Windows1252ToUtf8(error);
        return outcome;
    }
    if (!found || profile.element_sha256.empty() ||
        ProfileFingerprint(file->ElementBytes(*found)) != profile.element_sha256) {
        outcome.text = "'" + name +
                       "' is not approved: config.xml was changed since it was read; approve it "
                       "again once it is shown as it stands now";
        return outcome;
    }
    std::unique_ptr<SqliteRecordStore> store =
        SqliteRecordStore::Open(path, true, error, kTrailBusyTimeoutMs);
    if (!store) {
        outcome.text = "'" + name + "' is not approved: the record cannot be written: " + error;
        return outcome;
    }
    store->SetWaitingForServer(RowsGoToServer(RecordsSettingsFrom(settings)));
    const std::string station = StationName(settings.Text("Station", "Name"));
    // A change by hand is recorded first, so that the approval follows the
    // change it approves and is not voided by it later.
    if (RecordOutsideChanges(*store, file->Text(), station, error) < 0) {
        outcome.text = "'" + name + "' is not approved: the trail of profile changes: " + error;
        return outcome;
    }
    std::optional<AccountIdentity> account = sign_in.AskAccount();
    if (!account) {
        outcome.cancelled = true;
        return outcome;
    }
    ApprovalBook book;
    if (!book.Read(*store, *store, error)) {
        outcome.text = "'" + name + "' is not approved: " + error;
        return outcome;
    }
    const ProfileApproval state = book.Of(profile.element_sha256);
    if (std::string refusal = ApprovalRefusal(state, account->login); !refusal.empty()) {
        outcome.text = "'" + name + "' is not approved: " + refusal + ".";
        return outcome;
    }
    RecordEvent event =
        ApprovalEvent(name, profile.element_sha256, account->login, account->full_name, station);
    if (!store->AddEvent(event, error)) {
        outcome.text =
            "'" + name + "' is not approved: the record did not take the approval: " + error;
        return outcome;
    }
    // Told again from the record, as every reader will tell it.
    ProfileApproval after = state;
    if (book.Read(*store, *store, error)) {
        after = book.Of(profile.element_sha256);
    }
    outcome.recorded = true;
    outcome.approved = after.approved;
    outcome.text = "'" + name + "' (" + profile.element_sha256.substr(0, kShownFingerprintDigits) +
                   "): the approval of " + account->full_name + " (" + account->login +
                   ") is recorded; " +
                   (after.approved ? "the profile may be programmed" : after.why_not) + ".";
    return outcome;
}

}  // namespace morvane
