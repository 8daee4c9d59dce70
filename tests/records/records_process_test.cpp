// The program as a new user meets it: programming simulated loggers once
// with --json, listing the record with --records, turning it off in
// morvane.ini, and a kill in the middle of programming.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "records/record_journal.h"
#include "station.h"
#include "tests/support/pdf_text.h"
#include "tests/support/small_disk.h"

namespace morvane {
namespace {

using test::Lines;
using test::Slurp;
using test::Station;
using testing::PdfText;
using testing::ReportTableRows;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Rows in the database as SQLite itself counts them, and its integrity check.
std::pair<int, std::string> CountAndCheck(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {-1, "cannot open"};
    }
    sqlite3_busy_timeout(db, 2000);
    int count = -1;
    std::string check;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM programming_record", -1, &st, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        count = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        check = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return {count, check};
}

// Another process's connection holding the record's write lock.
class LockedFile {
public:
    explicit LockedFile(const std::string& path) {
        ok_ = sqlite3_open(path.c_str(), &db_) == SQLITE_OK &&
              sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~LockedFile() {
        sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    bool Ok() const { return ok_; }

private:
    sqlite3* db_ = nullptr;
    bool ok_ = false;
};

// The serials in the record, in order.
std::vector<int64_t> RecordedSerials(const std::string& path) {
    std::vector<int64_t> serials;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT serial FROM programming_record ORDER BY serial", -1, &st,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                serials.push_back(sqlite3_column_int64(st, 0));
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return serials;
}

// The whole entries of a journal, read without touching it (the program
// may be writing it).
size_t WholeJournalEntries(const std::string& path) {
    const std::string bytes = Slurp(path);
    size_t entries = 0;
    size_t at = kRecordJournalMagicSize;
    auto u32 = [&bytes](size_t i) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) {
            v = (v << 8) | static_cast<unsigned char>(bytes[i + k]);
        }
        return v;
    };
    while (bytes.size() >= at + 8) {
        uint32_t length = u32(at);
        if (bytes.size() - at - 8 < length || Crc32(bytes.data() + at + 8, length) != u32(at + 4)) {
            break;
        }
        at += 8 + length;
        ++entries;
    }
    return entries;
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// --once while another process holds the record's file: the rows wait in
// the journal, the run fails naming them, and the next start writes them.
TEST(RecordsProcess, OnceWithALockedRecordFailsAndTheNextStartWritesItsRows) {
    Station station;
    station.Write("plan.json", R"([{"serial": 10}])");
    ASSERT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}), 0)
        << station.Err();
    const std::string journal = RecordJournalPath(station.Database());
    {
        LockedFile lock(station.Database());
        ASSERT_TRUE(lock.Ok());
        station.Write("plan.json", R"([{"serial": 11}, {"serial": 12}])");
        EXPECT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}),
                  1);
        const std::string err = station.Err();
        EXPECT_TRUE(Has(station.Out(),
                        "Programmings cannot be recorded. Loggers are still "
                        "programmed, but not recorded until this is solved: "
                        "writing the record: database is locked"))
            << station.Out();
        EXPECT_TRUE(Has(err, "Programmings not recorded yet: 2.")) << err;
        EXPECT_TRUE(Has(err, journal)) << err;
        EXPECT_EQ(WholeJournalEntries(journal), 2u);
    }
    EXPECT_EQ(RecordedSerials(station.Database()), (std::vector<int64_t>{10}));

    station.Write("plan.json", R"([{"serial": 13}])");
    EXPECT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}), 0)
        << station.Err();
    EXPECT_TRUE(Has(station.Out(),
                    "The programming record is written again; rows that waited and are now "
                    "written: 2."))
        << station.Out();
    EXPECT_EQ(RecordedSerials(station.Database()), (std::vector<int64_t>{10, 11, 12, 13}));
    EXPECT_EQ(WholeJournalEntries(journal), 0u);
}

// A station that keeps running writes the waiting rows once the file is
// free, without another logger to program, and says so.
TEST(RecordsProcess, ARunningStationWritesWaitingRowsOnceTheFileIsFree) {
    Station station;
    station.Write("plan.json", R"([{"serial": 10}])");
    ASSERT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}), 0)
        << station.Err();
    auto lock = std::make_unique<LockedFile>(station.Database());
    ASSERT_TRUE(lock->Ok());
    station.Write("plan.json", R"([{"serial": 11}])");
    station.KeepInputOpen();
    pid_t pid =
        station.Start({"--terminal", "--simulate", "./plan.json", "--programmed-by", "Ann"});
    auto wait_for = [&](const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!Has(station.Out(), text) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        return Has(station.Out(), text);
    };
    EXPECT_TRUE(wait_for("Programmings cannot be recorded.")) << station.Out();
    lock.reset();
    EXPECT_TRUE(
        wait_for("The programming record is written again; rows that waited and are "
                 "now written: 1."))
        << station.Out();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(RecordedSerials(station.Database()), (std::vector<int64_t>{10, 11}));
}

