#pragma once
// Whether a profile is approved: an approval is an event of the record
// (kEventProfileApproved) naming the profile's full fingerprint, made by an
// account that signed in again for it. It holds for those exact bytes only,
// so any change of the profile (a new fingerprint) voids it.
//
// The four-eyes rule: an approval counts only when it was made after the
// newest change that gave the profile its current fingerprint, by an
// account other than the one that made that change. When the trail knows no
// account for it (the profile was changed outside Morvane, found new in
// config.xml, or the trail does not know it at all) nobody can be excluded,
// so two different accounts must approve it: the one who edited the file by
// hand can at most be one of them.
#include <map>
#include <string>
#include <vector>

#include "records/profile_trail.h"
#include "records/record_event.h"

namespace morvane {

// The fields of an approval event, in the order they are sealed in.
inline constexpr char kApprovalMeaningField[] = "meaning";
inline constexpr char kApprovalProfileField[] = "profile";
inline constexpr char kApprovalFingerprintField[] = "fingerprint";
inline constexpr char kApprovalMeaning[] = "Approved";

// Approvals a profile changed by an account nobody knows needs.
inline constexpr size_t kApprovalsWithoutKnownChanger = 2;

struct ApprovalSignature {
    std::string login;
    std::string full_name;
    std::string time_utc;
};

struct ProfileApproval {
    bool approved = false;
    // The approval that made it approved (the last one needed), when approved.
    ApprovalSignature by;
    // The newest change that gave the profile this fingerprint: its account
    // (empty: not known) and time (empty: the trail does not know the
    // fingerprint at all).
    std::string changed_by_login;
    std::string changed_utc;
    // The approvals that count so far, oldest first.
    std::vector<ApprovalSignature> approvals;
    // Why it is not approved, for people; empty when it is.
    std::string why_not;
};

// The profile-change rows (any order) and approval events (any order) that
// bear on it decide; rows and events of other fingerprints are passed over.
ProfileApproval TellApproval(const std::string& fingerprint,
                             const std::vector<ProfileChangeRow>& changes,
                             const std::vector<RecordEvent>& events);

// Empty when `login` may approve the profile now, else why not ("ann made
// the last change; another account must approve it").
std::string ApprovalRefusal(const ProfileApproval& state, const std::string& login);

// The approval event of `login` (with its full name) for the profile `name`
// (UTF-8) with the full fingerprint, at `station`.
RecordEvent ApprovalEvent(const std::string& name, const std::string& fingerprint,
                          const std::string& login, const std::string& full_name,
                          const std::string& station);

// "approved by Ann Example (ann) on 2027-01-04 06:10:20 +01:00" or "not
// approved: WHY"; the report's profile block and --check-config show it.
std::string ApprovalText(const ProfileApproval& state);

// The batch report's profile block: ApprovalText of the profile whose
// fingerprint is or begins with `fingerprint`.
std::string ApprovalLine(const class ApprovalBook& book, const std::string& fingerprint);

// Every change row and approval event of a record, read once, so that many
// profiles are told without a query each.
class ApprovalBook {
public:
    // False with the reason in error.
    bool Read(IProfileTrail& trail, IEventLog& events, std::string& error);
    ProfileApproval Of(const std::string& fingerprint) const;
    // The same for a fingerprint as people are shown it (its first digits,
    // as the batch report's profile block has it): the full fingerprint of
    // the change or approval it begins; itself when none or several do.
    std::string FullFingerprint(const std::string& shown) const;

private:
    std::map<std::string, std::vector<ProfileChangeRow>> changes_;  // by fingerprint_after
    std::map<std::string, std::vector<RecordEvent>> events_;        // by fingerprint
};

}  // namespace morvane
