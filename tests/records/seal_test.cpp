// Sealed rows as an auditor checks them: a record made by the program on two
// stations, changed afterwards straight in the database (SQLite through its
// own library, the server through psql) the way someone covering a fault
// would, and each change found by --verify-records, in both stores. The
// untouched record is intact; rows of a file from before rows were sealed
// are counted as not sealed.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/clock_sync.h"
#include "postgres_server.h"
#include "records/postgres_record_store.h"
#include "records/record_event.h"
#include "records/record_forwarder.h"
#include "records/report_signature.h"
#include "records/row_seal.h"
#include "records/sqlite_record_store.h"
#include "records/station_key.h"
#include "sample_row.h"
#include "station.h"
#include "tests/support/pdf_text.h"
#include "tests/support/sqlite_exec.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Station;

using testing::SqliteExec;

// The six profiles of config.xml in the station's trail: its check at start
// leaves what it cannot write at once (the file held by the watch loop) to
// the next check, which an edit that changes nothing makes.
void SettleTrail(Station& station) {
    ASSERT_EQ(station.Run({"--edit-profile", "Climate chamber"}), 0) << station.Err();
}

// Two stations' rows in one record: four loggers at line-1, then two at
// line-2, and each station's six profiles.
void MakeRecord(Station& station) {
    station.Write("morvane.ini", "[Station]\nName=line-1\n");
    ASSERT_EQ(station.Run({"--once", "--simulate", "4", "--programmed-by", "Ann"}), 0)
        << station.Err();
    SettleTrail(station);
    station.Write("morvane.ini", "[Station]\nName=line-2\n");
    ASSERT_EQ(station.Run({"--once", "--simulate", "2", "--programmed-by", "Bo"}), 0)
        << station.Err();
    SettleTrail(station);
}

// The SQL that seals line-1's rows anew with another key, and puts that
// key in the record in place of the station's: what someone who cannot use
// the station's key, but can write the record, would do after changing a row.
std::string ResealWithOtherKey(IRecordStore& store, const std::string& key_folder) {
    std::string error;
    std::unique_ptr<StationKey> other =
        StationKey::LoadOrCreate(key_folder + "/other-key.pem", error);
    EXPECT_TRUE(other) << error;
    std::string sql = "UPDATE station_key SET public_key = '" + HexOf(other->PublicKey()) +
                      "' WHERE station = 'line-1';";
    SealLink link{};
    SealSignature signature{};
    EXPECT_TRUE(store.Scan(
        "line-1", SealScan::kSealed,
        [&](const ProgrammingRecord& stored, int64_t) {
            ProgrammingRecord row = stored;
            if (row.seal.seq == 2) {
                row.operator_name = "Eve";
            }
            link = ChainLink(CanonicalAttempt(row), link, signature);
            other->Sign(link, signature);
            sql += "UPDATE programming_record SET operator_name = '" + row.operator_name +
                   "', seal_link = '" + HexOf(link) + "', seal_signature = '" + HexOf(signature) +
                   "' WHERE attempt_id = '" + row.attempt_id + "';";
            return true;
        },
        error))
        << error;
    return sql;
}

// Sends what the station's file still has waiting to `address`, and waits
// until the server holds `rows` rows (a --once run may end before its
// forwarder has sent them: they wait in the file, as they should).
void SendWaiting(const test::PostgresServer& server, const std::string& database,
                 const std::string& local, const std::string& address, int rows) {
    RecordForwarderOptions forward;
    forward.local_path = local;
    forward.server = address;
    RecordForwarder forwarder(forward);
    const std::string want = std::to_string(rows) + "\n";
    // Until the server has the attempts and the station's file has nothing
    // waiting any more (the trail and the events are sent after them).
    auto waiting = [&local] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(local.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(db, 2000);
        int count = -1;
        sqlite3_exec(
            db,
            "SELECT (SELECT count(*) FROM programming_record WHERE waiting <> 0) +"
            " (SELECT count(*) FROM profile_changes WHERE waiting <> 0) +"
            " (SELECT count(*) FROM record_event WHERE waiting <> 0)",
            [](void* out, int, char** values, char**) {
                *static_cast<int*>(out) = std::atoi(values[0]);
                return 0;
            },
            &count, nullptr);
        sqlite3_close(db);
        return count;
    };
    for (int i = 0;
         i < 500 && (server.Sql(database, "SELECT count(*) FROM programming_record") != want ||
                     waiting() != 0);
         ++i) {
        std::this_thread::sleep_for(20ms);
    }
}

struct Tampering {
    const char* what;
    std::string sql;        // run with the store's guards off
    const char* found;      // in --verify-records' report
    bool with_key = false;  // checked with the key the auditor kept
};