// The disk of the record fills up: the same, with the room the journal kept.
TEST(RecordsProcess, OnceOnAFullDiskFailsAndTheNextStartWritesItsRows) {
    // Room for the record's write-ahead log when the rows are written.
    testing::SmallDisk disk(16 * 1024 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Reason();
    }
    Station station;
    station.SetDataHome(disk.Path());
    station.Write("plan.json", R"([{"serial": 10}])");
    ASSERT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}), 0)
        << station.Err();
    disk.Fill();
    std::string plan = "[";
    std::vector<int64_t> all{10};
    for (int serial = 11; serial <= 18; ++serial) {
        plan += (serial > 11 ? ", " : "") + std::string(R"({"serial": )") + std::to_string(serial) +
                "}";
        all.push_back(serial);
    }
    station.Write("plan.json", plan + "]");
    EXPECT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}), 1);
    const std::string err = station.Err();
    EXPECT_TRUE(Has(station.Out(), "database or disk is full")) << station.Out();
    const size_t waiting = WholeJournalEntries(RecordJournalPath(station.Database()));
    EXPECT_GT(waiting, 0u);
    EXPECT_TRUE(Has(err, "Programmings not recorded yet: " + std::to_string(waiting) + ".")) << err;

    fs::remove(disk.File(".filler"));
    station.Write("plan.json", R"([{"serial": 19}])");
    all.push_back(19);
    EXPECT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}), 0)
        << station.Err();
    EXPECT_EQ(RecordedSerials(station.Database()), all);
}

// Killed while rows wait in the journal, the last of them torn by the kill:
// the next start writes every whole one and drops the torn one.
TEST(RecordsProcess, AKillWhileRowsWaitLosesNoneOfThem) {
    Station station;
    station.Write("plan.json", R"([{"serial": 10}])");
    ASSERT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}), 0)
        << station.Err();
    const std::string journal = RecordJournalPath(station.Database());
    {
        LockedFile lock(station.Database());
        ASSERT_TRUE(lock.Ok());
        station.Write("plan.json", R"([{"serial": 1}, {"serial": 2},)"
                                   R"( {"serial": 3, "report_latency_ms": 50}])");
        pid_t pid =
            station.Start({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"});
        auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline && WholeJournalEntries(journal) < 2) {
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the program ended before the kill";
        ASSERT_EQ(WholeJournalEntries(journal), 2u);
    }
    // What a kill in the middle of the next entry leaves of it.
    ProgrammingRecord torn;
    torn.attempt_id = std::string(32, 'e');
    torn.serial = 99;
    const std::string entry = RecordJournalEntry(torn);
    std::ofstream(journal, std::ios::binary | std::ios::app) << entry.substr(0, entry.size() / 2);

    station.Write("plan.json", R"([{"serial": 4}])");
    EXPECT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}), 0)
        << station.Err();
    EXPECT_TRUE(Has(station.Out(),
                    "The programming record is written again; rows that waited and are now "
                    "written: 2."))
        << station.Out();
    EXPECT_EQ(RecordedSerials(station.Database()), (std::vector<int64_t>{1, 2, 4, 10}));
    EXPECT_EQ(WholeJournalEntries(journal), 0u);
    EXPECT_EQ(fs::file_size(journal), kRecordJournalMagicSize);
}

