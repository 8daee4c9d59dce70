// The journal of rows the record could not take: what a crash leaves of it
// is read whole or not at all, and the recorder keeps rows in it while the
// station's SQLite file is locked by another process or on a full disk,
// writing them at the next start.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "records/programming_recorder.h"
#include "records/record_journal.h"
#include "records/record_verify.h"
#include "records/sqlite_record_store.h"
#include "records/station_key.h"
#include "sample_row.h"
#include "tests/support/small_disk.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

ProgrammingRecord Row(int64_t serial, int attempts = 1) {
    ProgrammingRecord r = test::SampleRow("2026-12-15T10:00:00.000Z", serial);
    r.attempt_id = std::string(31, '0') + std::to_string(serial % 10);
    r.attempts = attempts;
    r.result_text = "programmed, \"quoted\"\n\xC2\xB0";
    return r;
}

std::vector<int64_t> Serials(const std::vector<ProgrammingRecord>& rows) {
    std::vector<int64_t> serials;
    for (const ProgrammingRecord& row : rows) {
        serials.push_back(row.serial);
    }
    return serials;
}

void AppendBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

off_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(RecordJournal, KeepsEachRowsNewestStateWithEveryValue) {
    testing::TempFolder folder;
    const std::string path = folder.File("records.sqlite.waiting");
    std::string error;
    {
        RecordJournal journal(path, "");
        ASSERT_TRUE(journal.Append({Row(1), Row(2)}, error)) << error;
        ASSERT_TRUE(journal.Append({Row(1, 3)}, error)) << error;  // the same failure twice more
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    RecordJournal journal(path, "");
    std::vector<ProgrammingRecord> rows;
    ASSERT_TRUE(journal.Load(rows, error)) << error;
    ASSERT_EQ(Serials(rows), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(rows[0].attempts, 3);
    EXPECT_EQ(journal.Entries(), 3u);
    const ProgrammingRecord expected = Row(2);
    EXPECT_EQ(rows[1].attempt_id, expected.attempt_id);
    EXPECT_EQ(rows[1].result_text, expected.result_text);
    EXPECT_EQ(rows[1].profile_name, expected.profile_name);
    EXPECT_EQ(rows[1].started_utc, expected.started_utc);

    ASSERT_TRUE(journal.Clear(error)) << error;
    RecordJournal again(path, "");
    ASSERT_TRUE(again.Load(rows, error)) << error;
    EXPECT_TRUE(rows.empty());
}

// A crash while an entry was written leaves part of it, or bytes that were
// never synced: the entry and whatever follows are dropped, the whole ones
// before are read, and the next row follows the last whole entry.
TEST(RecordJournal, ATornOrDamagedLastEntryIsDroppedNeverHalfRead) {
    const std::string third = RecordJournalEntry(Row(3));
    struct Case {
        const char* what;
        std::string tail;
    };
    std::string flipped_payload = third;
    flipped_payload[third.size() / 2] ^= 0x01;
    std::string flipped_crc = third;
    flipped_crc[5] ^= 0x40;
    std::string huge_length = third;
    huge_length[3] = '\x7F';
    const std::vector<Case> cases = {
        {"three bytes of its length", third.substr(0, 3)},
        {"its length and checksum only", third.substr(0, 8)},
        {"half of it", third.substr(0, third.size() / 2)},
        {"all but its last byte", third.substr(0, third.size() - 1)},
        {"a changed byte", flipped_payload},
        {"a changed checksum", flipped_crc},
        {"a length past the end", huge_length},
        {"zeros where it was to be", std::string(third.size(), '\0')},
    };
    for (const Case& c : cases) {
        testing::TempFolder folder;
        const std::string path = folder.File("records.sqlite.waiting");
        std::string error;
        {
            RecordJournal journal(path, "");
            ASSERT_TRUE(journal.Append({Row(1), Row(2)}, error)) << error;
        }
        const off_t whole = FileSize(path);
        AppendBytes(path, c.tail);
        std::vector<ProgrammingRecord> rows;
        RecordJournal journal(path, "");
        ASSERT_TRUE(journal.Load(rows, error)) << c.what << ": " << error;
        EXPECT_EQ(Serials(rows), (std::vector<int64_t>{1, 2})) << c.what;
        EXPECT_EQ(FileSize(path), whole) << c.what;
        ASSERT_TRUE(journal.Append({Row(4)}, error)) << error;
        RecordJournal next(path, "");
        ASSERT_TRUE(next.Load(rows, error)) << error;
        EXPECT_EQ(Serials(rows), (std::vector<int64_t>{1, 2, 4})) << c.what;
    }
}

TEST(RecordJournal, AFileThatIsNotAJournalIsLeftAlone) {
    testing::TempFolder folder;
    const std::string path = folder.Write("records.sqlite.waiting", "somebody's notes\n");
    RecordJournal journal(path, "");
    std::vector<ProgrammingRecord> rows;
    std::string error;
    EXPECT_FALSE(journal.Load(rows, error));
    EXPECT_NE(error.find("is not a journal of waiting rows"), std::string::npos) << error;
    EXPECT_FALSE(journal.Append({Row(1)}, error));
    EXPECT_EQ(testing::ReadFileBytes(path), "somebody's notes\n");
}

// The station's recorder on a real SQLite file, its journal beside it.
class JournalRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { UseFolder(folder_.Path()); }
    void UseFolder(const std::string& folder) {
        path_ = folder + "/morvane/records.sqlite";
        journal_ = RecordJournalPath(path_);
    }
    std::unique_ptr<ProgrammingRecorder> Recorder() {
        std::string path = path_;
        auto recorder = std::make_unique<ProgrammingRecorder>(
            [path](bool create, std::string& error) -> std::unique_ptr<IRecordStore> {
                return SqliteRecordStore::Open(path, create, error);
            },
            [this](const std::string& reason) { began_.push_back(reason); }, "bench-3");
        recorder->UseJournal(journal_, StationKeyPathFor(path_));
        recorder->OnRecovered([this](size_t rows) { ended_.push_back(rows); });
        recorder->Prepare();
        return recorder;
    }
    std::vector<int64_t> Recorded() {
        std::string error;
        auto store = SqliteRecordStore::Open(path_, false, error);
        EXPECT_TRUE(store) << error;
        std::vector<int64_t> serials =
            store ? Serials(test::AllRows(*store, error)) : std::vector<int64_t>{};
        std::sort(serials.begin(), serials.end());
        return serials;
    }
    std::vector<int64_t> Journaled() {
        RecordJournal journal(journal_, "");
        std::vector<ProgrammingRecord> rows;
        std::string error;
        EXPECT_TRUE(journal.Load(rows, error)) << error;
        return Serials(rows);
    }
    // Another process's connection holding the file's write lock.
    void Lock() {
        ASSERT_EQ(sqlite3_open(path_.c_str(), &other_), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    void Unlock() {
        sqlite3_exec(other_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other_);
        other_ = nullptr;
    }
    void TearDown() override {
        if (other_ != nullptr) {
            Unlock();
        }
    }
    static ProgrammingAttempt Attempt(uint32_t serial) {
        ProgrammingAttempt a;
        a.slot = static_cast<int>(serial % 8);
        a.device_type = 11;
        a.serial = serial;
        a.started = std::chrono::system_clock::time_point(std::chrono::seconds(1800000000));
        a.ended = a.started + std::chrono::milliseconds(500);
        return a;
    }

    testing::TempFolder folder_;
    std::string path_;
    std::string journal_;
    sqlite3* other_ = nullptr;
    std::vector<std::string> began_;
    std::vector<size_t> ended_;
};

// Each outage is told when it begins and when its rows are written; rows
// that wait when the program ends are written at the next start.
TEST_F(JournalRecorderTest, ALockedFileKeepsRowsInTheJournalUntilItTakesThem) {
    auto recorder = Recorder();
    recorder->OnAttemptEnded(Attempt(1));
    Lock();
    recorder->OnAttemptEnded(Attempt(2));
    recorder->OnAttemptEnded(Attempt(3));
    EXPECT_EQ(Journaled(), (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(recorder->Journaled(), 2u);
    ASSERT_EQ(began_.size(), 1u);
    EXPECT_NE(began_[0].find("locked"), std::string::npos) << began_[0];
    Unlock();
    recorder->OnAttemptEnded(Attempt(4));
    EXPECT_EQ(Recorded(), (std::vector<int64_t>{1, 2, 3, 4}));
    EXPECT_TRUE(Journaled().empty());
    EXPECT_EQ(ended_, (std::vector<size_t>{2}));

    // A second outage, told again; the program ends in it.
    Lock();
    recorder->OnAttemptEnded(Attempt(5));
    EXPECT_FALSE(recorder->Retry());
    recorder.reset();
    EXPECT_EQ(began_.size(), 2u);
    EXPECT_EQ(Journaled(), (std::vector<int64_t>{5}));
    Unlock();

    recorder = Recorder();  // the next start
    EXPECT_EQ(Recorded(), (std::vector<int64_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(Journaled().empty());
    EXPECT_EQ(recorder->Waiting(), 0u);
    EXPECT_EQ(ended_, (std::vector<size_t>{2, 1}));
    EXPECT_EQ(began_.size(), 2u);
}

// More rows wait than memory keeps: the oldest leave memory, not the journal,
// and are written from it when the record takes rows again.
TEST_F(JournalRecorderTest, RowsBeyondWhatMemoryKeepsAreWrittenFromTheJournal) {
    bool writable = false;
    std::string path = path_;
    ProgrammingRecorder recorder(
        [&writable, path](bool create, std::string& error) -> std::unique_ptr<IRecordStore> {
            if (!writable) {
                error = "the disk is full";
                return nullptr;
            }
            return SqliteRecordStore::Open(path, create, error);
        },
        [this](const std::string& reason) { began_.push_back(reason); }, "bench-3");
    std::filesystem::create_directories(folder_.File("morvane"));
    recorder.UseJournal(journal_, StationKeyPathFor(path_));
    recorder.OnRecovered([this](size_t rows) { ended_.push_back(rows); });
    recorder.Prepare();
    const uint32_t rows = ProgrammingRecorder::kMaxWaitingRows + 5;
    for (uint32_t serial = 1; serial <= rows; ++serial) {
        recorder.OnAttemptEnded(Attempt(serial));
    }
    EXPECT_EQ(recorder.Waiting(), ProgrammingRecorder::kMaxWaitingRows);
    EXPECT_EQ(recorder.Lost(), 0);
    writable = true;
    recorder.OnAttemptEnded(Attempt(rows + 1));
    EXPECT_EQ(Recorded().size(), rows + 1);
    EXPECT_TRUE(Journaled().empty());
    EXPECT_EQ(began_.size(), 1u);
    EXPECT_EQ(ended_, (std::vector<size_t>{rows}));
    EXPECT_EQ(recorder.Written(), static_cast<int>(rows + 1));
}

// A row written twice after a crash (from the file and again from the
// journal, with an older count) keeps its newest count, and is sealed so.
// A run of failures: a success would be sealed at once and never change.
TEST_F(JournalRecorderTest, AnOlderStateFromTheJournalNeverLowersACount) {
    {
        auto recorder = Recorder();
        ProgrammingAttempt failed = Attempt(1);
        failed.result = static_cast<int32_t>(0x80020005);
        recorder->OnAttemptEnded(failed);
    }
    std::string error;
    ProgrammingRecord held = [&] {
        auto store = SqliteRecordStore::Open(path_, false, error);
        return test::AllRows(*store, error)[0];
    }();
    ProgrammingRecord newer = held;
    newer.attempts = 5;
    {
        auto store = SqliteRecordStore::Open(path_, false, error);
        ASSERT_TRUE(store->Write(newer, error)) << error;
    }
    RecordJournal journal(journal_, StationKeyPathFor(path_));  // the station's own
    ASSERT_TRUE(journal.Append({held}, error)) << error;
    auto recorder = Recorder();
    auto store = SqliteRecordStore::Open(path_, false, error);
    std::vector<ProgrammingRecord> rows = test::AllRows(*store, error);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].attempts, 5);
    EXPECT_EQ(rows[0].seal.seq, 1);
}

// The disk fills: rows go into the room the journal kept for them.
TEST_F(JournalRecorderTest, AFullDiskKeepsRowsInTheJournal) {
    // Room for the record's write-ahead log of the rows written at the end.
    testing::SmallDisk disk(16 * 1024 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Reason();
    }
    UseFolder(disk.Path());
    {
        auto recorder = Recorder();
        recorder->OnAttemptEnded(Attempt(1));
        disk.Fill();
        // Enough rows that the file must grow.
        for (uint32_t serial = 2; serial <= 200; ++serial) {
            recorder->OnAttemptEnded(Attempt(serial));
        }
        ASSERT_EQ(began_.size(), 1u);
        EXPECT_NE(began_[0].find("full"), std::string::npos) << began_[0];
        EXPECT_GT(recorder->Waiting(), 0u);
        EXPECT_EQ(recorder->Journaled(), recorder->Waiting());
    }
    std::vector<int64_t> journaled = Journaled();
    EXPECT_FALSE(journaled.empty());
    std::filesystem::remove(disk.File(".filler"));
    auto recorder = Recorder();
    std::vector<int64_t> all;
    for (int64_t serial = 1; serial <= 200; ++serial) {
        all.push_back(serial);
    }
    EXPECT_EQ(Recorded(), all) << (began_.size() > 1 ? began_[1] : "");
    EXPECT_TRUE(Journaled().empty());
    EXPECT_EQ(ended_, (std::vector<size_t>{journaled.size()}));
}

// Rows that waited for a locked file, and rows an earlier run left in the
// journal, are sealed when they are written, in the order they waited (a run
// of failures keeps its place), and the check of the seals finds the record
// intact.
TEST_F(JournalRecorderTest, WaitingRowsAreSealedInTheOrderTheirAttemptsEnded) {
    auto recorder = Recorder();
    recorder->OnAttemptEnded(Attempt(1));
    Lock();
    recorder->OnAttemptEnded(Attempt(2));
    ProgrammingAttempt failed = Attempt(3);
    failed.result = static_cast<int32_t>(0x80020005);
    recorder->OnAttemptEnded(failed);
    recorder->OnAttemptEnded(Attempt(4));
    Unlock();
    recorder->OnAttemptEnded(Attempt(11));  // the failure's line: its run ends
    Lock();
    recorder->OnAttemptEnded(Attempt(5));
    ProgrammingAttempt going_on = Attempt(6);
    going_on.result = static_cast<int32_t>(0x80020005);
    recorder->OnAttemptEnded(going_on);
    recorder.reset();  // ends in the outage: rows 5 and 6 are in the journal
    EXPECT_EQ(Journaled(), (std::vector<int64_t>{5, 6}));
    Unlock();

    recorder = Recorder();  // the next start
    std::string error;
    auto store = SqliteRecordStore::Open(path_, false, error);
    ASSERT_TRUE(store) << error;
    std::map<int64_t, int64_t> seq_by_serial;
    for (const ProgrammingRecord& row : test::AllRows(*store, error)) {
        seq_by_serial[row.serial] = row.seal.seq;
    }
    // 3 keeps its place while it waited; 5 and 6 were sealed at the next start.
    EXPECT_EQ(seq_by_serial, (std::map<int64_t, int64_t>{
                                 {1, 1}, {2, 2}, {3, 3}, {4, 4}, {11, 5}, {5, 6}, {6, 7}}));
    std::ostringstream report;
    SealFindings findings;
    ASSERT_TRUE(VerifyRecords(*store, VerifyRequest{}, report, findings, error)) << error;
    EXPECT_EQ(findings.failed_stations, 0) << report.str();
    EXPECT_EQ(findings.rows, 7) << report.str();
}

// Rows someone appends to the journal file (in its format, without the
// station's key, or with the draft signature of another row) are written at
// the next start but never sealed, and --verify-records names them; the
// station's own row from the journal is sealed.
TEST_F(JournalRecorderTest, ARowAppendedToTheJournalByAnotherIsNeverSealed) {
    {
        auto recorder = Recorder();
        recorder->OnAttemptEnded(Attempt(1));
        Lock();
        recorder->OnAttemptEnded(Attempt(2));
    }  // ends in the outage: row 2 waits in the journal
    Unlock();
    std::string error;
    std::vector<ProgrammingRecord> kept;
    {
        RecordJournal reader(journal_, "");
        ASSERT_TRUE(reader.Load(kept, error)) << error;
    }
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept[0].draft_signature.has_value());
    EXPECT_EQ(kept[0].draft_signature->size(), 128u) << "signed by the station";

    ProgrammingRecord unsigned_row = kept[0];
    unsigned_row.attempt_id = std::string(32, 'e');
    unsigned_row.serial = 77;
    unsigned_row.draft_signature.reset();
    ProgrammingRecord copied_draft = kept[0];  // row 2's signature on another row
    copied_draft.attempt_id = std::string(32, 'f');
    copied_draft.serial = 78;
    {
        RecordJournal forger(journal_, "");
        ASSERT_TRUE(forger.Append({unsigned_row, copied_draft}, error)) << error;
    }

    auto recorder = Recorder();  // the next start
    auto store = SqliteRecordStore::Open(path_, false, error);
    ASSERT_TRUE(store) << error;
    std::map<int64_t, int64_t> seq_by_serial;
    for (const ProgrammingRecord& row : test::AllRows(*store, error)) {
        seq_by_serial[row.serial] = row.seal.seq;
    }
    EXPECT_EQ(seq_by_serial, (std::map<int64_t, int64_t>{{1, 1}, {2, 2}, {77, 0}, {78, 0}}));
    bool told = false;
    for (const std::string& text : began_) {
        told =
            told || text.find("was not written as it stands by this station") != std::string::npos;
    }
    EXPECT_TRUE(told) << ::testing::PrintToString(began_);
    std::ostringstream report;
    SealFindings findings;
    ASSERT_TRUE(VerifyRecords(*store, VerifyRequest{}, report, findings, error)) << error;
    EXPECT_EQ(findings.failed_stations, 1);
    EXPECT_NE(report.str().find("has no seal, though it was written after rows of the station "
                                "were sealed: it was inserted"),
              std::string::npos)
        << report.str();
}

}  // namespace
}  // namespace morvane