// line-1's row `seq` in a WHERE clause.
std::string Row(int seq) {
    return " WHERE station = 'line-1' AND seal_seq = " + std::to_string(seq);
}

std::vector<Tampering> Tamperings() {
    const std::string columns =
        "station, programmed_by, model, serial, firmware, usb_position, profile_name,"
        " profile_sha256, result_code, result_text, operator_name, step, command, verified,"
        " attempts, clock_synced, seal_seq, seal_link, seal_signature, started_utc, ended_utc";
    return {
        {"a changed result",
         "UPDATE programming_record SET result_code = -2, result_text = 'failed'" + Row(3),
         "station line-1: row 3 (attempt "},
        {"a removed row", "DELETE FROM programming_record" + Row(2),
         "station line-1: row 2 was removed (the next one is row 3 "},
        {"an inserted row",
         "INSERT INTO programming_record (attempt_id, " + columns +
             ") SELECT 'f00d' || attempt_id, " + columns + " FROM programming_record" + Row(3),
         "station line-1: row 3 is there twice; (attempt f00d"},
        {"a changed operator", "UPDATE programming_record SET operator_name = 'Eve'" + Row(4),
         "station line-1: row 4 (attempt "},
        {"a changed signature",
         "UPDATE programming_record SET seal_signature = '00' || substr(seal_signature, 3)" +
             Row(2),
         "station line-1: row 2 (attempt "},
        {"a row moved to another station",
         "UPDATE programming_record SET station = 'line-2'" + Row(1),
         "station line-1: row 1 was removed"},
        {"an inserted row without a seal",
         "INSERT INTO programming_record (attempt_id, " + columns +
             ") SELECT 'f00d' || attempt_id, " +
             "station, programmed_by, model, serial + 1, firmware, usb_position, profile_name,"
             " profile_sha256, result_code, result_text, operator_name, step, command, verified,"
             " attempts, clock_synced, NULL, NULL, NULL, started_utc, ended_utc"
             " FROM programming_record" +
             Row(4),
         "has no seal, though it was written after rows of the station were sealed"},
        {"a key replaced in the record",
         "UPDATE station_key SET public_key = '" + std::string(64, '7') +
             "' WHERE station = 'line-1'",
         "station line-1: row 1 (attempt "},
    };
}

void ExpectFound(Station& station, const Tampering& tampering, const std::string& key_file) {
    std::vector<std::string> args = {"--verify-records"};
    if (tampering.with_key) {
        args.insert(args.end(), {"--station", "line-1", "--key", key_file});
    }
    EXPECT_EQ(station.Run(args), 1) << station.Out() << station.Err();
    EXPECT_NE(station.Out().find(tampering.found), std::string::npos) << station.Out();
    EXPECT_EQ(station.Out().find("intact"), std::string::npos) << station.Out();
}

TEST(SealedRows, EveryChangeToTheStationsFileIsFound) {
    Station station;
    MakeRecord(station);
    ASSERT_EQ(station.Run({"--station-key"}), 0) << station.Err();
    const std::string key_file = station.Work() + "/line-1.pem";
    test::Station::WriteFile(key_file, station.Out());

    // Each station's attempts and the six profiles of config.xml its trail
    // found at its first start.
    ASSERT_EQ(station.Run({"--verify-records"}), 0) << station.Out() << station.Err();
    EXPECT_EQ(station.Out(), "18 rows of 2 stations: intact\n");
    ASSERT_EQ(station.Run({"--verify-records", "--station", "line-1", "--key", key_file}), 0)
        << station.Out() << station.Err();
    EXPECT_EQ(station.Out(), "10 rows of 1 station: intact\n");
    // The key as 64 digits does as well; a file that holds no key is an error.
    const std::string hex_file = station.Work() + "/line-1.hex";
    // --station-key's second line is "# " and the 64 digits.
    const std::vector<std::string> printed = test::Lines(test::Slurp(key_file));
    ASSERT_GE(printed.size(), 2u);
    test::Station::WriteFile(hex_file, "# line-1\n" + printed[1].substr(2) + "\n");
    ASSERT_EQ(station.Run({"--verify-records", "--station", "line-1", "--key", hex_file}), 0)
        << station.Out() << station.Err();
    test::Station::WriteFile(hex_file, "not a key\n");
    EXPECT_EQ(station.Run({"--verify-records", "--station", "line-1", "--key", hex_file}), 2);
    EXPECT_NE(station.Err().find("holds no Ed25519 public key"), std::string::npos)
        << station.Err();

    // The file refuses to change or remove a sealed row, or a recorded key.
    const std::string db = station.Database();
    EXPECT_NE(SqliteExec(db, "UPDATE programming_record SET operator_name = 'Eve'"), "");
    EXPECT_NE(SqliteExec(db, "DELETE FROM programming_record"), "");
    EXPECT_NE(SqliteExec(db, "UPDATE station_key SET public_key = ''"), "");
    EXPECT_EQ(SqliteExec(db, "UPDATE programming_record SET waiting = 1"), "");

    // Someone who removes those guards is still found.
    ASSERT_EQ(SqliteExec(db, "PRAGMA wal_checkpoint(TRUNCATE)"), "");
    const std::string pristine = station.Work() + "/pristine.sqlite";
    fs::copy_file(db, pristine);
    std::vector<Tampering> cases = Tamperings();
    {
        std::string error;
        std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(db, false, error);
        ASSERT_TRUE(store) << error;
        cases.push_back({"a changed operator, sealed anew with a key put in the record",
                         ResealWithOtherKey(*store, station.Work()),
                         "station line-1: the record's key for it is not the one in", true});
    }
    for (const Tampering& tampering : cases) {
        SCOPED_TRACE(tampering.what);
        fs::remove(db + "-wal");
        fs::remove(db + "-shm");
        fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
        ASSERT_EQ(SqliteExec(db,
                             "DROP TRIGGER programming_record_sealed_update;"
                             "DROP TRIGGER programming_record_sealed_delete;"
                             "DROP TRIGGER station_key_update;" +
                                 tampering.sql),
                  "");
        ExpectFound(station, tampering, key_file);
    }
}