TEST(RecordsProcess, OnceJsonThenRecordsInEveryFormat) {
    Station station;
    // The examples' first profile is for a KLV20: a good logger, a protected
    // one whose password nobody gives, and a KLV21 (not the profile's model).
    station.Write("plan.json", R"([{"serial": 4001}, {"serial": 4002, "password": "pw"},)"
                               R"( {"serial": 4003, "model": "KLV21"}])");
    int status =
        station.Run({"--once", "--json", "--simulate", "./plan.json", "--programmed-by", "Ann"});
    EXPECT_EQ(status, 1) << station.Err();
    std::vector<nlohmann::json> results;
    for (const std::string& line : Lines(station.Out())) {
        results.push_back(nlohmann::json::parse(line));  // nothing but JSON on stdout
    }
    ASSERT_EQ(results.size(), 3u) << station.Out();
    EXPECT_EQ(results[0]["slot"], 1);
    EXPECT_EQ(results[0]["serial"], 4001);
    EXPECT_EQ(results[0]["model"], "KLV20");
    EXPECT_EQ(results[0]["firmware"], "1.36.4");
    EXPECT_EQ(results[0]["state"], "programmed");
    EXPECT_EQ(results[0]["code"], "0");
    EXPECT_EQ(results[1]["serial"], 4002);
    EXPECT_EQ(results[1]["state"], "error");
    EXPECT_EQ(results[1]["code"], "-2");
    EXPECT_FALSE(results[1]["text"].get<std::string>().empty());
    EXPECT_EQ(results[2]["state"], "wrong model");
    EXPECT_TRUE(results[2]["serial"].is_null());
    EXPECT_NE(station.Err().find("USB position 1"), std::string::npos);  // human text

    // Two attempts reached a logger; the KLV21 was not programmed.
    ASSERT_EQ(station.Run({"--records", "--format", "csv"}), 0) << station.Err();
    std::vector<std::string> csv = Lines(station.Out());
    ASSERT_EQ(csv.size(), 3u) << station.Out();
    EXPECT_EQ(csv[0].rfind("started,ended,station,operator,programmed_by,model,serial", 0), 0u);
    // The two loggers are programmed side by side: either may end first.
    std::string rows = csv[1] + "\n" + csv[2];
    // Every text quoted, numbers as they are.
    EXPECT_NE(rows.find(R"(,"Ann","KLV20",4001,"1.36.4",1,"Fridge 2-8 °C",)"), std::string::npos)
        << rows;
    EXPECT_NE(rows.find(R"(,"Ann","KLV20",4002,"1.36.4",2,"Fridge 2-8 °C",)"), std::string::npos)
        << rows;

    ASSERT_EQ(station.Run({"--records", "--format=json", "--serial", "4001"}), 0);
    std::vector<std::string> json = Lines(station.Out());
    ASSERT_EQ(json.size(), 1u);
    nlohmann::json row = nlohmann::json::parse(json[0]);
    EXPECT_EQ(row["serial"], 4001);
    EXPECT_EQ(row["text"], "programmed");
    EXPECT_EQ(row["profile_sha256"].get<std::string>().size(), 64u);

    ASSERT_EQ(station.Run({"--records", "--since", "2000-01-01"}), 0);
    EXPECT_EQ(Lines(station.Out()).size(), 3u);  // header and two rows
    ASSERT_EQ(station.Run({"--records", "--since", "2999-01-01", "--format", "json"}), 0);
    EXPECT_EQ(station.Out(), "");

    // --limit keeps the newest rows; times are local with their offset, or UTC.
    ASSERT_EQ(station.Run({"--records", "--limit", "1", "--format", "csv"}), 0);
    EXPECT_EQ(Lines(station.Out()).size(), 2u) << station.Out();
    ::setenv("TZ", "XYZ-05:30", 1);
    ASSERT_EQ(station.Run({"--records"}), 0);
    EXPECT_NE(station.Out().find(" +05:30"), std::string::npos) << station.Out();
    ASSERT_EQ(station.Run({"--records", "--utc", "--format", "json"}), 0);
    EXPECT_NE(station.Out().find("Z\",\"ended\":"), std::string::npos) << station.Out();
    ::unsetenv("TZ");
}

// Ann programs the loggers 4001, 4002 and 4003 with the first profile;
// 4003's password is wrong.
void ProgramThreeLoggers(Station& station) {
    station.Write("plan.json", R"([{"serial": 4001}, {"serial": 4002},)"
                               R"( {"serial": 4003, "password": "pw"}])");
    EXPECT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}), 1)
        << station.Err();
}

