// morvane-bench-records: the real program lists a record of 1,000,000 rows,
// makes the batch report of them and checks their seals. Goals: the first row
// within 200 ms, at most 64 MiB at the peak of the listing, at most 128 MiB at
// the peak of the report; sealing and signing a row through the station's
// store at most 1 ms; --verify-records over the million sealed rows within
// 10 s and at most 64 MiB. Prints
//   records 1M rows: first row X ms, peak Y MiB
//   records | head -3: ended X ms after the reader closed
//   report 1M rows: X s, peak Y MiB, Z pages' worth (N MiB)
//   seal a row: X ms (write and seal Y ms)
//   verify-records 1M rows: X ms, peak Y MiB
//   history, part of a name, 1M rows: a page X ms (all match), Y ms (none)
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <memory>
#include <vector>

#include "records/programming_recorder.h"
#include "records/row_seal.h"
#include "records/sqlite_record_store.h"
#include "records/station_key.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000000;
constexpr double kFirstRowGoalMs = 200;
constexpr double kPeakGoalMiB = 64;
constexpr double kReportPeakGoalMiB = 128;
constexpr double kSealGoalMs = 1;
constexpr double kVerifyGoalMs = 10000;
constexpr double kVerifyPeakGoalMiB = 64;
constexpr int kSealedRows = 2000;  // sealed one by one, as a station does

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A record of kRows rows of every kind, made in one transaction.
bool MakeRecord(const std::string& path) {
    std::string error;
    if (!morvane::SqliteRecordStore::Open(path, true, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        return false;
    }
    // Made without the WAL (which would write every page twice) and with a
    // cache that holds the indexes; the program finds the file in WAL mode.
    std::string sql =
        "PRAGMA journal_mode = DELETE; PRAGMA cache_size = -262144; PRAGMA synchronous = OFF;"
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kRows) +
        ") INSERT INTO programming_record (attempt_id, started_utc, ended_utc, station,"
        " programmed_by, operator_name, model, serial, firmware, usb_position, profile_name,"
        " profile_sha256, result_code, result_text, step, command, verified, attempts)"
        " SELECT lower(hex(randomblob(16))),"
        " strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 7, 'unixepoch'),"
        " strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 7 + 5, 'unixepoch'),"
        " 'station-' || (i % 4), 'Ann', 'Eve', 'KLV21', 40000 + i, '1.36.4', 1 + i % 8,"
        " 'Fridge 2-8 C', hex(zeroblob(32)), CASE WHEN i % 10 = 0 THEN -2 ELSE 0 END,"
        " CASE WHEN i % 10 = 0 THEN 'The password is wrong' ELSE 'programmed' END,"
        " '', '', 'yes', 1 FROM n; COMMIT; PRAGMA journal_mode = WAL;";
    char* message = nullptr;
    bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok) {
        std::fprintf(stderr, "making the record: %s\n", message);
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return ok;
}