// line-1: an attempt, the six profiles its trail found at its first start,
// a save through --edit-profile with its reason, and three events (sealed
// by the store as the station writes them); line-2: an attempt, its six
// profiles and an event.
void MakeTrailAndEvents(Station& station, bool to_server = false) {
    station.Write("morvane.ini", "[Station]\nName=line-1\n");
    ASSERT_EQ(station.Run({"--once", "--simulate", "1", "--programmed-by", "Ann"}), 0)
        << station.Err();
    ASSERT_EQ(station.Run({"--edit-profile", "Climate chamber", "--set", "Remark=Probe B",
                           "--reason", "probe moved"}),
              0)
        << station.Err();
    station.Write("morvane.ini", "[Station]\nName=line-2\n");
    ASSERT_EQ(station.Run({"--once", "--simulate", "1", "--programmed-by", "Bo"}), 0)
        << station.Err();
    SettleTrail(station);
    std::string error;
    std::unique_ptr<SqliteRecordStore> store =
        SqliteRecordStore::Open(station.Database(), false, error);
    ASSERT_TRUE(store) << error;
    store->SetWaitingForServer(to_server);
    struct Made {
        const char* station;
        const char* kind;
        const char* reason;
    };
    for (const Made& made :
         {Made{"line-1", kEventSignedIn, ""},
          Made{"line-1", kEventSignInFailed, "wrong account name or password"},
          Made{"line-2", kEventSignedIn, ""}, Made{"line-1", kEventSignedOut, kSignOutIdle}}) {
        RecordEvent event = NewEvent(made.kind, made.station);
        event.login = "ann";
        event.full_name = "Ann Example";
        if (*made.reason != '\0') {
            event.fields = {{kSignInReasonField, made.reason}};
        }
        ASSERT_TRUE(store->AddEvent(event, error)) << error;
    }
}

// line-1's row `seq` of a table in a WHERE clause.
std::string RowOf(int seq) {
    return " WHERE station = 'line-1' AND seal_seq = " + std::to_string(seq);
}