// The batch report of a run, read back from its PDF: who, where, which
// profile with its summary, a row per logger and the total; a range without
// a programming gives an empty report, not an error.
TEST(RecordsProcess, BatchReportAsPdf) {
    Station station;
    ProgramThreeLoggers(station);
    ASSERT_EQ(station.Run({"--report", "--output", "batch.pdf"}), 0) << station.Err();
    EXPECT_NE(station.Out().find("batch.pdf: 3 loggers"), std::string::npos) << station.Out();
    std::string text = PdfText(station.Work() + "/batch.pdf");
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    for (const std::string& expected :
         {std::string("Batch report"), std::string("Station"), std::string(host),
          std::string("Ann"), std::string("Fridge 2-8 °C"), std::string("Measurement"),
          std::string("4001"), std::string("4002"), std::string("4003"), std::string("KLV20"),
          std::string("1.36.4"), std::string("The password is wrong"),
          std::string("Total: 3 loggers · 2 programmed · 1 failed"), std::string("Page 1 of 1")}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }

    ASSERT_EQ(station.Run({"--report", "--since", "2000-01-01", "--until", "2000-01-02", "--output",
                           "empty.pdf"}),
              0)
        << station.Err();
    EXPECT_NE(PdfText(station.Work() + "/empty.pdf").find("Total: 0 loggers"), std::string::npos);
    // A file that cannot be written is an error with its reason.
    EXPECT_EQ(station.Run({"--report", "--output", "/nonexistent/folder/r.pdf"}), 2);
    EXPECT_NE(station.Err().find("/nonexistent/folder/r.pdf: cannot be written"), std::string::npos)
        << station.Err();
}

// Whether a line of the report's text gives "Programmed by" as `name`.
bool ProgrammedByLine(const std::string& text, const std::string& name) {
    for (const std::string& line : Lines(text)) {
        std::istringstream words(line);
        std::string first, second, value;
        if (words >> first >> second >> value && first + " " + second == "Programmed by") {
            return value == name;
        }
    }
    return false;
}

