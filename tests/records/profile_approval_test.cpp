// A profile's approval told from the trail of profile changes and the
// record's approval events: the four-eyes rule, a change that voids an
// approval, and a profile whose author nobody knows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/profile_approval.h"

namespace morvane {
namespace {

const std::string kPrint(64, 'a');
const std::string kOtherPrint(64, 'b');

ProfileChangeRow Change(const std::string& login, const std::string& time,
                        const std::string& after = kPrint) {
    ProfileChangeRow row;
    row.time_utc = time;
    row.operator_name = login.empty() ? "" : "Name of " + login;
    row.operator_login = login;
    row.action = login.empty() ? "changed outside Morvane" : "changed";
    row.profile_name = "Freezer";
    row.fingerprint_after = after;
    return row;
}

RecordEvent Approval(const std::string& login, const std::string& time,
                     const std::string& fingerprint = kPrint) {
    RecordEvent event = ApprovalEvent("Freezer", fingerprint, login, "Name of " + login, "st");
    event.time_utc = time;
    return event;
}

TEST(ProfileApproval, TheFourEyesRuleAndChangesThatVoidAnApproval) {
    const std::string t1 = "2027-01-04T08:00:00.000Z";
    const std::string t2 = "2027-01-04T09:00:00.000Z";
    const std::string t3 = "2027-01-04T10:00:00.000Z";
    const std::string t4 = "2027-01-04T11:00:00.000Z";
    struct Case {
        const char* what;
        std::vector<ProfileChangeRow> changes;
        std::vector<RecordEvent> events;
        bool approved;
        std::string by;         // the approver that counts, when approved
        std::string why_holds;  // a part of the reason, when not
    };
    const Case cases[] = {
        {"changed by ann, approved by bob",
         {Change("ann", t1)},
         {Approval("bob", t2)},
         true,
         "bob",
         ""},
        {"ann's own approval does not count",
         {Change("ann", t1)},
         {Approval("ann", t2)},
         false,
         "",
         "since ann changed it"},
        {"approved before the last change: void",
         {Change("ann", t1), Change("cid", t3)},
         {Approval("bob", t2)},
         false,
         "",
         "since cid changed it"},
        {"an approval of other bytes does not count",
         {Change("ann", t1)},
         {Approval("bob", t2, kOtherPrint)},
         false,
         "",
         "another account must approve it"},
        {"changed back to bytes approved once: a change to approve again",
         {Change("ann", t1), Change("ann", t2, kOtherPrint), Change("ann", t3)},
         {Approval("bob", t1)},
         false,
         "",
         "since ann changed it"},
        {"changed outside Morvane: one approval is not enough",
         {Change("", t1)},
         {Approval("bob", t2)},
         false,
         "",
         "changed outside Morvane"},
        {"changed outside Morvane: the same account twice is not enough",
         {Change("", t1)},
         {Approval("bob", t2), Approval("bob", t3)},
         false,
         "",
         "approved so far by Name of bob (bob)"},
        {"changed outside Morvane: two accounts approve it",
         {Change("", t1)},
         {Approval("bob", t2), Approval("ann", t4), Approval("cid", t3)},
         true,
         "cid",
         ""},
        {"unknown to the trail: two accounts too",
         {},
         {Approval("bob", t2)},
         false,
         "",
         "does not know it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProfileApproval state = TellApproval(kPrint, c.changes, c.events);
        EXPECT_EQ(state.approved, c.approved) << state.why_not;
        if (c.approved) {
            EXPECT_EQ(state.by.login, c.by);
            EXPECT_TRUE(state.why_not.empty());
            EXPECT_EQ(
                ApprovalText(state).rfind("approved by Name of " + c.by + " (" + c.by + ")", 0), 0u)
                << ApprovalText(state);
        } else {
            EXPECT_NE(state.why_not.find(c.why_holds), std::string::npos) << state.why_not;
            EXPECT_EQ(ApprovalText(state), "not approved: " + state.why_not);
        }
    }
}

TEST(ProfileApproval, WhoMayApproveNow) {
    const std::string t1 = "2027-01-04T08:00:00.000Z";
    const std::string t2 = "2027-01-04T09:00:00.000Z";
    ProfileApproval by_ann = TellApproval(kPrint, {Change("ann", t1)}, {});
    EXPECT_NE(ApprovalRefusal(by_ann, "ann").find("ann made the last change"), std::string::npos);
    EXPECT_EQ(ApprovalRefusal(by_ann, "bob"), "");
    EXPECT_NE(ApprovalRefusal(by_ann, ""), "");

    // Nobody knows who changed it: anyone may give one of the two approvals, once.
    ProfileApproval outside = TellApproval(kPrint, {Change("", t1)}, {Approval("bob", t2)});
    EXPECT_NE(ApprovalRefusal(outside, "bob").find("a second account"), std::string::npos);
    EXPECT_EQ(ApprovalRefusal(outside, "ann"), "");
}

TEST(ProfileApproval, TheEventCarriesMeaningNameAndFullFingerprint) {
    RecordEvent event = ApprovalEvent("Kühlraum", kPrint, "bob", "Bob B.", "station-1");
    EXPECT_EQ(event.kind, kEventProfileApproved);
    EXPECT_EQ(event.station, "station-1");
    EXPECT_EQ(event.login, "bob");
    EXPECT_EQ(event.full_name, "Bob B.");
    using Fields = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(event.fields,
              (Fields{{"meaning", "Approved"}, {"profile", "Kühlraum"}, {"fingerprint", kPrint}}));
}

}  // namespace
}  // namespace morvane