// Changes to line-1's trail and events, as someone covering a fault would
// make them, and how --verify-records names each.
std::vector<Tampering> TrailTamperings() {
    const std::string event_columns =
        "time_utc, station, kind, login, full_name, fields, seal_seq, seal_link, seal_signature";
    return {
        {"a changed reason of a profile change",
         "UPDATE profile_changes SET reason = 'as planned'" + RowOf(7),
         "station line-1: profile change row 7 (change "},
        {"text put after a profile change's keys",
         "UPDATE profile_changes SET keys = keys || ' x'" + RowOf(2),
         "station line-1: profile change row 2 (change "},
        {"a profile change removed", "DELETE FROM profile_changes" + RowOf(3),
         "station line-1: profile change row 3 was removed (the next one is profile change row 4 "},
        {"a removed event", "DELETE FROM record_event" + RowOf(2),
         "station line-1: event row 2 was removed (the next one is event row 3 (event "},
        {"an inserted event",
         "INSERT INTO record_event (event_id, " + event_columns + ") SELECT 'f00d' || event_id, " +
             event_columns + " FROM record_event" + RowOf(2),
         "station line-1: event row 2 is there twice; (event f00d"},
        {"an inserted event without a seal",
         "INSERT INTO record_event (event_id, time_utc, station, kind, login, full_name, fields)"
         " SELECT 'f00d' || event_id, time_utc, station, kind, 'bo', full_name, fields"
         " FROM record_event" +
             RowOf(3),
         "station line-1: an event row (event f00d"},
        {"an event moved to another station",
         "UPDATE record_event SET station = 'line-2'" + RowOf(1),
         "station line-1: event row 1 was removed (the next one is event row 2 "},
        {"a changed reason of an event",
         "UPDATE record_event SET fields = '[[\"reason\",\"idle\"]]'" + RowOf(2),
         "station line-1: event row 2 (event "},
        {"a failed sign-in's name changed", "UPDATE record_event SET login = 'bo'" + RowOf(2),
         "station line-1: event row 2 (event "},
    };
}

TEST(SealedRows, EveryChangeToTheTrailAndTheEventsIsFound) {
    Station station;
    MakeTrailAndEvents(station);
    ASSERT_EQ(station.Run({"--verify-records"}), 0) << station.Out() << station.Err();
    EXPECT_EQ(station.Out(), "19 rows of 2 stations: intact\n");
    const std::string db = station.Database();
    ASSERT_EQ(SqliteExec(db, "PRAGMA wal_checkpoint(TRUNCATE)"), "");
    const std::string pristine = station.Work() + "/pristine.sqlite";
    fs::copy_file(db, pristine);

    const std::vector<Tampering> cases = TrailTamperings();
    for (const Tampering& tampering : cases) {
        SCOPED_TRACE(tampering.what);
        fs::remove(db + "-wal");
        fs::remove(db + "-shm");
        fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
        ASSERT_EQ(SqliteExec(db,
                             "DROP TRIGGER profile_changes_keep_update;"
                             "DROP TRIGGER profile_changes_keep_delete;"
                             "DROP TRIGGER record_event_keep_update;"
                             "DROP TRIGGER record_event_keep_delete;" +
                                 tampering.sql),
                  "");
        ExpectFound(station, tampering, "");
    }
}

// The trail and the events sent to the server, sealed as their station
// made them, and the same changes made there with psql found.
TEST(SealedRows, EveryChangeToTheServersTrailAndEventsIsFound) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    server.Sql("postgres", "CREATE DATABASE trail");
    Station station;
    station.SetRecordsUrl(server.Address("trail"));
    MakeTrailAndEvents(station, true);
    SendWaiting(server, "trail", station.Database(), server.Address("trail"), 2);
    EXPECT_EQ(server.Sql("trail",
                         "SELECT (SELECT count(seal_seq) FROM profile_changes) || '|' ||"
                         " (SELECT count(seal_seq) FROM record_event)"),
              "13|4\n");
    ASSERT_EQ(station.Run({"--verify-records"}), 0) << station.Out() << station.Err();
    EXPECT_EQ(station.Out(), "19 rows of 2 stations: intact\n");
    // The server keeps them as they came.
    server.Sql("trail", "UPDATE record_event SET login = 'eve'");
    server.Sql("trail", "DELETE FROM profile_changes");
    EXPECT_EQ(server.Sql("trail",
                         "SELECT (SELECT count(*) FROM profile_changes) || '|' ||"
                         " (SELECT count(*) FROM record_event WHERE login = 'eve')"),
              "13|0\n");

    // Another station with the server configured lists the server's trail,
    // as --records lists its rows: every station's, none in its own file.
    Station other;
    other.SetRecordsUrl(server.Address("trail"));
    ASSERT_EQ(other.Run({"--audit", "--format", "csv"}), 0) << other.Err();
    const std::vector<std::string> listed = test::Lines(other.Out());
    EXPECT_EQ(listed.size(), 14u) << other.Out();  // a heading and 13 rows
    EXPECT_NE(other.Out().find("probe moved"), std::string::npos) << other.Out();
    EXPECT_NE(other.Out().find("line-2"), std::string::npos) << other.Out();
    EXPECT_FALSE(fs::exists(other.Database()));

    int n = 0;
    for (const Tampering& tampering : TrailTamperings()) {
        SCOPED_TRACE(tampering.what);
        const std::string copy = "trail" + std::to_string(++n);
        server.Sql("postgres", "CREATE DATABASE " + copy + " TEMPLATE trail");
        ASSERT_EQ(server.Sql(copy, "SET session_replication_role = replica; " + tampering.sql +
                                       "; SELECT 'done'"),
                  "done\n");
        station.SetRecordsUrl(server.Address(copy));
        ExpectFound(station, tampering, "");
    }
}

