// The programming record on a PostgreSQL server the test starts itself: rows
// of simulated programming arrive and are listed from the server; rows made
// while the server is down wait on the station and arrive once it is up, each
// exactly once; the connection password never shows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "postgres_server.h"
#include "records/connection_text.h"
#include "records/postgres_record_store.h"
#include "records/programming_recorder.h"
#include "records/record_forwarder.h"
#include "records/sqlite_record_store.h"
#include "station.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPassword = "s3cret-Pw";

#define REQUIRE_SERVER(server)              \
    if (!(server).Available()) {            \
        GTEST_SKIP() << (server).Problem(); \
    }

// Polls `done` for up to `limit`.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

ProgrammingRecord Row(int64_t serial) {
    ProgrammingRecord r;
    r.attempt_id = NewAttemptId();
    r.started_utc = "2026-12-15T10:00:0" + std::to_string(serial % 10) + ".000Z";
    r.ended_utc = r.started_utc;
    r.station = "bench-3";
    r.programmed_by = "Ann";
    r.model = "KLV21";
    r.serial = serial;
    r.firmware = "1.36.4";
    r.usb_position = 1;
    r.profile_name =
        "Fridge 2-8 \xC2\xB0"
        "C";
    r.profile_sha256 = std::string(64, 'a');
    r.result_text = "programmed";
    return r;
}

