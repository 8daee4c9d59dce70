// The rows a signature covers, in a real SQLite record: fixed at signing (an
// open end closed, each station bounded by its last sealed row) so that rows
// written later never join them and the same set is found again from the
// event alone; a run of failures still going on is refused before anyone
// types a password, and signed once it is sealed.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/station/report_signing.h"
#include "records/programming_recorder.h"
#include "records/record_texts.h"
#include "records/sqlite_record_store.h"
#include "tests/support/fake_accounts.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::ScriptedDialogs;
using testing::TempFolder;

class SignedRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        store_ = SqliteRecordStore::Open(dir_.File("records.sqlite"), true, error);
        ASSERT_TRUE(store_) << error;
    }
    // A row of `station` started now; sealed unless it is a run going on.
    ProgrammingRecord Write(const std::string& station, int64_t serial, bool seal = true,
                            int32_t code = 0, const std::string& profile = "Fridge") {
        ProgrammingRecord row;
        row.attempt_id = NewAttemptId();
        row.started_utc = row.ended_utc = UtcTimeText(std::chrono::system_clock::now());
        row.station = station;
        row.model = "KLV21";
        row.serial = serial;
        row.profile_name = profile;
        row.result_code = code;
        row.result_text = code == 0 ? "programmed" : "no answer";
        std::string error;
        EXPECT_TRUE(store_->Write(row, error)) << error;
        if (seal) {
            EXPECT_TRUE(store_->Seal(row.attempt_id, error)) << error;
        }
        return row;
    }
    SignOutcome Sign(std::deque<std::optional<std::string>> answers) {
        dialogs_.prompt_answers = std::move(answers);
        OperatorSignIn sign_in(
            dialogs_, accounts_, [](uint32_t) { return true; }, nullptr);
        ReportSigning signing(
            sign_in,
            [this](std::string& error) {
                return std::unique_ptr<IRecordStore>(
                    SqliteRecordStore::Open(dir_.File("records.sqlite"), false, error));
            },
            "line-1");
        return signing.Sign(scope_, "Reviewed");
    }
    CoveredRows Covered(const SignatureScope& scope) {
        CoveredRows covered;
        std::string error;
        EXPECT_TRUE(FindCoveredRows(*store_, scope, covered, error)) << error;
        return covered;
    }

    TempFolder dir_;
    std::unique_ptr<SqliteRecordStore> store_;
    ScriptedDialogs dialogs_;
    testing::FakeAccounts accounts_;
    SignatureScope scope_;  // today's report: every row
};

TEST_F(SignedRowsTest, RowsWrittenAfterSigningNeverJoinAndTheEventAloneFindsTheRows) {
    Write("line-1", 5100);
    Write("line-2", 5101);
    SignOutcome signed_rows = Sign({"ann", "ann-pw"});
    ASSERT_EQ(signed_rows.result, SignResult::kSigned) << signed_rows.text;
    EXPECT_EQ(signed_rows.covered.rows, 2);

    // The first row again from the station's own chain, sealed later than
    // the signature: the bound keeps it out, whatever its start time.
    Write("line-1", 5102);
    std::vector<RecordEvent> events;
    std::string error;
    EventQuery query;
    query.kind = kEventReportSigned;
    ASSERT_TRUE(store_->ReadEvents(query, events, error)) << error;
    ASSERT_EQ(events.size(), 1u);
    SignatureScope from_event;
    ASSERT_TRUE(ScopeOfEvent(events[0], from_event));
    from_event.query.until_utc = "9999-12-31T00:00:00.000Z";  // even with the period open again
    CoveredRows again = Covered(from_event);
    EXPECT_EQ(again.rows, 2);
    EXPECT_EQ(again.sha256, FieldOf(events[0], kSignatureHashField));
    // Without the bounds the later row is there, and the hash differs.
    from_event.bounded = false;
    EXPECT_EQ(Covered(from_event).rows, 3);
    EXPECT_NE(Covered(from_event).sha256, again.sha256);

    int checked = 0;
    int failed = 0;
    std::ostringstream out;
    ASSERT_TRUE(VerifySignatures(*store_, *store_, "", out, checked, failed, error)) << error;
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(failed, 0) << out.str();
}

// The history filters by part of a profile's name in any case: the
// signature keeps that filter, and the same rows are found from it.
TEST_F(SignedRowsTest, PartOfAProfileNameIsKeptAsTheFilterItIs) {
    Write("line-1", 5100, true, 0, "Fridge A");
    Write("line-1", 5101, true, 0, "Freezer");
    Write("line-1", 5102, true, 0, "fridge B");
    scope_.query.profile_contains = "FRIDGE";
    SignOutcome signed_rows = Sign({"ann", "ann-pw"});
    ASSERT_EQ(signed_rows.result, SignResult::kSigned) << signed_rows.text;
    EXPECT_EQ(signed_rows.covered.rows, 2);
    int checked = 0;
    int failed = 0;
    std::ostringstream out;
    std::string error;
    ASSERT_TRUE(VerifySignatures(*store_, *store_, "", out, checked, failed, error)) << error;
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(failed, 0) << out.str();
}

TEST_F(SignedRowsTest, ARunOfFailuresStillGoingIsRefusedUntilItIsSealed) {
    Write("line-1", 5100);
    ProgrammingRecord run = Write("line-1", 5101, false, 0x80010005);
    SignOutcome refused = Sign({"ann", "ann-pw"});
    EXPECT_EQ(refused.result, SignResult::kRefused);
    EXPECT_NE(refused.text.find("1 row of the report is not sealed yet"), std::string::npos)
        << refused.text;
    EXPECT_NE(refused.text.find("logger 5101"), std::string::npos) << refused.text;
    EXPECT_TRUE(dialogs_.prompts.empty()) << "refused before anyone types a password";

    std::string error;
    ASSERT_TRUE(store_->Seal(run.attempt_id, error)) << error;
    SignOutcome signed_rows = Sign({"ann", "ann-pw"});
    EXPECT_EQ(signed_rows.result, SignResult::kSigned) << signed_rows.text;
    EXPECT_EQ(signed_rows.covered.rows, 2);

    // Nothing to sign is said, and Cancel records nothing.
    scope_.query.serial = 9999;
    scope_.query.has_serial = true;
    EXPECT_EQ(Sign({"ann", "ann-pw"}).result, SignResult::kRefused);
    scope_ = SignatureScope();
    EXPECT_EQ(Sign({std::nullopt}).result, SignResult::kCancelled);
    std::vector<RecordEvent> events;
    EventQuery query;
    query.kind = kEventReportSigned;
    ASSERT_TRUE(store_->ReadEvents(query, events, error)) << error;
    EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace morvane