// A signature made at a station reaches the server with the rows it covers:
// a report drawn from the server shows it, and --verify-records against the
// server checks its rows there and names it once one of them is changed.
TEST(SealedRows, ASignatureTravelsToTheServerAndIsCheckedThere) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    server.Sql("postgres", "CREATE DATABASE signed");
    Station station;
    station.SetRecordsUrl(server.Address("signed"));
    station.Write("morvane.ini", "[Station]\nName=line-1\n");
    ASSERT_EQ(station.Run({"--once", "--simulate", "2", "--programmed-by", "Ann"}), 0)
        << station.Err();
    std::string error;
    {
        std::unique_ptr<SqliteRecordStore> store =
            SqliteRecordStore::Open(station.Database(), false, error);
        ASSERT_TRUE(store) << error;
        store->SetWaitingForServer(true);
        SignatureScope scope;
        scope.station = "line-1";
        scope.query.until_utc = "2999-01-01T00:00:00.000Z";
        CoveredRows covered;
        ASSERT_TRUE(FindCoveredRows(*store, scope, covered, error)) << error;
        ASSERT_EQ(covered.rows, 2);
        RecordEvent event = NewEvent(kEventReportSigned, "line-1");
        FillSignatureEvent(event, "ann", "Ann Example", "Reviewed", LocalTimeWithOffset(), scope,
                           covered);
        ASSERT_TRUE(store->AddEvent(event, error)) << error;
    }
    SendWaiting(server, "signed", station.Database(), server.Address("signed"), 2);
    ASSERT_EQ(
        server.Sql("signed", "SELECT count(*) FROM record_event WHERE kind = 'report signed'"),
        "1\n");

    ASSERT_EQ(station.Run({"--report", "--since", "2000-01-01", "--output", "signed.pdf"}), 0)
        << station.Err();
    EXPECT_NE(testing::PdfText(station.Work() + "/signed.pdf")
                  .find("Electronically signed by Ann Example (ann) on "),
              std::string::npos)
        << testing::PdfText(station.Work() + "/signed.pdf");
    ASSERT_EQ(station.Run({"--verify-records"}), 0) << station.Out() << station.Err();
    EXPECT_NE(station.Out().find("1 signature of reports: their rows are unchanged"),
              std::string::npos)
        << station.Out();

    server.Sql("signed",
               "SET session_replication_role = replica;"
               " UPDATE programming_record SET result_text = 'edited'");
    EXPECT_EQ(station.Run({"--verify-records"}), 1) << station.Out();
    EXPECT_NE(station.Out().find("Ann Example (ann)"), std::string::npos) << station.Out();
}

TEST(SealedRows, EveryChangeOnTheServerIsFound) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    server.Sql("postgres", "CREATE DATABASE made");
    Station station;
    station.SetRecordsUrl(server.Address("made"));
    MakeRecord(station);
    SendWaiting(server, "made", station.Database(), server.Address("made"), 6);
    ASSERT_EQ(server.Sql("made", "SELECT count(*), count(seal_seq) FROM programming_record"),
              "6|6\n");
    ASSERT_EQ(station.Run({"--station-key"}), 0) << station.Err();
    const std::string key_file = station.Work() + "/line-1.pem";
    test::Station::WriteFile(key_file, station.Out());
    ASSERT_EQ(station.Run({"--verify-records"}), 0) << station.Out() << station.Err();
    EXPECT_EQ(station.Out(), "18 rows of 2 stations: intact\n");

    // The server refuses to change or remove a sealed row.
    EXPECT_EQ(server.Sql("made", "UPDATE programming_record SET operator_name = 'Eve'"), "");
    EXPECT_EQ(server.Sql("made", "DELETE FROM programming_record"), "");
    EXPECT_EQ(server.Sql("made",
                         "SELECT count(*) FROM programming_record"
                         " WHERE operator_name <> 'Eve'"),
              "6\n");

    std::vector<Tampering> cases = Tamperings();
    {
        std::string error;
        std::unique_ptr<PostgresRecordStore> store =
            PostgresRecordStore::Open(server.Address("made"), false, error);
        ASSERT_TRUE(store) << error;
        cases.push_back({"a changed operator, sealed anew with a key put in the record",
                         ResealWithOtherKey(*store, station.Work()),
                         "station line-1: the record's key for it is not the one in", true});
    }
    int n = 0;
    for (const Tampering& tampering : cases) {
        SCOPED_TRACE(tampering.what);
        const std::string copy = "case" + std::to_string(++n);
        server.Sql("postgres", "CREATE DATABASE " + copy + " TEMPLATE made");
        // Only who owns the tables can turn the guard off.
        ASSERT_EQ(server.Sql(copy, "SET session_replication_role = replica; " + tampering.sql +
                                       "; SELECT 'done'"),
                  "done\n");
        station.SetRecordsUrl(server.Address(copy));
        ExpectFound(station, tampering, key_file);
    }
}