// Seals one station's rows as it would have: in order, chained and signed
// with the station's key, written in one transaction.
bool SealStation(const std::string& path, const std::string& station,
                 const morvane::StationKey& key) {
    std::string error;
    std::unique_ptr<morvane::SqliteRecordStore> store =
        morvane::SqliteRecordStore::Open(path, false, error);
    if (!store) {
        std::fprintf(stderr, "sealing the record: %s\n", error.c_str());
        return false;
    }
    struct Seal {
        int64_t number;
        int64_t seq;
        std::string link;
        std::string signature;
    };
    std::vector<Seal> seals;
    morvane::SealLink link{};
    morvane::SealSignature signature{};
    int64_t seq = 0;
    store->Scan(
        station, morvane::SealScan::kUnsealed,
        [&](const morvane::ProgrammingRecord& stored, int64_t number) {
            morvane::ProgrammingRecord row = stored;
            row.seal.seq = ++seq;
            link = morvane::ChainLink(morvane::CanonicalAttempt(row), link, signature);
            key.Sign(link, signature);
            seals.push_back({number, seq, morvane::HexOf(link), morvane::HexOf(signature)});
            return true;
        },
        error);
    store.reset();
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        return false;
    }
    sqlite3_busy_timeout(db, 600000);  // the other stations' transactions
    sqlite3_exec(db, "PRAGMA cache_size = -65536; BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    std::string sql = "INSERT INTO station_key VALUES ('" + station + "', '" +
                      morvane::HexOf(key.PublicKey()) + "')";
    bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* update = nullptr;
    sqlite3_prepare_v2(db,
                       "UPDATE programming_record SET seal_seq = ?1, seal_link = ?2,"
                       " seal_signature = ?3 WHERE id = ?4",
                       -1, &update, nullptr);
    ok = ok && update != nullptr;
    for (const Seal& seal : seals) {
        sqlite3_bind_int64(update, 1, seal.seq);
        sqlite3_bind_text(update, 2, seal.link.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(update, 3, seal.signature.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(update, 4, seal.number);
        ok = ok && sqlite3_step(update) == SQLITE_DONE;
        sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok && !seals.empty();
}

// Seals every station's rows, each station in a process of its own (their
// chains are independent), so that the signing is shared out and none of
// its memory stays in this process, whose children are measured.
bool SealRecord(const std::string& path) {
    std::string error;
    std::unique_ptr<morvane::StationKey> key =
        morvane::StationKey::LoadOrCreate(morvane::StationKeyPathFor(path), error);
    std::vector<std::string> stations;
    {
        std::unique_ptr<morvane::SqliteRecordStore> store =
            morvane::SqliteRecordStore::Open(path, false, error);
        if (!store || !key || !store->Stations(stations, error)) {
            std::fprintf(stderr, "sealing the record: %s\n", error.c_str());
            return false;
        }
    }
    std::fflush(stdout);
    std::vector<pid_t> children;
    for (const std::string& station : stations) {
        pid_t pid = fork();
        if (pid == 0) {
            _exit(SealStation(path, station, *key) ? 0 : 1);
        }
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

// A station's store writing and sealing rows one by one: the time of a seal
// alone and of a write with its seal, per row.
bool TimeSealing(const std::string& path, double& seal_ms, double& write_and_seal_ms) {
    std::string error;
    std::unique_ptr<morvane::SqliteRecordStore> store =
        morvane::SqliteRecordStore::Open(path, true, error);
    if (!store) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    morvane::ProgrammingRecord row;
    row.started_utc = "2026-12-15T10:00:00.000Z";
    row.ended_utc = "2026-12-15T10:00:05.000Z";
    row.station = "bench";
    row.model = "KLV21";
    row.profile_name = "Fridge 2-8 C";
    row.profile_sha256 = std::string(64, 'a');
    row.result_text = "programmed";
    row.verified = "yes";
    // The key is made at the first seal: not timed.
    row.attempt_id = morvane::NewAttemptId();
    if (!store->Write(row, error) || !store->Seal(row.attempt_id, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    Clock::duration sealing{};
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kSealedRows; ++i) {
        row.attempt_id = morvane::NewAttemptId();
        row.serial = 1000 + i;
        if (!store->Write(row, error)) {
            return false;
        }
        Clock::time_point seal_start = Clock::now();
        if (!store->Seal(row.attempt_id, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return false;
        }
        sealing += Clock::now() - seal_start;
    }
    write_and_seal_ms = MsSince(start) / kSealedRows;
    seal_ms = std::chrono::duration<double, std::milli>(sealing).count() / kSealedRows;
    return true;
}

struct Listing {
    double first_row_ms = -1;
    double closed_to_end_ms = -1;
    double peak_mib = 0;
    long lines = 0;
    bool ok = false;
};

// Runs the program with `argument` alone (in `data_home` when given); its
// time, exit status and peak memory.
Listing Baseline(const char* argument, const std::string& data_home = {}) {
    Listing result;
    std::fflush(stdout);  // the child must not write the parent's lines again
    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        if (!data_home.empty()) {
            setenv("XDG_DATA_HOME", data_home.c_str(), 1);
            unsetenv("MORVANE_RECORDS_URL");
        }
        execl(MORVANE_PROGRAM, MORVANE_PROGRAM, argument, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.first_row_ms = MsSince(start);
    result.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// Runs --records with its output on a pipe. Reads every line, or only
// `stop_after` lines and then closes the pipe.
Listing List(const std::string& data_home, long stop_after) {
    Listing result;
    int out[2];
    if (pipe(out) != 0) {
        return result;
    }
    std::fflush(stdout);  // the child must not write the parent's lines again
    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        unsetenv("MORVANE_RECORDS_URL");
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execl(MORVANE_PROGRAM, MORVANE_PROGRAM, "--records", "--format", "csv",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    char line[4096];
    while (fgets(line, sizeof line, in) != nullptr) {
        ++result.lines;
        if (result.lines == 2) {  // the header, then the first row
            result.first_row_ms = MsSince(start);
        }
        if (stop_after > 0 && result.lines >= stop_after) {
            break;
        }
    }
    Clock::time_point closed = Clock::now();
    fclose(in);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.closed_to_end_ms = MsSince(closed);
    result.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    result.ok = WIFEXITED(status) || (stop_after > 0 && WIFSIGNALED(status));
    return result;
}

struct Report {
    double seconds = -1;
    double peak_mib = 0;
    double file_mib = 0;
    bool ok = false;
};

// --report over every row of the record (they are from 2023 on).
Report MakeReport(const std::string& data_home) {
    Report result;
    const std::string output = data_home + "/batch.pdf";
    std::fflush(stdout);
    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        unsetenv("MORVANE_RECORDS_URL");
        if (chdir(data_home.c_str()) != 0) {
            _exit(127);
        }
        freopen("/dev/null", "w", stdout);
        execl(MORVANE_PROGRAM, MORVANE_PROGRAM, "--report", "--since", "2023-01-01", "--output",
              output.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.seconds = MsSince(start) / 1000.0;
    result.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::error_code ignored;
    result.file_mib =
        static_cast<double>(std::filesystem::file_size(output, ignored)) / (1024.0 * 1024.0);
    std::filesystem::remove(output, ignored);
    return result;
}

// The history's first page filtered by part of a profile's name, ignoring
// case: where every row matches, and where none does (the whole record is
// read). In ms, -1 when the store failed.
double TimeNameFilter(const std::string& path, const char* part) {
    std::string error;
    std::unique_ptr<morvane::SqliteRecordStore> store =
        morvane::SqliteRecordStore::Open(path, false, error);
    morvane::RecordQuery query;
    query.profile_contains = part;
    morvane::RecordPage page;
    Clock::time_point start = Clock::now();
    if (!store || !store->ReadPage(query, std::nullopt, 100, page, error)) {
        std::fprintf(stderr, "filtering the record: %s\n", error.c_str());
        return -1;
    }
    return MsSince(start);
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "morvane-bench-records-XXXXXX").string();
    std::string root = mkdtemp(pattern.data());
    Clock::time_point made = Clock::now();
    bool ok = MakeRecord(root + "/morvane/records.sqlite");
    std::printf("made %d rows in %.0f ms\n", kRows, MsSince(made));
    Listing all;
    Listing head;
    if (ok) {
        all = List(root, 0);
        head = List(root, 3);
        ok = all.ok && head.ok && all.lines == kRows + 1;
        if (all.lines != kRows + 1) {
            std::fprintf(stderr, "listed %ld lines, not %d\n", all.lines, kRows + 1);
        }
    }
    std::printf("records 1M rows: first row %.0f ms, peak %.1f MiB\n", all.first_row_ms,
                all.peak_mib);
    std::printf("records | head -3: ended %.0f ms after the reader closed\n",
                head.closed_to_end_ms);
    if (ok) {
        const std::string path = root + "/morvane/records.sqlite";
        std::printf(
            "history, part of a name, 1M rows: a page %.0f ms (all match), %.0f ms (none)\n",
            TimeNameFilter(path, "FRIDGE 2-8"), TimeNameFilter(path, "freezer"));
    }
    Report report;
    if (ok) {
        report = MakeReport(root);
        ok = report.ok;
        if (!report.ok) {
            std::fprintf(stderr, "--report failed\n");
        }
    }
    std::printf("report 1M rows: %.1f s, peak %.1f MiB (goal %.0f MiB), PDF of %.1f MiB\n",
                report.seconds, report.peak_mib, kReportPeakGoalMiB, report.file_mib);
    // What of it is the program's start (loading its libraries) rather than the listing.
    Listing start = Baseline("--version");
    std::printf("program start alone (--version): %.0f ms, peak %.1f MiB\n", start.first_row_ms,
                start.peak_mib);

    double seal_ms = -1;
    double write_and_seal_ms = -1;
    bool sealed = TimeSealing(root + "/sealing/morvane/records.sqlite", seal_ms, write_and_seal_ms);
    std::printf("seal a row: %.3f ms (write and seal %.3f ms)\n", seal_ms, write_and_seal_ms);

    Listing verify;
    if (ok) {
        Clock::time_point sealing = Clock::now();
        ok = SealRecord(root + "/morvane/records.sqlite");
        std::printf("sealed %d rows in %.0f ms\n", kRows, MsSince(sealing));
        verify = Baseline("--verify-records", root);
        ok = ok && verify.ok;
        if (!verify.ok) {
            std::fprintf(stderr, "--verify-records did not find the record intact\n");
        }
    }
    std::printf("verify-records 1M rows: %.0f ms, peak %.1f MiB\n", verify.first_row_ms,
                verify.peak_mib);
    fs::remove_all(root);
    return ok && sealed && all.first_row_ms <= kFirstRowGoalMs && all.peak_mib <= kPeakGoalMiB &&
                   report.peak_mib <= kReportPeakGoalMiB && seal_ms <= kSealGoalMs &&
                   verify.first_row_ms <= kVerifyGoalMs && verify.peak_mib <= kVerifyPeakGoalMiB
               ? 0
               : 1;
}
