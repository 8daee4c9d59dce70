// The events of the record in the station's SQLite file: each sealed as it
// is written, in a chain of its station of its own, read back as written
// (texts of any kind), never changed or removed, and the listing's filters.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "records/record_event.h"
#include "records/row_seal.h"
#include "records/sqlite_record_store.h"
#include "records/station_key.h"
#include "tests/support/sqlite_exec.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::TempFolder;

using testing::SqliteExec;

// The first value of the first row, as another tool would read it.
std::string Value(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string value;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int, char** values, char**) {
            *static_cast<std::string*>(out) = values[0] != nullptr ? values[0] : "";
            return 0;
        },
        &value, nullptr);
    sqlite3_close(db);
    return value;
}

RecordEvent Event(const char* kind, const std::string& station, const std::string& time,
                  std::vector<std::pair<std::string, std::string>> fields) {
    RecordEvent event = NewEvent(kind, station);
    event.time_utc = time;
    event.login = "ann";
    event.full_name = "Ann \xC3\x84kesson";
    event.fields = std::move(fields);
    return event;
}

TEST(RecordEvents, SealedAsWrittenOneChainPerStationAndReadBackAsWritten) {
    TempFolder dir;
    const std::string path = dir.File("records/records.sqlite");
    std::string error;
    std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(path, true, error);
    ASSERT_TRUE(store) << error;
    // A programming attempt sealed first does not take a place in the events' chain.
    ProgrammingRecord attempt;
    attempt.started_utc = attempt.ended_utc = "2026-12-01T09:00:00.000Z";
    attempt.station = "line-1";
    ASSERT_TRUE(store->Write(attempt, error)) << error;

    std::vector<RecordEvent> written = {
        Event(kEventSignInFailed, "line-1", "2026-12-01T10:00:00.000Z",
              {{"reason", "wrong password \"x\"\nline two \xE2\x82\xAC\x01"}}),
        Event(kEventSignedIn, "line-2", "2026-12-01T10:00:01.000Z", {}),
        Event(kEventReportSigned, "line-1", "2026-12-01T10:00:02.000Z",
              {{"meaning", "reviewed"}, {"rows_sha256", std::string(64, 'a')}, {"", "empty name"}}),
    };
    for (RecordEvent& event : written) {
        ASSERT_TRUE(store->AddEvent(event, error)) << error;
    }
    EXPECT_EQ(written[0].seal.seq, 1);
    EXPECT_EQ(written[1].seal.seq, 1) << "another station, a chain of its own";
    EXPECT_EQ(written[2].seal.seq, 2);

    std::vector<RecordEvent> read;
    ASSERT_TRUE(store->ReadEvents({}, read, error)) << error;
    ASSERT_EQ(read.size(), 3u);
    // Each read back gives its own link from the one before it in its
    // chain, and carries the station's signature.
    std::unique_ptr<StationKey> key = StationKey::LoadOrCreate(StationKeyPathFor(path), error);
    ASSERT_TRUE(key) << error;
    SealVerifier verifier(key->PublicKey());
    SealLink previous_link{};
    SealSignature previous_signature{};
    for (size_t i : {0, 2}) {
        const RecordEvent& event = read[i];
        EXPECT_EQ(event.fields, written[i].fields);
        EXPECT_EQ(event.full_name, written[i].full_name);
        EXPECT_EQ(event.seal.link, written[i].seal.link);
        SealLink link{};
        SealSignature signature{};
        ASSERT_TRUE(FromHex(event.seal.link, link) && FromHex(event.seal.signature, signature));
        EXPECT_EQ(ChainLink(CanonicalEvent(event), previous_link, previous_signature), link);
        EXPECT_TRUE(verifier.Verify(link, signature));
        previous_link = link;
        previous_signature = signature;
    }
    EXPECT_EQ(FieldOf(read[0], "reason"), written[0].fields[0].second);
    EXPECT_EQ(FieldOf(read[0], "missing"), "");

    // Filters: kind, station, and the time bounds (since inclusive, until not).
    struct Case {
        EventQuery query;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {{kEventSignedIn, "", "", ""}, {written[1].event_id}},
        {{"", "line-1", "", ""}, {written[0].event_id, written[2].event_id}},
        {{"", "", "2026-12-01T10:00:01.000Z", "2026-12-01T10:00:02.000Z"}, {written[1].event_id}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(store->ReadEvents(c.query, read, error)) << error;
        std::vector<std::string> ids;
        for (const RecordEvent& event : read) {
            ids.push_back(event.event_id);
        }
        EXPECT_EQ(ids, c.ids) << c.query.kind << c.query.station << c.query.since_utc;
    }
}

TEST(RecordEvents, NeverChangedOrRemovedAndABadEventLeavesNothing) {
    TempFolder dir;
    const std::string path = dir.File("records/records.sqlite");
    std::string error;
    std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(path, true, error);
    ASSERT_TRUE(store) << error;
    RecordEvent event =
        Event(kEventSignedOut, "line-1", "2026-12-01T10:00:00.000Z", {{"reason", "idle"}});
    ASSERT_TRUE(store->AddEvent(event, error)) << error;
    // A time that is none is refused, and takes no place in the chain.
    RecordEvent bad = Event(kEventSignedIn, "line-1", "2026-02-30T10:00:00.000Z", {});
    EXPECT_FALSE(store->AddEvent(bad, error));
    EXPECT_NE(error.find("signed in"), std::string::npos) << error;
    RecordEvent next = Event(kEventSignedIn, "line-1", "2026-12-01T10:00:01.000Z", {});
    ASSERT_TRUE(store->AddEvent(next, error)) << error;
    EXPECT_EQ(next.seal.seq, 2);

    for (const char* sql : {"UPDATE record_event SET fields = '[[\"reason\",\"x\"]]'",
                            "UPDATE record_event SET login = 'eve'",
                            "UPDATE record_event SET seal_seq = 9", "DELETE FROM record_event"}) {
        EXPECT_NE(SqliteExec(path, sql), "") << sql;
    }
    EXPECT_EQ(SqliteExec(path, "UPDATE record_event SET waiting = 1"), "")
        << "only the sending state";
    std::vector<RecordEvent> read;
    ASSERT_TRUE(store->ReadEvents({}, read, error)) << error;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(FieldOf(read[0], "reason"), "idle");
}

// A file of the version before events (schema 6): its failed sign-ins become
// events, unsealed as rows of that time are (one whose time is none stays
// where it was), its trail rows stay readable with no account, and new rows
// of both are written and sealed.
TEST(RecordEvents, AnOlderFilesFailedSignInsBecomeEvents) {
    TempFolder dir;
    const std::string path = dir.File("records/records.sqlite");
    std::string error;
    ASSERT_TRUE(SqliteRecordStore::Open(path, true, error)) << error;
    // Back to the shape of version 6.
    ASSERT_EQ(
        SqliteExec(path,
                   "DROP TABLE record_event;"
                   "DROP TRIGGER profile_changes_keep_update;"
                   "DROP TRIGGER profile_changes_keep_delete;"
                   "DROP INDEX profile_changes_chain;"
                   "ALTER TABLE profile_changes DROP COLUMN operator_login;"
                   "ALTER TABLE profile_changes DROP COLUMN waiting;"
                   "ALTER TABLE profile_changes DROP COLUMN seal_seq;"
                   "ALTER TABLE profile_changes DROP COLUMN seal_link;"
                   "ALTER TABLE profile_changes DROP COLUMN seal_signature;"
                   "CREATE TABLE sign_in_failure (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                   " time_utc TEXT NOT NULL, station TEXT NOT NULL, name_tried TEXT NOT NULL,"
                   " reason TEXT NOT NULL);"
                   "INSERT INTO sign_in_failure (time_utc, station, name_tried, reason) VALUES"
                   " ('2026-11-01T08:00:00.000Z', 'line-1', 'ann', 'wrong \"password\"'),"
                   " ('2026-11-01T08:00:05.000Z', 'line-1', 'bo', 'cannot be checked here'),"
                   " ('not a time', 'line-1', 'cy', 'wrong password');"
                   "INSERT INTO profile_changes (change_id, time_utc, station, operator_name,"
                   " profile_name, previous_name, action, keys, reason, fingerprint_before,"
                   " fingerprint_after, element_after) VALUES ('c1', '2026-11-01T07:00:00.000Z',"
                   " 'line-1', 'Ann', 'Cold', '', 'new', '[]', 'first', '', 'fa', '<Profile/>');"
                   "PRAGMA user_version = 6;"),
        "");

    std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(path, true, error);
    ASSERT_TRUE(store) << error;
    std::vector<RecordEvent> events;
    ASSERT_TRUE(store->ReadEvents({kEventSignInFailed, "", "", ""}, events, error)) << error;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].login, "ann");
    EXPECT_EQ(FieldOf(events[0], "reason"), "wrong \"password\"");
    EXPECT_EQ(events[0].time_utc, "2026-11-01T08:00:00.000Z");
    EXPECT_EQ(events[0].seal.seq, 0);
    EXPECT_EQ(events[1].login, "bo");
    EXPECT_EQ(Value(path, "SELECT group_concat(name_tried) FROM sign_in_failure"), "cy");

    RecordEvent event = Event(kEventSignedIn, "line-1", "2026-12-01T10:00:00.000Z", {});
    ASSERT_TRUE(store->AddEvent(event, error)) << error;
    EXPECT_EQ(event.seal.seq, 1);

    std::vector<ProfileChangeRow> rows;
    ASSERT_TRUE(store->ReadChanges({}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].operator_login, "");
    EXPECT_EQ(rows[0].seal.seq, 0);
    EXPECT_NE(SqliteExec(path, "DELETE FROM profile_changes"), "") << "the trail keeps its rows";
}

}  // namespace
}  // namespace morvane