// The station role of the README: it sends its rows, sealed, and can
// neither change nor remove one.
TEST(SealedRows, AStationRoleWithoutUpdateOrDeleteOnSealedRowsSendsItsRows) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    server.Sql("postgres", "CREATE DATABASE shared");
    Station station;
    // The tables made by their owner.
    station.SetRecordsUrl(server.Address("shared"));
    station.Write("morvane.ini", "[Station]\nName=line-1\n");
    ASSERT_EQ(station.Run({"--once", "--simulate", "1", "--programmed-by", "Ann"}), 0)
        << station.Err();
    SettleTrail(station);
    SendWaiting(server, "shared", station.Database(), server.Address("shared"), 1);
    ASSERT_EQ(server.Sql("shared",
                         "CREATE ROLE morvane_station LOGIN;"
                         "GRANT SELECT ON records_schema TO morvane_station;"
                         "GRANT SELECT, INSERT ON programming_record, station_key"
                         " TO morvane_station;"
                         "GRANT UPDATE (ended_utc, attempts, result_text, clock_synced, seal_seq,"
                         " seal_link, seal_signature) ON programming_record TO morvane_station;"
                         "GRANT USAGE ON SEQUENCE programming_record_id_seq TO morvane_station;"
                         "GRANT SELECT, INSERT ON profile_changes, record_event"
                         " TO morvane_station;"
                         "GRANT USAGE ON SEQUENCE profile_changes_id_seq, record_event_id_seq"
                         " TO morvane_station;"
                         "SELECT 'granted'"),
              "granted\n");
    Station other;
    other.SetRecordsUrl(server.UserAddress("morvane_station", "shared"));
    other.Write("morvane.ini", "[Station]\nName=line-2\n");
    ASSERT_EQ(other.Run({"--once", "--simulate", "2", "--programmed-by", "Bo"}), 0) << other.Err();
    SettleTrail(other);
    SendWaiting(server, "shared", other.Database(), server.UserAddress("morvane_station", "shared"),
                3);
    EXPECT_EQ(server.Sql("shared",
                         "SELECT station, count(seal_seq) FROM programming_record"
                         " GROUP BY station ORDER BY station"),
              "line-1|1\nline-2|2\n");
    ASSERT_EQ(other.Run({"--verify-records"}), 0) << other.Out() << other.Err();
    EXPECT_EQ(other.Out(), "15 rows of 2 stations: intact\n") << "with each station's six profiles";

    std::string error;
    std::unique_ptr<PostgresRecordStore> as_station =
        PostgresRecordStore::Open(server.UserAddress("morvane_station", "shared"), false, error);
    ASSERT_TRUE(as_station) << error;
    for (const char* sql :
         {"UPDATE programming_record SET attempts = 9", "DELETE FROM programming_record",
          "UPDATE profile_changes SET reason = 'x'", "DELETE FROM record_event",
          "UPDATE station_key SET public_key = ''", "SET session_replication_role = replica",
          "ALTER TABLE programming_record DISABLE TRIGGER USER"}) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(as_station->Call(sql, {}, "tampering", error));
        EXPECT_FALSE(error.empty());
        error.clear();
    }
    ASSERT_EQ(other.Run({"--verify-records"}), 0) << other.Out() << other.Err();

    as_station.reset();

    // A failure's row is sealed when the run ends with --once, and sent with
    // the rest (here by a forwarder of the test's own, which waits for it).
    other.Write("plan.json", R"([{"serial": 4001}, {"serial": 4002, "password": "pw"}])");
    EXPECT_EQ(other.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Bo"}), 1)
        << other.Err();
    {
        std::unique_ptr<SqliteRecordStore> local =
            SqliteRecordStore::Open(other.Database(), false, error);
        ASSERT_TRUE(local) << error;
        RecordQuery failed;
        failed.result = ResultFilter::kFailed;
        std::vector<ProgrammingRecord> rows = test::AllRows(*local, error, failed);
        ASSERT_EQ(rows.size(), 1u) << error;
        EXPECT_NE(rows[0].seal.seq, 0);
    }
    SendWaiting(server, "shared", other.Database(), server.UserAddress("morvane_station", "shared"),
                5);
    EXPECT_EQ(server.Sql("shared",
                         "SELECT count(*), count(seal_seq) FROM programming_record"
                         " WHERE station = 'line-2' AND serial IN (4001, 4002)"),
              "2|2\n");
}

