// Sending the station's waiting rows to a PostgreSQL server the test starts
// itself: the sending thread retries until the server is up, tells the
// operator once, and the server keeps each row once even when sent again.
// Run under ThreadSanitizer too.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "postgres_server.h"
#include "records/postgres_record_store.h"
#include "records/programming_recorder.h"
#include "records/record_forwarder.h"
#include "records/sqlite_record_store.h"
#include "sample_row.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::kPassword;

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

// The station's file, its rows written as waiting for the server.
std::unique_ptr<SqliteRecordStore> WaitingStore(const std::string& path) {
    std::string error;
    std::unique_ptr<SqliteRecordStore> local = SqliteRecordStore::Open(path, true, error);
    EXPECT_TRUE(local) << error;
    if (local) {
        local->SetWaitingForServer(true);
    }
    return local;
}

// Writes the row as final: sealed, so that it is sent.
bool WriteFinal(SqliteRecordStore& local, const ProgrammingRecord& row, std::string& error) {
    return local.Write(row, error) && local.Seal(row.attempt_id, error);
}

// The rows the station still has to send.
std::vector<ProgrammingRecord> StillWaiting(SqliteRecordStore& local) {
    std::vector<ProgrammingRecord> waiting;
    std::string error;
    EXPECT_TRUE(local.Waiting(10, waiting, error)) << error;
    return waiting;
}

// Made on the station, so with the attempt's id the server keeps it once by.
ProgrammingRecord Row(int64_t serial) {
    ProgrammingRecord r =
        test::SampleRow("2026-12-15T10:00:0" + std::to_string(serial % 10) + ".000Z", serial);
    r.attempt_id = NewAttemptId();
    return r;
}

TEST(PostgresRecords, ForwarderRetriesUntilReachableAndNeverStoresARowTwice) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    testing::TempFolder folder;
    std::string path = folder.File("records.sqlite");
    std::unique_ptr<SqliteRecordStore> local = WaitingStore(path);
    ASSERT_TRUE(local);
    std::string error;
    ASSERT_TRUE(WriteFinal(*local, Row(1), error)) << error;
    ASSERT_TRUE(WriteFinal(*local, Row(2), error)) << error;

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
        ASSERT_TRUE(WriteFinal(*local, Row(3), error)) << error;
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
    rows = test::AllRows(*remote, error, RecordQuery());
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(rows.size(), 3u);
    std::vector<ProgrammingRecord> mine;
    mine = test::AllRows(*local, error, RecordQuery());
    ASSERT_TRUE(error.empty()) << error;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Newest first on both sides; every value as the station wrote it.
        EXPECT_EQ(rows[i].attempt_id, mine[i].attempt_id);
        EXPECT_EQ(rows[i].serial, mine[i].serial);
        EXPECT_EQ(rows[i].profile_name, mine[i].profile_name);
        EXPECT_EQ(rows[i].started_utc, mine[i].started_utc);
        // The seal as the station made it.
        EXPECT_EQ(rows[i].seal.link, mine[i].seal.link);
        EXPECT_EQ(rows[i].seal.signature, mine[i].seal.signature);
        EXPECT_NE(rows[i].seal.seq, 0);
    }
    RecordQuery by_serial;
    by_serial.has_serial = true;
    by_serial.serial = 2;
    rows.clear();
    rows = test::AllRows(*remote, error, by_serial);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].serial, 2);
    EXPECT_TRUE(StillWaiting(*local).empty());
}

// A logger that keeps failing makes one row whose count grows; it reaches
// the server once its run has ended and it is sealed, with its last count,
// and a late copy without the seal never changes it.
TEST(PostgresRecords, ARunOfFailuresReachesTheServerSealed) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    testing::TempFolder folder;
    std::string path = folder.File("records.sqlite");
    std::unique_ptr<SqliteRecordStore> local = WaitingStore(path);
    ASSERT_TRUE(local);
    std::string error;
    ProgrammingRecord row = Row(7);
    row.result_code = -2;
    ASSERT_TRUE(local->Write(row, error)) << error;
    ASSERT_TRUE(WriteFinal(*local, Row(8), error)) << error;
    RecordForwarderOptions options;
    options.local_path = path;
    options.server = server.Address("postgres");
    {
        RecordForwarder forwarder(options);
        // The sealed row goes; the run still going on waits.
        ASSERT_TRUE(WaitFor([&] { return forwarder.Sent() == 1; }, 15s));
        row.attempts = 3;
        row.ended_utc = "2026-12-15T10:05:00.000Z";
        ASSERT_TRUE(WriteFinal(*local, row, error)) << error;
        forwarder.Wake();
        ASSERT_TRUE(WaitFor([&] { return forwarder.Sent() == 2; }, 15s));
    }
    EXPECT_EQ(server.Sql("postgres",
                         "SELECT count(*), max(attempts), max(ended_utc) = "
                         "'2026-12-15T10:05:00.000Z', count(seal_seq) FROM programming_record"),
              "2|3|t|2\n");
    EXPECT_EQ(server.Sql("postgres", "SELECT station, length(public_key) FROM station_key"),
              "bench-3|64\n");
    std::unique_ptr<PostgresRecordStore> remote =
        PostgresRecordStore::Open(server.Address("postgres"), false, error);
    ASSERT_TRUE(remote) << error;
    ProgrammingRecord stale = row;
    stale.attempts = 4;
    stale.seal = RowSeal();
    ASSERT_TRUE(remote->Write(stale, error)) << error;
    EXPECT_EQ(server.Sql("postgres", "SELECT max(attempts) FROM programming_record"), "3\n");
    EXPECT_TRUE(StillWaiting(*local).empty());
}

