// The programming record on a PostgreSQL server the test starts itself,
// through the program: rows of simulated programming arrive and are listed
// from the server; rows made while the server is down wait on the station and
// arrive once it is up, each exactly once; the connection password never
// shows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "postgres_server.h"
#include "records/connection_text.h"
#include "records/postgres_record_store.h"
#include "station.h"

namespace morvane {
namespace {

using test::kPassword;

// The rows of the station's file and how many of them wait for the server.
std::pair<int, int> RowsAndWaiting(const std::string& database) {
    sqlite3* db = nullptr;
    std::pair<int, int> counts{-1, -1};
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*), sum(waiting) FROM programming_record", -1, &st,
                           nullptr);
        if (sqlite3_step(st) == SQLITE_ROW) {
            counts = {sqlite3_column_int(st, 0), sqlite3_column_int(st, 1)};
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return counts;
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
    EXPECT_EQ(RowsAndWaiting(station.Database()), std::make_pair(3, 0));
}

// A server that accepts and never answers: programming ends as usual, the
// rows wait on the station, and the program does not wait for the server
// (before, it waited out the connection's time-out, or for ever once connected).
TEST(PostgresRecords, AHungServerDoesNotHoldUpTheEnd) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    test::Station station;
    station.SetRecordsUrl(server.Address("postgres", kPassword));
    ASSERT_TRUE(server.Freeze());
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(station.Run({"--once", "--simulate", "1", "--programmed-by", "Ann"}), 0)
        << station.Err();
    auto took = std::chrono::steady_clock::now() - begin;
    server.Thaw();
    EXPECT_LT(took, std::chrono::seconds(4)) << station.Err();
    EXPECT_EQ((station.Out() + station.Err()).find(kPassword), std::string::npos);
    EXPECT_EQ(RowsAndWaiting(station.Database()), std::make_pair(1, 1));
}

// An address libpq cannot read: its message repeats the address, and neither
// the program nor the store may show it as it is.
TEST(PostgresRecords, AnUnreadableAddressNeverShowsItsPassword) {
    for (const std::string& address :
         {std::string("postgresql://u:") + kPassword + "@[::1]x/db",
          std::string("postgresql://u:") + kPassword + "#x@[::1]x/db",
          std::string("host=/nonexistent password=") + kPassword + " port=1"}) {
        std::string error;
        EXPECT_FALSE(PostgresRecordStore::Open(address, false, error));
        EXPECT_EQ(error.find(kPassword), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_FALSE(error.empty());
    }
    test::Station station;
    for (const std::string& url : {std::string("postgresql://u:") + kPassword + "@[::1]x/db",
                                   std::string("mysql://u:") + kPassword + "/x@db/r"}) {
        station.SetRecordsUrl(url);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--records"},
              std::vector<std::string>{"--once", "--simulate", "1", "--programmed-by", "Ann"}}) {
            station.Run(args);
            EXPECT_EQ((station.Out() + station.Err()).find(kPassword), std::string::npos)
                << station.Err();
            EXPECT_NE((station.Out() + station.Err()).find("***"), std::string::npos)
                << station.Err();
        }
    }
}

// PGPASSWORD leaves the environment at start (no child gets it), and every
// connection the program makes gets it directly.
TEST(PostgresRecords, ThePasswordVariableStillReachesTheServer) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.AddPasswordUser("station", kPassword));
    test::Station station;
    station.SetRecordsUrl(server.UserAddress("station", "postgres"));
    // Without the password the row waits on the station.
    ::unsetenv("PGPASSWORD");
    EXPECT_EQ(station.Run({"--once", "--simulate", "1", "--programmed-by", "Ann"}), 0)
        << station.Err();
    EXPECT_EQ(RowsAndWaiting(station.Database()), std::make_pair(1, 1));
    ::setenv("PGPASSWORD", kPassword, 1);
    EXPECT_EQ(station.Run({"--once", "--simulate", "1", "--programmed-by", "Bob"}), 0)
        << station.Err();
    ::unsetenv("PGPASSWORD");
    EXPECT_EQ(RowsAndWaiting(station.Database()), std::make_pair(2, 0)) << station.Err();
    EXPECT_EQ(server.Sql("postgres", "SELECT count(*) FROM programming_record"), "2\n");
    EXPECT_EQ((station.Out() + station.Err()).find(kPassword), std::string::npos);
}