// A file from before rows were sealed: its rows are listed as not sealed,
// not as tampering, and the rows written since are sealed after them.
TEST(SealedRows, RowsFromBeforeSealingAreCountedNotFailed) {
    Station station;
    fs::create_directories(fs::path(station.Database()).parent_path());
    ASSERT_EQ(SqliteExec(station.Database(),
                         "CREATE TABLE programming_record (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                         " attempt_id TEXT NOT NULL, waiting INTEGER NOT NULL DEFAULT 0,"
                         " started_utc TEXT NOT NULL, ended_utc TEXT NOT NULL,"
                         " station TEXT NOT NULL, programmed_by TEXT NOT NULL, model TEXT NOT NULL,"
                         " serial INTEGER NOT NULL, firmware TEXT NOT NULL,"
                         " usb_position INTEGER NOT NULL, profile_name TEXT NOT NULL,"
                         " profile_sha256 TEXT NOT NULL, result_code INTEGER NOT NULL,"
                         " result_text TEXT NOT NULL, operator_name TEXT NOT NULL DEFAULT '',"
                         " step TEXT NOT NULL DEFAULT '', command TEXT NOT NULL DEFAULT '',"
                         " verified TEXT NOT NULL DEFAULT 'off',"
                         " attempts INTEGER NOT NULL DEFAULT 1);"
                         "INSERT INTO programming_record (attempt_id, started_utc, ended_utc,"
                         " station, programmed_by, model, serial, firmware, usb_position,"
                         " profile_name, profile_sha256, result_code, result_text) VALUES"
                         " ('a1', '2026-12-01T10:00:00.000Z', '2026-12-01T10:00:01.000Z',"
                         " 'line-1', 'Ann', 'KLV20', 11, '1.0', 1, 'P', '', 0, 'programmed'),"
                         " ('a2', '2026-12-01T11:00:00.000Z', '2026-12-01T11:00:01.000Z',"
                         " 'line-1', 'Ann', 'KLV20', 12, '1.0', 1, 'P', '', 0, 'programmed');"
                         "PRAGMA user_version = 3;"),
              "");
    station.Write("morvane.ini", "[Station]\nName=line-1\n");
    ASSERT_EQ(station.Run({"--once", "--simulate", "2", "--programmed-by", "Ann"}), 0)
        << station.Err();
    SettleTrail(station);
    ASSERT_EQ(station.Run({"--verify-records"}), 0) << station.Out() << station.Err();
    EXPECT_EQ(station.Out(),
              "10 rows of 1 station: intact (2 rows were written before rows were sealed and are "
              "not sealed)\n");
    ASSERT_EQ(station.Run({"--records", "--format", "csv"}), 0) << station.Err();
    std::vector<std::string> lines = test::Lines(station.Out());
    ASSERT_EQ(lines.size(), 5u) << station.Out();
    // Newest first: the two sealed rows (the loggers are programmed side by
    // side: either may have been sealed first), then the older ones, listed
    // as not sealed.
    auto sealed = [&lines](size_t i) { return lines[i].substr(lines[i].rfind(',')); };
    EXPECT_EQ(sealed(0), ",sealed");
    std::vector<std::string> newest = {sealed(1), sealed(2)};
    std::sort(newest.begin(), newest.end());
    EXPECT_EQ(newest, (std::vector<std::string>{",\"1\"", ",\"2\""}));
    EXPECT_EQ(sealed(3), ",\"not sealed\"");
    EXPECT_EQ(sealed(4), ",\"not sealed\"");
}