// Two outages of the server in one run: each told when it begins, and again
// when the rows that waited through it are on the server, with their number.
TEST(PostgresRecords, EachOutageIsToldWhenItBeginsAndWhenItsRowsAreSent) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    testing::TempFolder folder;
    std::string path = folder.File("records.sqlite");
    std::unique_ptr<SqliteRecordStore> local = WaitingStore(path);
    ASSERT_TRUE(local);
    std::mutex mutex;
    std::vector<std::string> told;  // "began: ..." and "sent N"
    RecordForwarderOptions options;
    options.local_path = path;
    options.server = server.Address("postgres", kPassword);
    options.retry = 100ms;
    options.tell_operator = [&](const std::string& reason) {
        std::lock_guard<std::mutex> lock(mutex);
        told.push_back("began: " + reason);
    };
    options.tell_recovered = [&](int rows) {
        std::lock_guard<std::mutex> lock(mutex);
        told.push_back("sent " + std::to_string(rows));
    };
    auto told_count = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return told.size();
    };
    std::string error;
    RecordForwarder forwarder(options);
    int serial = 0;
    int expected_sent = 0;
    for (int outage_rows : {1, 3}) {
        SCOPED_TRACE("an outage of " + std::to_string(outage_rows) + " rows");
        ASSERT_TRUE(WriteFinal(*local, Row(++serial), error)) << error;
        forwarder.Wake();
        ++expected_sent;
        ASSERT_TRUE(WaitFor([&] { return forwarder.Sent() == expected_sent; }, 15s));
        const size_t before = told_count();
        ASSERT_TRUE(server.Stop());
        for (int i = 0; i < outage_rows; ++i) {
            ASSERT_TRUE(WriteFinal(*local, Row(++serial), error)) << error;
            forwarder.Wake();
        }
        ASSERT_TRUE(WaitFor([&] { return told_count() == before + 1; }, 15s));
        std::this_thread::sleep_for(300ms);  // a few more failed tries, none told
        EXPECT_EQ(told_count(), before + 1);
        ASSERT_TRUE(server.Start());
        expected_sent += outage_rows;
        ASSERT_TRUE(WaitFor([&] { return told_count() == before + 2; }, 15s));
        EXPECT_EQ(forwarder.Sent(), expected_sent);
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(told[before].rfind("began: ", 0), 0u) << told[before];
        EXPECT_EQ(told[before].find(kPassword), std::string::npos) << told[before];
        EXPECT_EQ(told[before + 1], "sent " + std::to_string(outage_rows));
    }
    EXPECT_EQ(told_count(), 4u);
    EXPECT_TRUE(StillWaiting(*local).empty());
}

// A server that accepts and never answers: closing ends at once whenever it
// hangs, and the rows stay waiting on the station.
TEST(PostgresRecords, AHungServerNeverHoldsUpClosing) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    for (bool connected_first : {false, true}) {
        SCOPED_TRACE(connected_first ? "hung while connected" : "hung before connecting");
        testing::TempFolder folder;
        std::string path = folder.File("records.sqlite");
        std::unique_ptr<SqliteRecordStore> local = WaitingStore(path);
        ASSERT_TRUE(local);
        std::string error;
        RecordForwarderOptions options;
        options.local_path = path;
        options.server = server.Address("postgres", kPassword);
        std::optional<RecordForwarder> forwarder;
        forwarder.emplace(options);
        if (connected_first) {
            ASSERT_TRUE(WriteFinal(*local, Row(1), error)) << error;
            forwarder->Wake();
            ASSERT_TRUE(WaitFor([&] { return forwarder->Sent() == 1; }, 15s));
        }
        ASSERT_TRUE(server.Freeze());
        ASSERT_TRUE(WriteFinal(*local, Row(2), error)) << error;
        forwarder->Wake();
        std::this_thread::sleep_for(300ms);  // the call is under way and hangs
        auto begin = std::chrono::steady_clock::now();
        forwarder.reset();
        auto closing = std::chrono::steady_clock::now() - begin;
        server.Thaw();
        EXPECT_LT(closing, 1s);
        std::vector<ProgrammingRecord> waiting = StillWaiting(*local);
        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_EQ(waiting[0].serial, 2);
    }
    // Every call has a deadline, also without a stop.
    ASSERT_TRUE(server.Freeze());
    ServerCallLimits limits;
    limits.connect = 300ms;
    std::string error;
    auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        PostgresRecordStore::Open(server.Address("postgres", kPassword), true, error, limits));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_NE(error.find("no answer"), std::string::npos) << error;
    EXPECT_EQ(error.find(kPassword), std::string::npos) << error;
    server.Thaw();
}

// The server's own texts run over several lines ("WARNING: ...", "DETAIL:",
// "HINT:"): a notice never reaches the terminal, and a failure comes back as
// one sentence.
TEST(PostgresRecords, TheServersOwnTextsAreOneSentenceOrNothing) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    std::string error;
    std::unique_ptr<PostgresRecordStore> store =
        PostgresRecordStore::Open(server.Address("postgres", kPassword), true, error);
    ASSERT_TRUE(store) << error;
    ::testing::internal::CaptureStderr();
    bool ran = static_cast<bool>(store->Call(
        "DO $$ BEGIN RAISE WARNING 'terminating connection' USING DETAIL = 'the postmaster said "
        "so', HINT = 'reconnect'; END $$",
        {}, "warning", error));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(ran) << error;
    EXPECT_FALSE(
        store->Call("DO $$ BEGIN RAISE EXCEPTION 'the table is full' USING DETAIL = "
                    "'line two', HINT = 'line three'; END $$",
                    {}, "writing the record", error));
    EXPECT_EQ(error, "writing the record: the table is full");
}

}  // namespace
}  // namespace morvane