// The server keeps times as times: a table of the earlier version (times as
// text) is brought up to date by the next station that sends a row, a time
// there that is not one becomes no time, and a row without a time (also one
// another station wrote since) passes no date bound and is listed as not a
// time.
TEST(PostgresRecords, TimesAreStoredAndComparedAsTimes) {
    test::PostgresServer server;
    REQUIRE_SERVER(server);
    ASSERT_TRUE(server.Start());
    std::string row_values = "'s', 'p', 'KLV20', 77, '1.0', 1, 'n', '', 0, 'programmed'";
    ASSERT_EQ(
        server.Sql("postgres",
                   "CREATE TABLE records_schema (version integer NOT NULL);"
                   "INSERT INTO records_schema VALUES (2);"
                   "CREATE TABLE programming_record (id bigserial PRIMARY KEY,"
                   " attempt_id text NOT NULL UNIQUE, started_utc text NOT NULL,"
                   " ended_utc text NOT NULL, station text NOT NULL, programmed_by text NOT NULL,"
                   " model text NOT NULL, serial bigint NOT NULL, firmware text NOT NULL,"
                   " usb_position integer NOT NULL, profile_name text NOT NULL,"
                   " profile_sha256 text NOT NULL, result_code integer NOT NULL,"
                   " result_text text NOT NULL, operator_name text NOT NULL DEFAULT '',"
                   " step text NOT NULL DEFAULT '', command text NOT NULL DEFAULT '',"
                   " verified text NOT NULL DEFAULT 'off', attempts integer NOT NULL DEFAULT 1);"
                   "INSERT INTO programming_record (attempt_id, started_utc, ended_utc, station,"
                   " programmed_by, model, serial, firmware, usb_position, profile_name,"
                   " profile_sha256, result_code, result_text) VALUES"
                   " ('a1', '2026-12-15T10:00:00.000Z', '2026-12-15T10:00:01.000Z', " +
                       row_values + "), ('a2', 'zzz hostile', 'zzz', " + row_values +
                       "), ('a3', '2026-02-30T10:00:00.000Z', 'now', " + row_values +
                       "); SELECT 'made'"),
        "made\n");
    test::Station station;
    station.SetRecordsUrl(server.Address("postgres"));
    ASSERT_EQ(station.Run({"--once", "--simulate", "1", "--programmed-by", "Ann"}), 0)
        << station.Err();
    EXPECT_EQ(server.Sql("postgres",
                         "SELECT max(version) FROM records_schema;"
                         "SELECT data_type FROM information_schema.columns WHERE"
                         " table_name = 'programming_record' AND column_name = 'started_utc';"
                         "SELECT count(*) FROM programming_record WHERE started_utc = '-infinity'"),
              std::to_string(kServerRecordsSchemaVersion) + "\ntimestamp with time zone\n2\n");
    // Another station's row without a time, written since.
    EXPECT_EQ(server.Sql("postgres",
                         "INSERT INTO programming_record (attempt_id, started_utc, ended_utc,"
                         " station, programmed_by, model, serial, firmware, usb_position,"
                         " profile_name, profile_sha256, result_code, result_text) VALUES"
                         " ('a4', 'infinity', 'infinity', " +
                             row_values + "); SELECT 'added'"),
              "added\n");

    ASSERT_EQ(station.Run({"--records", "--since", "2000-01-01", "--format", "csv", "--utc"}), 0)
        << station.Err();
    std::vector<std::string> bounded = test::Lines(station.Out());
    ASSERT_EQ(bounded.size(), 3u) << station.Out();  // the header, Ann's row and a1
    EXPECT_EQ(bounded[2].rfind("\"2026-12-15T10:00:00.000Z\",\"2026-12-15T10:00:01.000Z\",", 0), 0u)
        << bounded[2];
    ASSERT_EQ(station.Run({"--records", "--format", "csv", "--utc"}), 0) << station.Err();
    std::string all = station.Out();
    EXPECT_EQ(test::Lines(all).size(), 6u) << all;
    EXPECT_NE(all.find("\"not a time (infinity)\""), std::string::npos) << all;
    EXPECT_NE(all.find("\"not a time (-infinity)\""), std::string::npos) << all;
    // The batch report's period is the times', not the hostile row's.
    ASSERT_EQ(station.Run({"--report", "--since", "2000-01-01", "--output", "r.pdf"}), 0)
        << station.Err();
    EXPECT_NE(station.Out().find("r.pdf: 2 loggers"), std::string::npos) << station.Out();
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
             // Unencoded characters that end other parts of an address.
             {"postgresql://u:se#cret@db/r", "postgresql://u:***@db/r"},
             {"postgresql://u:se?cr/et@db/r", "postgresql://u:***@db/r"},
             {"postgresql://u:p@ss@db:5432/r", "postgresql://u:***@db:5432/r"},
             {"postgresql://u@db/r?password=a#b/c?d&x=1", "postgresql://u@db/r?password=***&x=1"},
             {"mysql://u:pw@db/r", "mysql://u:***@db/r"},
             // Every keyword libpq takes as a password, its name percent-encoded too.
             {"postgresql://u@db/r?%70assword=pw&x=1", "postgresql://u@db/r?%70assword=***&x=1"},
             {"postgresql://u@db/r?%73slpassword=pw", "postgresql://u@db/r?%73slpassword=***"},
             {"postgresql://u@db/r?sslmode=require&sslpassword=pw",
              "postgresql://u@db/r?sslmode=require&sslpassword=***"},
             {"postgresql://u@db/r?PassWord=pw", "postgresql://u@db/r?PassWord=***"},
             {"host=db sslpassword=pw sslkey=k", "host=db sslpassword=*** sslkey=k"},
             {"host=db sslpassword = 'p w' user=u", "host=db sslpassword = *** user=u"},
         }) {
        EXPECT_EQ(MaskConnectionPassword(c.address), c.shown) << c.address;
    }
    // libpq's own texts repeat the address, or the password as it decoded it.
    struct Message {
        std::string address;
        std::string message;
    };
    for (const Message& m : std::vector<Message>{
             {"postgresql://u:secret@[::1]x/db",
              "invalid URI: unexpected character \"x\" at position 25 in URI (expected \":\" "
              "or \"/\"): \"postgresql://u:secret@[::1]x/db\""},
             {"postgresql://u:p%40secret@h/db", "password \"p@secret\" refused"},
             {"host=h password=secret", "bad option: password=secret user=u"},
             {"postgresql://h/db", "error in postgresql://x:secret@h/db"},
         }) {
        std::string shown = MaskLibraryMessage(m.message, ParseConnectionText(m.address));
        EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
        EXPECT_NE(shown.find("***"), std::string::npos) << shown;
    }
    EXPECT_EQ(OneSentence("WARNING:  terminating connection because of crash of another server "
                          "process\nDETAIL:  The postmaster has commanded this server process to "
                          "roll back\nHINT:  In a moment you should be able to reconnect.\n"),
              "terminating connection because of crash of another server process");

    EXPECT_TRUE(IsPostgresAddress("postgres://h/db"));
    EXPECT_FALSE(IsPostgresAddress("mysql://h/db"));
    EXPECT_FALSE(IsPostgresAddress("/var/lib/records.sqlite"));
}

}  // namespace
}  // namespace morvane