// A file of the version that first sealed rows (schema 4, no operator_login,
// dumped from a record that version made): its rows still verify after this
// version brings the file up to date, a new row with the login of the account
// signed in is sealed and verifies, and a changed login, on a new row or on
// one sealed before logins were kept, is found.
TEST(SealedRows, RowsSealedBeforeLoginsStillVerifyAndALoginIsSealed) {
    Station station;
    fs::create_directories(fs::path(station.Database()).parent_path());
    ASSERT_EQ(
        SqliteExec(station.Database(), test::Slurp(std::string(std::getenv("MORVANE_SOURCE_DIR")) +
                                                   "/tests/records/data/sealed-v4.sql")),
        "");
    ASSERT_EQ(station.Run({"--verify-records"}), 0) << station.Out() << station.Err();
    EXPECT_EQ(station.Out(), "2 rows of 1 station: intact\n");

    {
        std::string error;
        std::unique_ptr<SqliteRecordStore> store =
            SqliteRecordStore::Open(station.Database(), false, error);
        ASSERT_TRUE(store) << error;
        ProgrammingRecord row = test::SampleRow("2027-01-04T04:00:00.000Z", 1003);
        row.attempt_id = std::string(32, 'c');
        row.station = "line-2";
        row.operator_name = "Ann Smith";
        row.operator_login = "ann";
        ASSERT_TRUE(store->Write(row, error)) << error;
        ASSERT_TRUE(store->Seal(row.attempt_id, error)) << error;
    }
    const std::string db = station.Database();
    EXPECT_EQ(SqliteExec(db, "SELECT 1 FROM record_event, profile_changes"), "");
    ASSERT_EQ(station.Run({"--verify-records"}), 0) << station.Out() << station.Err();
    EXPECT_EQ(station.Out(), "3 rows of 2 stations: intact\n");
    // The guard of sealed rows, made again at the update, covers the login.
    EXPECT_NE(SqliteExec(db, "UPDATE programming_record SET operator_login = 'eve'"), "");

    ASSERT_EQ(SqliteExec(db, "PRAGMA wal_checkpoint(TRUNCATE)"), "");
    const std::string pristine = station.Work() + "/pristine.sqlite";
    fs::copy_file(db, pristine);
    const struct {
        const char* what;
        const char* sql;
        const char* found;
    } kCases[] = {
        {"a changed login",
         "UPDATE programming_record SET operator_login = 'eve' WHERE station = 'line-2'",
         "station line-2: row 1 (attempt "},
        {"a login removed",
         "UPDATE programming_record SET operator_login = '' WHERE station = 'line-2'",
         "station line-2: row 1 (attempt "},
        {"a login given to a row sealed without one",
         "UPDATE programming_record SET operator_login = 'eve' WHERE station = 'line-1' AND "
         "seal_seq = 2",
         "station line-1: row 2 (attempt "},
    };
    for (const auto& tampering : kCases) {
        SCOPED_TRACE(tampering.what);
        fs::remove(db + "-wal");
        fs::remove(db + "-shm");
        fs::copy_file(pristine, db, fs::copy_options::overwrite_existing);
        ASSERT_EQ(SqliteExec(db, std::string("DROP TRIGGER programming_record_sealed_update;") +
                                     tampering.sql),
                  "");
        ExpectFound(station, {tampering.what, "", tampering.found}, "");
    }
}

// What a row says besides the attempt: the station by its [Station] Name,
// the profile's fingerprint (its first digits where people read it) and
// whether the clock was synchronised, which the batch report sums up.
TEST(SealedRows, RowsNameTheStationTheProfilesFingerprintAndTheClock) {
    Station station;
    station.Write("morvane.ini", "[Station]\nName=Cold store 3\n");
    ASSERT_EQ(station.Run({"--once", "--simulate", "2", "--programmed-by", "Ann"}), 0)
        << station.Err();
    ASSERT_EQ(station.Run({"--records", "--format", "json", "--limit", "1"}), 0) << station.Err();
    const std::string json = station.Out();
    const bool synced = ClockSynchronised();
    EXPECT_NE(json.find("\"station\":\"Cold store 3\""), std::string::npos) << json;
    EXPECT_NE(json.find(synced ? "\"clock_synced\":1" : "\"clock_synced\":0"), std::string::npos)
        << json;
    const size_t at = json.find("\"profile_sha256\":\"");
    ASSERT_NE(at, std::string::npos) << json;
    const std::string fingerprint = json.substr(at + 18, 64);
    ASSERT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos) << fingerprint;

    ASSERT_EQ(station.Run({"--records"}), 0) << station.Err();
    EXPECT_NE(station.Out().find(fingerprint.substr(0, 12) + "  "), std::string::npos)
        << station.Out();
    EXPECT_EQ(station.Out().find(fingerprint.substr(0, 13)), std::string::npos) << station.Out();

    ASSERT_EQ(station.Run({"--report", "--output", "batch.pdf"}), 0) << station.Err();
    std::string text = testing::PdfText(station.Work() + "/batch.pdf");
    EXPECT_NE(text.find("Cold store 3"), std::string::npos) << text;
    EXPECT_NE(text.find("(fingerprint " + fingerprint.substr(0, 12) + ")"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("clock was not synchronised for 2 of these 2 rows") != std::string::npos,
              !synced)
        << text;
}

}  // namespace
}  // namespace morvane
