#pragma once
// Approved profiles at the station ([Profiles] RequireApproval): the
// profiles of a list marked with why they may not be programmed, and the
// approval itself, shared by the window's "Approve ..." and
// --approve-profile. Approvals are kept as events in this station's own
// record file, beside the trail of profile changes they are told against.
#include <memory>
#include <string>
#include <vector>

#include "app/station/operator_sign_in.h"
#include "base/settings_file.h"
#include "profiles/profile_reader.h"
#include "records/profile_approval.h"
#include "report/batch_report.h"

namespace morvane {

inline constexpr const char* kProfilesSection = "Profiles";
inline constexpr const char* kRequireApprovalKey = "RequireApproval";
// The list's mark of a profile that may not be programmed.
inline constexpr char kNotApprovedMark[] = "not approved";
inline constexpr char kApprovalNeedsAccountsText[] =
    "approving a profile needs [Station] SignIn=account: with a typed name nobody's account is "
    "known";

bool ApprovalRequired(const SettingsFile& settings);

// The approval state of each profile the record knows, read from this
// station's record. False with the reason in error (the record is off, or
// cannot be read); a record not made yet holds no approval.
bool ReadApprovals(const SettingsFile& settings, ApprovalBook& book, std::string& error);

// With RequireApproval, marks each profile of the list that is not approved
// (Profile::not_approved says why); without it, marks none.
void MarkApprovals(const SettingsFile& settings, ProfileList& profiles);

// The approval line of each profile block of a batch report: with
// RequireApproval every block says whether its fingerprint is approved;
// without it, only a block whose fingerprint was approved says so. A record
// that cannot be read puts its reason there instead (with RequireApproval).
void FillReportApprovals(const SettingsFile& settings, std::vector<BatchReportProfile>& profiles);

struct ApproveOutcome {
    bool recorded = false;   // the approval is in the record
    bool approved = false;   // the profile may be programmed now
    bool cancelled = false;  // the sign-in was cancelled: nothing to tell
    std::string text;        // UTF-8: the approval, or why there is none
};

// Approves `profile` (as read from `config_path`) for the account that signs
// in again now; the account that made its last change is refused. The
// profile must still stand in config.xml as it was read.
ApproveOutcome ApproveProfile(const SettingsFile& settings, const std::string& config_path,
                              const Profile& profile, OperatorSignIn& sign_in);

}  // namespace morvane