// A logger programmed with two profiles has a row for each; --serial,
// --profile and --result select the rows as they do for --records, and a
// profile's block shows what its rows wrote into the loggers, never what
// config.xml says now: its "Programmed by" is the recorded one, and a profile
// changed since has no summary.
TEST(RecordsProcess, ReportRowsPerLoggerAndProfileWithTheFilters) {
    Station station;
    ProgramThreeLoggers(station);
    station.Write("again.json", R"([{"serial": 4001}])");
    ASSERT_EQ(station.Run({"--once", "--simulate", "./again.json", "--profile",
                           "Standard report, German", "--programmed-by", "Ann"}),
              0)
        << station.Err();

    const struct {
        std::vector<std::string> filters;
        std::vector<std::string> rows;  // in any order
        std::string total;
    } cases[] = {
        {{},
         {"4001 Fridge", "4002 Fridge", "4003 Fridge", "4001 Standard"},
         "4 rows of 3 loggers · 3 programmed · 1 failed"},
        {{"--serial", "4001"},
         {"4001 Fridge", "4001 Standard"},
         "2 rows of 1 logger · 2 programmed"},
        {{"--profile", "Standard report, German"}, {"4001 Standard"}, "1 logger · 1 programmed"},
        {{"--result", "failed"}, {"4003 Fridge"}, "1 logger · 0 programmed · 1 failed"},
        {{"--result", "programmed", "--profile", "Fridge 2-8 °C"},
         {"4001 Fridge", "4002 Fridge"},
         "2 loggers · 2 programmed"},
        {{"--serial", "4999"}, {}, "0 loggers · 0 programmed"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--report", "--output", "r.pdf"};
        args.insert(args.end(), c.filters.begin(), c.filters.end());
        SCOPED_TRACE(c.total);
        ASSERT_EQ(station.Run(args), 0) << station.Err();
        EXPECT_EQ(station.Out(), "r.pdf: " + c.total + "\n");
        std::string text = PdfText(station.Work() + "/r.pdf");
        std::vector<std::string> rows = ReportTableRows(text);
        std::vector<std::string> expected = c.rows;
        std::sort(rows.begin(), rows.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rows, expected) << text;
        EXPECT_NE(text.find("Total: " + c.total), std::string::npos) << text;
    }
    // --records takes the same filters.
    ASSERT_EQ(station.Run({"--records", "--format", "csv", "--serial", "4001", "--result",
                           "programmed", "--profile", "Standard report, German"}),
              0);
    EXPECT_EQ(Lines(station.Out()).size(), 2u) << station.Out();

    // The block of the profile: its fingerprint, the recorded "Programmed
    // by" (config.xml says "Warehouse"), its summary.
    ASSERT_EQ(station.Run({"--report", "--output", "fridge.pdf", "--profile", "Fridge 2-8 °C"}), 0);
    std::string fridge = PdfText(station.Work() + "/fridge.pdf");
    ASSERT_EQ(station.Run({"--records", "--format", "csv", "--serial", "4002"}), 0);
    const std::string csv = station.Out();
    for (const std::string& expected :
         {std::string("Programmed by"), std::string("Measurement"), std::string("(fingerprint ")}) {
        EXPECT_NE(fridge.find(expected), std::string::npos) << expected << "\n" << fridge;
    }
    size_t fingerprint = fridge.find("(fingerprint ") + 13;
    EXPECT_NE(csv.find(fridge.substr(fingerprint, 12)), std::string::npos) << csv << fridge;
    EXPECT_TRUE(ProgrammedByLine(fridge, "Ann")) << fridge;
    EXPECT_EQ(fridge.find("Warehouse"), std::string::npos) << fridge;

    // Changed since: what config.xml holds now is not what the loggers hold.
    ASSERT_EQ(station.Run({"--edit-profile", "Fridge 2-8 °C", "--set", "Remark=changed", "--reason",
                           "test", "--operator", "Eve"}),
              0)
        << station.Err();
    ASSERT_EQ(station.Run({"--report", "--output", "fridge.pdf", "--profile", "Fridge 2-8 °C"}), 0);
    fridge = PdfText(station.Work() + "/fridge.pdf");
    EXPECT_NE(fridge.find("config.xml holds this profile changed since (its fingerprint now "),
              std::string::npos)
        << fridge;
    EXPECT_EQ(fridge.find("Measurement"), std::string::npos) << "no summary\n" << fridge;
    EXPECT_TRUE(ProgrammedByLine(fridge, "Ann")) << fridge;
    EXPECT_EQ(fridge.find("Warehouse"), std::string::npos) << fridge;
}

// --report never writes through a link, never over a file that is not a
// PDF, and a disk that fills is an error with its reason and the old report
// kept.
TEST(RecordsProcess, ReportFileIsWrittenSafely) {
    Station station;
    station.Write("plan.json", R"([{"serial": 4001}, {"serial": 4002}])");
    ASSERT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}), 0)
        << station.Err();
    const std::string config = Slurp(station.Work() + "/config.xml");
    station.Write("victim", "the operator's own");
    fs::create_symlink(station.Work() + "/victim", station.Work() + "/link.pdf");
    struct Case {
        const char* output;
        const char* reason;
    } cases[] = {
        {"link.pdf", "link.pdf: is a symbolic link; it is not written through"},
        {"config.xml", "config.xml: exists and is not a PDF file; it is left as it is"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(station.Run({"--report", "--output", c.output}), 2) << c.output;
        EXPECT_NE(station.Err().find(c.reason), std::string::npos) << station.Err();
        EXPECT_EQ(station.Out(), "");
    }
    EXPECT_EQ(Slurp(station.Work() + "/victim"), "the operator's own");
    EXPECT_TRUE(fs::is_symlink(station.Work() + "/link.pdf"));
    EXPECT_EQ(Slurp(station.Work() + "/config.xml"), config);
    EXPECT_FALSE(fs::exists(station.Work() + "/config.xml.bak"));

    testing::SmallDisk disk(512 * 1024);
    if (!disk.Mounted()) {
        GTEST_SKIP() << disk.Reason();
    }
    const std::string report = disk.File("batch.pdf");
    ASSERT_EQ(station.Run({"--report", "--output", report}), 0) << station.Err();
    const std::string old = Slurp(report);
    ASSERT_EQ(old.rfind("%PDF-", 0), 0u);
    disk.Fill();
    EXPECT_EQ(station.Run({"--report", "--output", report}), 2);
    EXPECT_NE(station.Err().find(report + ": cannot be written: No space left on device"),
              std::string::npos)
        << station.Err();
    EXPECT_EQ(station.Out().find("programmed"), std::string::npos) << station.Out();
    EXPECT_EQ(Slurp(report), old);
}

// Rows added to the station's record in one transaction, from 2023 on.
void AddRows(const std::string& path, int rows) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql =
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(rows) +
        ") INSERT INTO programming_record (attempt_id, started_utc, ended_utc, station,"
        " programmed_by, operator_name, model, serial, firmware, usb_position, profile_name,"
        " profile_sha256, result_code, result_text, step, command, verified, attempts)"
        " SELECT lower(hex(randomblob(16))),"
        " strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 7, 'unixepoch'),"
        " strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 7 + 5, 'unixepoch'),"
        " 'station-1', 'Ann', 'Eve', 'KLV21', 50000 + i, '1.36.4', 1 + i % 8,"
        " 'Fridge 2-8 C', hex(zeroblob(32)), 0, 'programmed', '', '', 'yes', 1 FROM n; COMMIT;";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// The files of the folder whose names start with `prefix`.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// A long report interrupted while its pages are written: the program ends
