// The SQLite store of the programming record, the listing formats and the
// texts a record is made of.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/windows1252.h"
#include "programming/programming_codes.h"
#include "records/programming_recorder.h"
#include "records/record_output.h"
#include "records/record_texts.h"
#include "records/sqlite_record_store.h"
#include "sample_row.h"
#include "tests/support/temp_folder.h"

namespace morvane {
namespace {

using testing::TempFolder;

// Exercises the SQLite record store on real files in a temporary folder, then the listing writer
// and the text functions that record values pass through. The store tests open a database, write
// sample rows and read them back through the store's own queries or through a second, read-only
// SQLite connection, so that the file is checked as well as the interface. The sample rows differ
// in start time, serial and result code, which is what ordering and filters work on. The output
// tests render rows into string streams and search for exact fragments. The umask and the time
// zone belong to the whole process, so the tests that change them put them back.
ProgrammingRecord Row(const std::string& started, int64_t serial, int32_t code = 0) {
    return test::SampleRow(started, serial, code);
}

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type. A path that
// cannot be read gives 0, so a missing file fails a comparison with 0600 instead of stopping the
// test.
mode_t Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A value read straight from the file, as another tool would.
std::string Pragma(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    // Without the create flag a missing file stays missing. The failure then shows at the prepare,
    // and the caller gets an empty string.
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        // The text belongs to the statement and is gone after the finalize, so it is copied first.
        // SQLite converts numbers here: a count of 1 arrives as "1".
        value = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    // The statement has to go before the connection, because sqlite3_close refuses to close while
    // one is open. Finalizing a null statement does nothing.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
}

TEST(SqliteRecordStore, CreatesFolderAndSchemaOnFirstUseInWalMode) {
    TempFolder folder;
    // Neither a nor b exists yet, so Open has to make both levels.
    std::string path = folder.File("a/b/records.sqlite");
    std::string error;
    auto store = SqliteRecordStore::Open(path, true, error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Write(Row("2026-12-15T10:00:00.000Z", 7), error)) << error;
    // The store is still open during these reads. WAL mode lets a second connection read beside
    // it, and going through SQLite also finds a row that is still in the -wal file.
    EXPECT_EQ(Pragma(path, "PRAGMA user_version"), std::to_string(kRecordsSchemaVersion));
    EXPECT_EQ(Pragma(path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(Pragma(path, "SELECT count(*) FROM programming_record"), "1");
}

TEST(SqliteRecordStore, RoundTripNewestFirstAndFilters) {
    TempFolder folder;
    std::string error;
    auto store = SqliteRecordStore::Open(folder.File("r.sqlite"), true, error);
    ASSERT_TRUE(store) << error;
    // Written out of order; a text that looks like SQL is kept as it is.
    ProgrammingRecord odd = Row("2026-12-14T09:00:00.000Z", 1001, -2);
    // If the name were pasted into the statement, its quote would end the literal and the rest
    // would run as SQL. The same text serves as a filter value further down, so reading is covered
    // as well as writing.
    odd.profile_name = "x'); DROP TABLE programming_record; --";
    for (const auto& r :
         {Row("2026-12-15T08:00:00.000Z", 1002), odd,
          Row("2026-12-16T07:00:00.000Z", 1001, static_cast<int32_t>(0x80020005))}) {
        ASSERT_TRUE(store->Write(r, error)) << error;
    }
    struct Case {
        RecordQuery query;
        std::vector<int64_t> serials;
    };
    // has_serial switches the filter on, so a serial number needs no reserved value that means
    // "any".
    RecordQuery by_serial;
    by_serial.has_serial = true;
    by_serial.serial = 1001;
    RecordQuery since;
    since.since_utc = "2026-12-15T00:00:00.000Z";
    // Filters narrow each other. Serial 1001 has rows on 14 and 16 December, and only the second
    // lies after the since time, so one row is left.
    RecordQuery both = since;
    both.has_serial = true;
    both.serial = 1001;
    RecordQuery until;
    until.until_utc = "2026-12-15T08:00:00.000Z";  // that start itself is left out
    RecordQuery profile;
    profile.profile_name = odd.profile_name;
    // Failed covers the small negative code and the 0x8002 code alike. In these rows only serial
    // 1002, with code 0, counts as programmed.
    RecordQuery failed;
    failed.result = ResultFilter::kFailed;
    RecordQuery programmed;
    programmed.result = ResultFilter::kProgrammed;
    // Expected serials are in listing order, newest first: 1001 of 16 December, 1002 of 15
    // December, 1001 of 14 December. An empty query sets no filter and returns all three.
    for (const Case& c : std::vector<Case>{{{}, {1001, 1002, 1001}},
                                           {by_serial, {1001, 1001}},
                                           {since, {1001, 1002}},
                                           {both, {1001}},
                                           {until, {1001}},
                                           {profile, {1001}},
                                           {failed, {1001, 1001}},
                                           {programmed, {1002}}}) {
        std::vector<ProgrammingRecord> rows;
        rows = test::AllRows(*store, error, c.query);
        ASSERT_TRUE(error.empty()) << error;
        std::vector<int64_t> serials;
        serials.reserve(rows.size());
        for (const auto& r : rows) {
            serials.push_back(r.serial);
        }
        // Two rows share serial 1001, so this comparison cannot tell which of them came back. The
        // result codes checked after the loop tell them apart.
        EXPECT_EQ(serials, c.serials) << c.query.since_utc << " " << c.query.serial;
    }
    std::vector<ProgrammingRecord> rows;
    rows = test::AllRows(*store, error, RecordQuery());
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(rows.size(), 3u);
    // Index 0 is the row of 16 December and index 2 the one of 14 December, although they were
    // written in another order.
    EXPECT_EQ(rows[0].result_code, static_cast<int32_t>(0x80020005));
    EXPECT_EQ(rows[2].profile_name, odd.profile_name);
    EXPECT_EQ(rows[2].result_code, -2);
    EXPECT_EQ(rows[1].profile_name, "Fridge 2-8 °C");
    EXPECT_EQ(rows[1].firmware, "1.36.4");
    EXPECT_EQ(rows[1].usb_position, 2);
}

TEST(SqliteRecordStore, FirstSchemaFileKeepsItsRowsAndGetsAttemptIds) {
    // A file as the first version of the program left it.
    TempFolder folder;
    std::string path = folder.File("v1.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // The table is spelled out here instead of being made by the store, so it keeps the old column
    // set whatever the current schema becomes. The start times 'a' and 'b' are no dates. Only
    // their order as text counts: with 'c' written later, the listing runs 13, 12, 11.
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TABLE programming_record (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                     " started_utc TEXT NOT NULL, ended_utc TEXT NOT NULL, station TEXT NOT"
                     " NULL, programmed_by TEXT NOT NULL, model TEXT NOT NULL, serial INTEGER"
                     " NOT NULL, firmware TEXT NOT NULL, usb_position INTEGER NOT NULL,"
                     " profile_name TEXT NOT NULL, profile_sha256 TEXT NOT NULL, result_code"
                     " INTEGER NOT NULL, result_text TEXT NOT NULL);"
                     "INSERT INTO programming_record VALUES (NULL, 'a', 'a', 's', 'p', 'KLV21',"
                     " 11, '', 1, 'n', '', 0, 'programmed');"
                     "INSERT INTO programming_record VALUES (NULL, 'b', 'b', 's', 'p', 'KLV21',"
                     " 12, '', 1, 'n', '', 0, 'programmed');"
                     "PRAGMA user_version = 1;",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    // Closed before the store opens the file, so that no other connection is in the way of the
    // upgrade.
    sqlite3_close(db);

    std::string error;
    // Create is false because the file is already there. The upgrade belongs to Open, as the
    // version is checked before anything is written.
    auto store = SqliteRecordStore::Open(path, false, error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(Pragma(path, "PRAGMA user_version"), std::to_string(kRecordsSchemaVersion));
    // A new row must fit into the upgraded table next to the old ones.
    ASSERT_TRUE(store->Write(Row("c", 13), error)) << error;
    std::vector<ProgrammingRecord> rows;
    rows = test::AllRows(*store, error, RecordQuery());
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].serial, 11);
    // Attempt ids are 32 characters long. Each old row needs an id of its own, so one default
    // value filled in for all of them would fail the next comparison.
    EXPECT_EQ(rows[2].attempt_id.size(), 32u);
    EXPECT_NE(rows[2].attempt_id, rows[1].attempt_id);
    EXPECT_NE(rows[1].attempt_id, rows[0].attempt_id);
    // Rows of before were not verified and stand for one attempt each.
    EXPECT_EQ(rows[2].verified, "off");
    EXPECT_EQ(rows[2].attempts, 1);
    EXPECT_EQ(rows[2].operator_name, "");
    // Rows made before a server was set up never wait to be sent.
    std::vector<ProgrammingRecord> waiting;
    // The limit of 10 is above the three rows present, so an empty answer means that none is
    // waiting, not even the row just written.
    ASSERT_TRUE(store->Waiting(10, waiting, error)) << error;
    EXPECT_TRUE(waiting.empty());
}

// Record times are compared as times: in a file of an earlier version (no
// check on its times) a row whose start is not a time passes no date bound
// and is listed as not a time; a new file takes no such row at all.
TEST(SqliteRecordStore, TimesAreComparedAsTimes) {
    TempFolder folder;
    std::string path = folder.File("v1.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    std::string sql =
        "CREATE TABLE programming_record (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " started_utc TEXT NOT NULL, ended_utc TEXT NOT NULL, station TEXT NOT"
        " NULL, programmed_by TEXT NOT NULL, model TEXT NOT NULL, serial INTEGER"
        " NOT NULL, firmware TEXT NOT NULL, usb_position INTEGER NOT NULL,"
        " profile_name TEXT NOT NULL, profile_sha256 TEXT NOT NULL, result_code"
        " INTEGER NOT NULL, result_text TEXT NOT NULL);"
        "PRAGMA user_version = 1;";
    const char* starts[] = {"2026-12-15T10:00:00.000Z", "garbage",
                            "9999-99-99T99:99:99.999Z", "2026-02-30T10:00:00.000Z",
                            "2026-12-15T10:00:00Z",     ""};
    int serial = 1;
    for (const char* start : starts) {
        sql += "INSERT INTO programming_record VALUES (NULL, '" + std::string(start) + "', '" +
               start + "', 's', 'p', 'KLV21', " + std::to_string(serial++) +
               ", '', 1, 'n', '', 0, 'programmed');";
    }
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    std::string error;
    auto store = SqliteRecordStore::Open(path, false, error);
    ASSERT_TRUE(store) << error;
    struct Case {
        const char* since;
        const char* until;
        size_t rows;
    } cases[] = {
        {"2000-01-01T00:00:00.000Z", "", 1},
        {"", "2999-01-01T00:00:00.000Z", 1},
        {"2026-12-16T00:00:00.000Z", "", 0},
        {"", "", 6},
    };
    for (const Case& c : cases) {
        RecordQuery query;
        query.since_utc = c.since;
        query.until_utc = c.until;
        std::vector<ProgrammingRecord> rows = test::AllRows(*store, error, query);
        ASSERT_TRUE(error.empty()) << error;
        ASSERT_EQ(rows.size(), c.rows) << c.since << " " << c.until;
        if (c.rows == 1) {
            EXPECT_EQ(rows[0].serial, 1);
        }
    }
    EXPECT_EQ(ShownTime("garbage", true, TimeStyle::kIso), "not a time (garbage)");
    EXPECT_EQ(ShownTime("2026-02-30T10:00:00.000Z", true, TimeStyle::kIso),
              "not a time (2026-02-30T10:00:00.000Z)");
    EXPECT_EQ(ShownTime("", true, TimeStyle::kTable), "not a time");
    EXPECT_EQ(ShownTime("2026-12-15T10:00:00.000Z", true, TimeStyle::kIso),
              "2026-12-15T10:00:00.000Z");

    // A new file keeps times only.
    auto fresh = SqliteRecordStore::Open(folder.File("new.sqlite"), true, error);
    ASSERT_TRUE(fresh) << error;
    for (const char* start : starts) {
        EXPECT_EQ(fresh->Write(Row(start, 7), error), start == starts[0]) << start;
    }
}

// A sealed row stays as it was sealed: written again it changes nothing, an
// UPDATE or DELETE of it is refused; only whether it waits for the server
// may change. Seals chain per station, from 1.
TEST(SqliteRecordStore, ASealedRowIsNeverChanged) {
    testing::TempFolder folder;
    const std::string path = folder.File("morvane/records.sqlite");
    std::string error;
    auto store = SqliteRecordStore::Open(path, true, error);
    ASSERT_TRUE(store) << error;
    ProgrammingRecord row = Row("2026-12-15T10:00:00.000Z", 1, -2);
    row.attempt_id = NewAttemptId();
    ProgrammingRecord other = Row("2026-12-15T10:01:00.000Z", 2);
    other.attempt_id = NewAttemptId();
    other.station = "bench-4";
    for (const ProgrammingRecord& r : {row, other}) {
        ASSERT_TRUE(store->Write(r, error) && store->Seal(r.attempt_id, error)) << error;
    }
    ASSERT_TRUE(store->Seal(row.attempt_id, error)) << error;  // sealed once only
    row.attempts = 5;
    ASSERT_TRUE(store->Write(row, error)) << error;
    std::vector<ProgrammingRecord> rows = test::AllRows(*store, error);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].attempts, 1);
    EXPECT_EQ(rows[1].seal.seq, 1);
    EXPECT_EQ(rows[0].seal.seq, 1);  // the first of its own station
    EXPECT_EQ(rows[1].seal.link.size(), 64u);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "UPDATE programming_record SET result_code = 0", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, "DELETE FROM programming_record", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(db, "UPDATE programming_record SET waiting = 1", nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    // The key beside the record, the user's alone.
    struct stat st {};
    ASSERT_EQ(::stat(folder.File("morvane/station-key.pem").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SqliteRecordStore, RefusesMissingFileWithoutCreateAndANewerSchema) {
    TempFolder folder;
    std::string error;
    EXPECT_FALSE(SqliteRecordStore::Open(folder.File("none.sqlite"), false, error));
    // SQLite's plain open would create the file on first use. A refusal must not leave an empty
    // database behind that a later start would take for a record.
    EXPECT_FALSE(std::filesystem::exists(folder.File("none.sqlite")));

    std::string path = folder.File("newer.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // Setting the version is enough to make SQLite write the file, so it exists with a version and
    // no tables. The number has to stay above kRecordsSchemaVersion for this case to mean
    // anything.
    sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Create permits making a file, not taking over one whose schema is unknown. The error text
    // has to name the reason.
    EXPECT_FALSE(SqliteRecordStore::Open(path, true, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

TEST(SqliteRecordStore, UnwritableFolderIsAnErrorNotACrash) {
    TempFolder folder;
    // A file where the folder should be: cannot be created, also as root.
    std::ofstream(folder.File("file")) << "x";
    std::string error;
    EXPECT_FALSE(SqliteRecordStore::Open(folder.File("file/records.sqlite"), true, error));
    // The null store alone does not say what went wrong, so the reason must come through error.
    EXPECT_FALSE(error.empty());
}

// The record names operators: whatever the umask, only its user may read it.
TEST(SqliteRecordStore, FolderAndFilesAreTheUsersAloneWhateverTheUmask) {
    // With 000 nothing is masked and a default create would leave files open to all, 022 would
    // leave them readable to others, and 077 already hides them. The result has to be the same for
    // all three.
    for (mode_t umask_value : {022, 000, 077}) {
        SCOPED_TRACE(umask_value);
        TempFolder folder;
        // The old mask is put back right after Open, before an assertion can leave the test with
        // the changed one in force.
        mode_t old = ::umask(umask_value);
        std::string path = folder.File("data/morvane/records.sqlite");
        std::string error;
        auto store = SqliteRecordStore::Open(path, true, error);
        ::umask(old);
        ASSERT_TRUE(store) << error;
        ASSERT_TRUE(store->Write(Row("2026-12-15T10:00:00.000Z", 7), error)) << error;
        EXPECT_EQ(Mode(folder.File("data/morvane")), 0700);
        // In WAL mode SQLite keeps these two files beside the database, and the -wal file holds
        // row contents too. The store stays open in this loop so that they are there to be
        // checked.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            EXPECT_EQ(Mode(path + suffix), 0600) << suffix;
        }
    }
    // What an older version left open is closed at the next start.
    TempFolder folder;
    std::string path = folder.File("morvane/records.sqlite");
    std::string error;
    // The returned store is not kept, so it is closed again at once and the second Open below is a
    // real restart.
    ASSERT_TRUE(SqliteRecordStore::Open(path, true, error)) << error;
    ::chmod(folder.File("morvane").c_str(), 0755);
    ::chmod(path.c_str(), 0644);
    ASSERT_TRUE(SqliteRecordStore::Open(path, true, error)) << error;
    EXPECT_EQ(Mode(folder.File("morvane")), 0700);
    EXPECT_EQ(Mode(path), 0600);
}

TEST(SqliteRecordStore, ASymlinkedDatabaseIsRefused) {
    TempFolder folder;
    std::ofstream(folder.File("elsewhere")) << "not a record";
    std::filesystem::create_directories(folder.File("morvane"));
    // The link is refused whether or not a file may be created.
    for (bool create : {true, false}) {
        // remove takes away the link and not its target. In the first round there is nothing to
        // remove, which is no error.
        std::filesystem::remove(folder.File("morvane/records.sqlite"));
        std::filesystem::create_symlink(folder.File("elsewhere"),
                                        folder.File("morvane/records.sqlite"));
        std::string error;
        EXPECT_FALSE(SqliteRecordStore::Open(folder.File("morvane/records.sqlite"), create, error));
        EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    }
    // The target must come through both attempts byte for byte, so the refusal has to happen
    // before SQLite touches it.
    std::ifstream in(folder.File("elsewhere"));
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "not a record");
    // SQLite can resolve a link and name its side files after the real file. Traces of an open
    // would then lie beside the target, not beside the link.
    EXPECT_FALSE(std::filesystem::exists(folder.File("elsewhere-journal")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("elsewhere-wal")));
}

// Pages of the listing: newest first, no row twice or missed, also when rows
// share a start time or are written between two pages.
TEST(SqliteRecordStore, PagesFollowTheirCursor) {
    TempFolder folder;
    std::string error;
    auto store = SqliteRecordStore::Open(folder.File("r.sqlite"), true, error);
    ASSERT_TRUE(store) << error;
    // Integer division makes the pairs: rows 0 and 1 start at second 10, rows 22 and 23 at second
    // 21, and row 24 stands alone at 22. Every second has two digits, so the times sort correctly
    // as text.
    for (int i = 0; i < 25; ++i) {
        // Pairs of rows with the same start time.
        std::string second = std::to_string(10 + i / 2);
        ASSERT_TRUE(store->Write(Row("2026-12-15T10:00:" + second + ".000Z", i), error));
    }
    std::vector<int64_t> serials;
    // No cursor asks for the first page.
    std::optional<RecordCursor> after;
    int pages = 0;
    do {
        RecordPage page;
        // Pages of 10 hold rows 24 to 15, 14 to 5 and 4 to 0. Both page breaks split a pair: 15
        // and 14 start at second 17, 5 and 4 at second 12. A cursor that knew only the start time
        // would skip or repeat a row there.
        ASSERT_TRUE(store->ReadPage({}, after, 10, page, error)) << error;
        for (const ProgrammingRecord& row : page.rows) {
            serials.push_back(row.serial);
        }
        if (pages++ == 0) {
            // Newer than every page still to come: not in this listing.
            ASSERT_TRUE(store->Write(Row("2026-12-15T11:00:00.000Z", 99), error));
        }
        // The last page carries no cursor, and that ends the loop.
        after = page.next;
    } while (after);
    EXPECT_EQ(pages, 3);
    std::vector<int64_t> expected;
    // The count runs down without a gap, so of two rows with the same start time the one written
    // later comes first.
    for (int i = 24; i >= 0; --i) {
        expected.push_back(i);
    }
    EXPECT_EQ(serials, expected);
}

// UTC is the default here so that expected texts do not depend on the time zone of the machine.
RecordOutputOptions Format(RecordFormat format, bool utc = true) {
    RecordOutputOptions options;
    options.format = format;
    options.utc = utc;
    return options;
}

TEST(RecordOutput, CsvQuotesPerRfc4180AndJsonLinesParse) {
    ProgrammingRecord r = Row("2026-12-15T10:00:00.000Z", 4711, -2);
    r.programmed_by = "Smith, \"Jo\"";
    r.profile_name = "two\nlines";
    r.operator_name = "Eve";
    r.step = "channel limits";
    r.command = "0DC6";
    r.verified = "no";
    r.attempts = 3;
    r.operator_login = "eve";
    std::ostringstream csv;
    WriteRecords({r}, Format(RecordFormat::kCsv), csv);
    std::string text = csv.str();
    EXPECT_EQ(text.substr(0, text.find("\r\n")),
              "started,ended,station,operator,programmed_by,model,serial,firmware,usb_position,"
              "profile,profile_sha256,code,text,step,command,verified,attempts,clock_synced,"
              "operator_login,"
              "sealed");
    // Every text quoted, numbers as they are.
    EXPECT_NE(text.find(R"(,"Eve","Smith, ""Jo""","KLV21",4711,"1.36.4",2,"two)"
                        "\n"
                        R"(lines",)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(R"(,"-2","failed","channel limits","0DC6","no",3,-1,"eve","not sealed")"
                        "\r\n"),
              std::string::npos)
        << text;

    std::ostringstream json;
    WriteRecords({r, Row("2026-12-14T10:00:00.000Z", 1)}, Format(RecordFormat::kJson), json);
    std::istringstream lines(json.str());
    std::string line;
    std::vector<nlohmann::json> objects;
    while (std::getline(lines, line)) {
        objects.push_back(nlohmann::json::parse(line));
    }
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]["programmed_by"], "Smith, \"Jo\"");
    EXPECT_EQ(objects[0]["operator"], "Eve");
    EXPECT_EQ(objects[0]["operator_login"], "eve");
    EXPECT_EQ(objects[0]["profile"], "two\nlines");
    EXPECT_EQ(objects[0]["serial"], 4711);
    EXPECT_EQ(objects[0]["code"], "-2");
    EXPECT_EQ(objects[0]["attempts"], 3);
    EXPECT_EQ(objects[0]["verified"], "no");
    EXPECT_EQ(objects[0]["command"], "0DC6");
    EXPECT_EQ(objects[0]["started"], "2026-12-15T10:00:00.000Z");
    EXPECT_EQ(objects[1]["usb_position"], 2);

    std::ostringstream table;
    WriteRecords({}, Format(RecordFormat::kTable), table);
    EXPECT_EQ(table.str().substr(0, 7), "started");
}

// A row planted by another station (a shared server) holds what it likes.
TEST(RecordOutput, NothingHarmfulReachesATerminalOrASpreadsheet) {
    struct Case {
        std::string cell;
        std::string in_csv;
    };
    for (const Case& c : std::vector<Case>{
             {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
             {"+1+2", "\"'+1+2\""},
             {"-1+2", "\"'-1+2\""},
             {"@SUM(A1)", "\"'@SUM(A1)\""},
             {"\tx", "\"'\tx\""},
             {"\rx", "\"'\rx\""},
             {"Fridge", "\"Fridge\""},
             {"-42", "\"-42\""},  // a plain number is no formula
             // A formula after any separator a spreadsheet may split at.
             {"Line 3;=cmd|' /C calc'!A0", "\"Line 3;'=cmd|' /C calc'!A0\""},
             {"a,+1+2", "\"a,'+1+2\""},
             {"a\t@SUM(A1)", "\"a\t'@SUM(A1)\""},
             {"a;-3;b", "\"a;-3;b\""},
         }) {
        ProgrammingRecord r = Row("2026-12-15T10:00:00.000Z", 1);
        r.station = c.cell;
        std::ostringstream csv;
        WriteRecords({r}, Format(RecordFormat::kCsv), csv);
        EXPECT_NE(csv.str().find("," + c.in_csv + ","), std::string::npos) << c.cell << "\n"
                                                                           << csv.str();
    }
    ProgrammingRecord r = Row("2026-12-15T10:00:00.000Z", 1);
    r.operator_name = "Ann\x1B]0;owned\x07";
    r.result_text =
        "failed\x1B[2J\xC2\x9B"
        "31m";
    std::ostringstream table;
    WriteRecords({r}, Format(RecordFormat::kTable), table);
    EXPECT_EQ(table.str().find('\x1B'), std::string::npos) << table.str();
    EXPECT_EQ(table.str().find("\xC2\x9B"), std::string::npos) << table.str();
    EXPECT_NE(table.str().find("Ann\\x1B]0;owned"), std::string::npos) << table.str();
    RecordOutputOptions to_terminal = Format(RecordFormat::kCsv);
    to_terminal.terminal = true;
    std::ostringstream csv;
    WriteRecords({r}, to_terminal, csv);
    EXPECT_EQ(csv.str().find('\x1B'), std::string::npos) << csv.str();

    // JSON escapes the C0 and C1 controls, also a C1 byte that is no UTF-8;
    // other characters stay as they are.
    r.station = "x\x9Bq \xE2\x82\xAC\xC2\xA0";
    std::ostringstream json;
    WriteRecords({r}, Format(RecordFormat::kJson), json);
    for (const char* raw : {"\x1B", "\x07", "\xC2\x9B", "\x9Bq"}) {
        EXPECT_EQ(json.str().find(raw), std::string::npos) << json.str();
    }
    nlohmann::json object = nlohmann::json::parse(json.str());
    EXPECT_EQ(object["text"],
              "failed\x1B[2J\xC2\x9B"
              "31m");
    EXPECT_EQ(object["station"], "x\xC2\x9Bq \xE2\x82\xAC\xC2\xA0");
}

// The table shows the end, the operator, verification and the attempt count,
// in local time with its offset unless UTC is asked for.
TEST(RecordOutput, TableTimesAreLocalWithOffsetOrUtc) {
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may overwrite the text that getenv points to.
    std::string saved = old != nullptr ? old : "";
    ::setenv("TZ", "XYZ-05:30", 1);  // 5 h 30 east of UTC, without a zone database
    ::tzset();
    // 22:40:20 plus 5:30 is 04:10:20 on the next day, so the date has to move along with the hour.
    ProgrammingRecord r = Row("2026-12-15T22:40:20.123Z", 4711);
    r.ended_utc = "2026-12-15T22:41:05.456Z";
    r.operator_name = "Eve";
    r.verified = "yes";
    r.attempts = 4;
    struct Case {
        RecordFormat format;
        bool utc;
        std::vector<std::string> shown;
    };
    // The table drops the milliseconds and JSON keeps them. With utc set, CSV gives the stored
    // text unchanged.
    for (const Case& c : std::vector<Case>{
             {RecordFormat::kTable,
              false,
              {"2026-12-16 04:10:20 +05:30", "2026-12-16 04:11:05 +05:30", "Eve", "yes", "4"}},
             {RecordFormat::kTable, true, {"2026-12-15 22:40:20 UTC", "2026-12-15 22:41:05 UTC"}},
             {RecordFormat::kJson, false, {"\"2026-12-16T04:10:20.123+05:30\""}},
             {RecordFormat::kCsv, true, {"2026-12-15T22:41:05.456Z"}},
         }) {
        std::ostringstream out;
        WriteRecords({r}, Format(c.format, c.utc), out);
        for (const std::string& shown : c.shown) {
            EXPECT_NE(out.str().find(shown), std::string::npos) << shown << "\n" << out.str();
        }
    }
    std::ostringstream table;
    WriteRecords({r}, Format(RecordFormat::kTable), table);
    std::string header = table.str().substr(0, table.str().find('\n'));
    for (const char* column : {"ended", "operator", "verified", "attempts"}) {
        EXPECT_NE(header.find(column), std::string::npos) << header;
    }
    // An unset TZ and an empty one mean different things, so the null pointer decides which of the
    // two comes back.
    if (old != nullptr) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(RecordTexts, SinceDatesAreUtcAndStrict) {
    struct Case {
        const char* text;
        const char* normal;  // nullptr: refused
    };
    // Missing time parts are filled with zeros, and a space or a closing Z is accepted. Month 13,
    // hour 25, another date order, text after the date and an empty text are refused. The accepted
    // ones all come out in the same 24-character form, so comparing them as text compares them as
    // times.
    for (const Case& c : std::vector<Case>{
             {"2026-12-01", "2026-12-01T00:00:00.000Z"},
             {"2026-12-01T08:30", "2026-12-01T08:30:00.000Z"},
             {"2026-12-01T08:30:15Z", "2026-12-01T08:30:15.000Z"},
             {"2026-12-01 08:30:15", "2026-12-01T08:30:15.000Z"},
             {"2026-13-01", nullptr},
             {"2026-12-01T25:00", nullptr},
             {"01.12.2026", nullptr},
             {"2026-12-01'; --", nullptr},
             {"", nullptr},
         }) {
        std::optional<std::string> got = ParseSinceText(c.text);
        if (c.normal == nullptr) {
            EXPECT_FALSE(got) << c.text;
        } else {
            // The fallback word makes an unexpected refusal readable in the failure message, and
            // reading the value cannot throw.
            EXPECT_EQ(got.value_or("(refused)"), c.normal) << c.text;
        }
    }
    // The stored times sort as text against these.
    EXPECT_EQ(UtcTimeText(std::chrono::system_clock::time_point(
                  std::chrono::milliseconds(1700000000123LL))),
              "2023-11-14T22:13:20.123Z");
}

TEST(RecordTexts, CodesModelsAndFirmware) {
    EXPECT_EQ(ResultCodeText(0), "0");
    EXPECT_EQ(ResultCodeText(-2), "-2");
    EXPECT_EQ(ResultCodeText(-203), "-203");
    // Both kinds of code are negative as int32_t. Small ones print in decimal, while those of the
    // 0x8002 family print as their unsigned bits.
    EXPECT_EQ(ResultCodeText(static_cast<int32_t>(0x80020005)), "0x80020005");
    EXPECT_EQ(ResultMeaning(0), "programmed");
    EXPECT_FALSE(ResultMeaning(-2).empty());
    EXPECT_EQ(ResultMeaning(static_cast<int32_t>(0x80080007)), "the logger did not answer in time");
    // The low byte of the code appears in the sentence: 0x80020003 gives status 0x03.
    EXPECT_EQ(ResultMeaning(static_cast<int32_t>(0x80020003)),
              "the logger refused the command (status 0x03)");
    EXPECT_EQ(ModelText(268), "KLV23");
    // A model number without a name is shown as the number itself.
    EXPECT_EQ(ModelText(99), "99");
    // The last digit is the third part, the two before it the second and the rest the first: 1261
    // reads 1, 26, 1.
    EXPECT_EQ(FirmwareText(1261), "1.26.1");
    EXPECT_EQ(FirmwareText(1364), "1.36.4");
}

// Every code of every family, as the operator and the record see it: one
// sentence, never a constant's name or a line break.
TEST(RecordTexts, NoResultTextHoldsAnInternalName) {
    std::vector<int32_t> codes = {0, -1, -2, -3, static_cast<int32_t>(0x80000009),
                                  -1 /*0xFFFFFFFF*/};
    // Every low byte is tried in each family, so codes without wording of their own are tested
    // along with the others.
    for (uint32_t family : {0x50000000u, 0x80010000u, 0x80020000u, 0x80030000u, 0x80080000u}) {
        for (uint32_t low = 0; low <= 0xFF; ++low) {
            codes.push_back(static_cast<int32_t>(family | low));
        }
    }
    for (int32_t code = -201; code >= -300; --code) {
        codes.push_back(code);
    }
    for (int32_t error_number = 1; error_number < 140; ++error_number) {
        codes.push_back(error_number);
    }
    // Both sources of text are tried for each code. ProgrammingCodeText is converted to UTF-8
    // first, because it delivers Windows-1252.
    for (int32_t code : codes) {
        for (const std::string& text :
             {ResultMeaning(code), Windows1252ToUtf8(ProgrammingCodeText(code))}) {
            SCOPED_TRACE(ResultCodeText(code) + ": " + text);
            EXPECT_FALSE(text.empty());
            // Names of constants start with kErr or kCode, as kCodeWrongPassword does, so these
            // two prefixes are enough to catch one in a sentence.
            EXPECT_EQ(text.find("kErr"), std::string::npos);
            EXPECT_EQ(text.find("kCode"), std::string::npos);
            EXPECT_EQ(text.find('\n'), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace morvane