TEST(PostgresRecords, ProgrammingWhileTheServerIsDownThenUpReachesItOnce) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    test::Station station;
    station.SetRecordsUrl(server.Address("postgres", kPassword));

    // Down: programming goes on, the operator is told once, rows wait.
    EXPECT_EQ(station.Run({"--once", "--simulate", "2", "--programmed-by", "Ann"}), 0)
        << station.Err();
    std::string told = station.Out() + station.Err();
    EXPECT_NE(told.find("The records server cannot be reached."), std::string::npos) << told;
    EXPECT_EQ(told.find("The records server cannot be reached.", told.find("reached.") + 1),
              std::string::npos)
        << "told more than once: " << told;
    EXPECT_EQ(told.find(kPassword), std::string::npos) << told;

    // Up: the next run sends what waited with its own row.
    ASSERT_TRUE(server.Start());
    EXPECT_EQ(station.Run({"--once", "--simulate", "1", "--programmed-by", "Bob"}), 0)
        << station.Err();
    EXPECT_EQ(server.Sql("postgres",
                         "SELECT programmed_by, count(*), count(DISTINCT attempt_id) FROM "
                         "programming_record GROUP BY programmed_by ORDER BY programmed_by"),
              "Ann|2|2\nBob|1|1\n");

    // --records lists the server's rows, without the password.
    ASSERT_EQ(station.Run({"--records", "--format", "csv"}), 0) << station.Err();
    std::vector<std::string> lines = test::Lines(station.Out());
    EXPECT_EQ(lines.size(), 4u) << station.Out();  // the header and three rows
    EXPECT_NE(station.Err().find("records of postgresql://morvane:***@"), std::string::npos)
        << station.Err();
    EXPECT_EQ((station.Out() + station.Err()).find(kPassword), std::string::npos);

    // Nothing waits on the station any more.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(station.Database().c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*), sum(waiting) FROM programming_record", -1, &st,
                       nullptr);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 3);
    EXPECT_EQ(sqlite3_column_int(st, 1), 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

TEST(PostgresRecords, ForwarderRetriesUntilReachableAndNeverStoresARowTwice) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    testing::TempFolder folder;
    std::string path = folder.File("records.sqlite");
    std::string error;
    std::unique_ptr<SqliteRecordStore> local = SqliteRecordStore::Open(path, true, error);
    ASSERT_TRUE(local) << error;
    local->SetWaitingForServer(true);
    ASSERT_TRUE(local->Append(Row(1), error)) << error;
    ASSERT_TRUE(local->Append(Row(2), error)) << error;

    std::mutex mutex;
    std::vector<std::string> told;
    RecordForwarderOptions options;
    options.local_path = path;
    options.server = server.Address("postgres", kPassword);
    options.retry = 100ms;
    options.tell_operator = [&](const std::string& reason) {
        std::lock_guard<std::mutex> lock(mutex);
        told.push_back(reason);
    };
    {
        RecordForwarder forwarder(options);
        auto told_count = [&] {
            std::lock_guard<std::mutex> lock(mutex);
            return told.size();
        };
        ASSERT_TRUE(WaitFor([&] { return told_count() > 0; }, 10s));
        // A row made while the server is down waits with the others.
        ASSERT_TRUE(local->Append(Row(3), error)) << error;
        forwarder.Wake();
        std::this_thread::sleep_for(300ms);  // a few more failed tries
        EXPECT_EQ(forwarder.Sent(), 0);

        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(WaitFor([&] { return forwarder.Sent() == 3; }, 15s)) << forwarder.Sent();
        EXPECT_EQ(told_count(), 1u);

        // The server committed but the station never learnt it: every row is
        // sent again, and the server keeps one of each.
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(db, 2000);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE programming_record SET waiting = 1", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
        forwarder.Wake();
        ASSERT_TRUE(WaitFor([&] { return forwarder.Sent() == 6; }, 15s)) << forwarder.Sent();
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].find(kPassword), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("postgresql://morvane:***@"), std::string::npos) << told[0];

    std::unique_ptr<PostgresRecordStore> remote =
        PostgresRecordStore::Open(server.Address("postgres", kPassword), false, error);
    ASSERT_TRUE(remote) << error;
    std::vector<ProgrammingRecord> rows;
    ASSERT_TRUE(remote->Query({}, rows, error)) << error;
    ASSERT_EQ(rows.size(), 3u);
    std::vector<ProgrammingRecord> mine;
    ASSERT_TRUE(local->Query({}, mine, error)) << error;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Newest first on both sides; every value as the station wrote it.
        EXPECT_EQ(rows[i].attempt_id, mine[i].attempt_id);
        EXPECT_EQ(rows[i].serial, mine[i].serial);
        EXPECT_EQ(rows[i].profile_name, mine[i].profile_name);
        EXPECT_EQ(rows[i].started_utc, mine[i].started_utc);
    }
    RecordQuery by_serial;
    by_serial.has_serial = true;
    by_serial.serial = 2;
    rows.clear();
    ASSERT_TRUE(remote->Query(by_serial, rows, error)) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].serial, 2);
    std::vector<ProgrammingRecord> waiting;
    ASSERT_TRUE(local->Waiting(10, waiting, error));
    EXPECT_TRUE(waiting.empty());
}

TEST(ConnectionText, PasswordsAreMaskedInEveryForm) {
    struct Case {
        std::string address;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{
             {"postgresql://ann:pw@db.example/records", "postgresql://ann:***@db.example/records"},
             {"postgres://ann:p%40w:x@h1,h2:5433/r?sslmode=require",
              "postgres://ann:***@h1,h2:5433/r?sslmode=require"},
             {"postgresql://ann@db/records?password=pw&sslmode=require",
              "postgresql://ann@db/records?password=***&sslmode=require"},
             {"POSTGRESQL://db/records", "POSTGRESQL://db/records"},
             {"host=db password='p w\\'x' user=ann", "host=db password=*** user=ann"},
             {"host=db password = pw", "host=db password = ***"},
             {"host=db mypassword=x", "host=db mypassword=x"},
         }) {
        EXPECT_EQ(MaskConnectionPassword(c.address), c.shown) << c.address;
    }
    EXPECT_TRUE(IsPostgresAddress("postgres://h/db"));
    EXPECT_FALSE(IsPostgresAddress("mysql://h/db"));
    EXPECT_FALSE(IsPostgresAddress("/var/lib/records.sqlite"));
}

}  // namespace
}  // namespace morvane
