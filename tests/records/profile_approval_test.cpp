// A profile's approval told from the trail of profile changes and the
// record's approval events: the four-eyes rule, a change that voids an
// approval, and a profile whose author nobody knows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "records/profile_approval.h"
#include "records/sqlite_record_store.h"
#include "tests/support/temp_folder.h"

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

// The approvals read back from a real record, as the report's profile block
// tells them from the fingerprint it shows (its first 12 digits).
TEST(ProfileApproval, ReadFromTheRecordAndToldByTheShownFingerprint) {
    testing::TempFolder dir;
    std::string error;
    auto store = SqliteRecordStore::Open(dir.File("records.sqlite"), true, error);
    ASSERT_NE(store, nullptr) << error;
    // Changed a year before the approvals, which are made now.
    std::vector<ProfileChangeRow> rows = {Change("ann", "2026-01-04T08:00:00.000Z")};
    rows[0].change_id = std::string(32, '1');
    rows[0].station = "st";
    ASSERT_TRUE(store->WriteChanges(rows, error)) << error;
    ApprovalBook book;
    ASSERT_TRUE(book.Read(*store, *store, error)) << error;
    EXPECT_NE(ApprovalLine(book, kPrint.substr(0, 12)).find("since ann changed it"),
              std::string::npos);

    RecordEvent bob = ApprovalEvent("Freezer", kPrint, "bob", "Bob B.", "st");
    ASSERT_TRUE(store->AddEvent(bob, error)) << error;
    ASSERT_TRUE(book.Read(*store, *store, error)) << error;
    EXPECT_EQ(ApprovalLine(book, kPrint.substr(0, 12)).rfind("approved by Bob B. (bob) on ", 0), 0u)
        << ApprovalLine(book, kPrint.substr(0, 12));
    EXPECT_EQ(ApprovalLine(book, kPrint), ApprovalLine(book, kPrint.substr(0, 12)));
    EXPECT_EQ(book.FullFingerprint(kOtherPrint.substr(0, 12)), kOtherPrint.substr(0, 12));

    // Two fingerprints that begin alike: neither is taken for the shown one.
    RecordEvent similar =
        ApprovalEvent("Freezer 2", std::string(63, 'a') + "c", "bob", "Bob B.", "st");
    ASSERT_TRUE(store->AddEvent(similar, error)) << error;
    ASSERT_TRUE(book.Read(*store, *store, error)) << error;
    EXPECT_EQ(book.FullFingerprint(kPrint.substr(0, 12)), kPrint.substr(0, 12));
    EXPECT_EQ(ApprovalLine(book, kPrint).rfind("approved by Bob B.", 0), 0u)
        << "the full one still is";
}

}  // namespace
}  // namespace morvane
