// The programming record on a PostgreSQL server the test starts itself,
// through the program: rows of simulated programming arrive and are listed
// from the server; rows made while the server is down wait on the station and
// arrive once it is up, each exactly once; the connection password never
// shows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "postgres_server.h"
#include "records/connection_text.h"
#include "station.h"

namespace morvane {
namespace {

using test::kPassword;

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

// libpq's multi-line messages reach the operator as one sentence.
TEST(ConnectionText, ClientMessagesBecomeOneSentence) {
    struct Case {
        std::string message;
        std::string sentence;
    };
    for (const Case& c : std::vector<Case>{
             {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused\n"
              "\tIs the server running on that host and accepting TCP/IP connections?\n",
              "connection to server at \"127.0.0.1\", port 1 failed: Connection refused"},
             {"WARNING:  terminating connection because of crash of another server process\n"
              "DETAIL:  The postmaster has commanded this server process to roll back\n",
              "terminating connection because of crash of another server process"},
             {"\nFATAL:  the database system is shutting down\n",
              "the database system is shutting down"},
             {"out of memory", "out of memory"},
             {"", ""},
         }) {
        EXPECT_EQ(OneSentence(c.message), c.sentence) << c.message;
    }
}

}  // namespace
}  // namespace morvane