// by the signal, and leaves neither a cut report nor its temporary file; a
// report that was there stays as it was.
TEST(RecordsProcess, AnInterruptedReportLeavesNoFile) {
    Station station;
    station.Write("plan.json", R"([{"serial": 4001}])");
    ASSERT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}), 0)
        << station.Err();
    AddRows(station.Database(), 100000);
    for (bool old_report : {false, true}) {
        SCOPED_TRACE(old_report ? "over an old report" : "a new report");
        for (const std::string& name : FilesStartingWith(station.Work(), "batch.pdf")) {
            fs::remove(station.Work() + "/" + name);
        }
        if (old_report) {
            station.Write("batch.pdf", "%PDF-1.5 the old report");
        }
        for (int signal_number : {SIGINT, SIGTERM}) {
            pid_t pid =
                station.Start({"--report", "--since", "2023-01-01", "--output", "batch.pdf"});
            auto deadline = std::chrono::steady_clock::now() + 60s;
            while (FilesStartingWith(station.Work(), ".batch.pdf.").empty() &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(5ms);
            }
            ASSERT_FALSE(FilesStartingWith(station.Work(), ".batch.pdf.").empty()) << station.Err();
            ASSERT_EQ(kill(pid, signal_number), 0);
            int status = 0;
            waitpid(pid, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the report was done before the signal";
            EXPECT_EQ(WTERMSIG(status), signal_number);
            EXPECT_TRUE(FilesStartingWith(station.Work(), ".batch.pdf.").empty());
            if (old_report) {
                EXPECT_EQ(Slurp(station.Work() + "/batch.pdf"), "%PDF-1.5 the old report");
            } else {
                EXPECT_FALSE(fs::exists(station.Work() + "/batch.pdf"));
            }
            EXPECT_TRUE(Has(station.Err(), "batch.pdf: the report was interrupted"))
                << station.Err();
        }
    }
}

TEST(RecordsProcess, UsageErrorsExitWithTwo) {
    Station station;
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--json"},
             {"--records", "--format", "xml"},
             {"--records", "--since", "yesterday"},
             {"--records", "--serial", "12ab"},
             {"--serial", "5"},
             {"--records", "--limit", "0"},
             {"--records", "--limit", "-3"},
             {"--limit", "3"},
             {"--utc"},
             {"--report"},
             {"--until", "2026-01-01"},
             {"--report", "--output", "r.pdf", "--until", "soon"},
             {"--report", "--output", "r.pdf", "--result", "maybe"},
             {"--report", "--output", "r.pdf", "--serial", "x1"},
             {"--records", "--result", ""},
         }) {
        EXPECT_EQ(station.Run(args), 2) << args.back();
        EXPECT_EQ(station.Out(), "") << args.back();
    }
}

TEST(RecordsProcess, RecordingOffInMorvaneIni) {
    Station station;
    station.Write("morvane.ini", "[Records]\nEnabled=0\n");
    EXPECT_EQ(station.Run({"--once", "--simulate", "2", "--programmed-by", "Ann"}), 0)
        << station.Err();
    EXPECT_FALSE(fs::exists(station.Database()));
}

TEST(RecordsProcess, KillDuringProgrammingKeepsEarlierRows) {
    Station station;
    // The third logger is slow (20 ms per report): the kill comes while it is programmed.
    station.Write("plan.json",
                  R"([{"serial": 1}, {"serial": 2}, {"serial": 3, "report_latency_ms": 20}])");
    pid_t pid = station.Start({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"});
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (fs::exists(station.Database()) && CountAndCheck(station.Database()).first >= 2) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(100ms);  // well inside the third logger's programming
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the program ended before the kill";

    auto [count, check] = CountAndCheck(station.Database());
    EXPECT_EQ(count, 2);
    EXPECT_EQ(check, "ok");
    ASSERT_EQ(station.Run({"--records", "--format", "csv"}), 0) << station.Err();
    EXPECT_EQ(Lines(station.Out()).size(), 3u);
    // The next run goes on writing into the same file.
    station.Write("plan.json", R"([{"serial": 4}])");
    EXPECT_EQ(station.Run({"--once", "--simulate", "./plan.json", "--programmed-by", "Ann"}), 0);
    EXPECT_EQ(CountAndCheck(station.Database()).first, 3);
}

}  // namespace
}  // namespace morvane
