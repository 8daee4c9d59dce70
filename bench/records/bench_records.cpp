// morvane-bench-records: the real program lists a record of 1,000,000 rows,
// and makes the batch report of them. Goals: the first row within 200 ms, at
// most 64 MiB at the peak of the listing, at most 128 MiB at the peak of the
// report. Prints
//   records 1M rows: first row X ms, peak Y MiB
//   records | head -3: ended X ms after the reader closed
//   report 1M rows: X s, peak Y MiB, Z pages' worth (N MiB)
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "records/sqlite_record_store.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 1000000;
constexpr double kFirstRowGoalMs = 200;
constexpr double kPeakGoalMiB = 64;
constexpr double kReportPeakGoalMiB = 128;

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

struct Listing {
    double first_row_ms = -1;
    double closed_to_end_ms = -1;
    double peak_mib = 0;
    long lines = 0;
    bool ok = false;
};

// Runs the program with `argument` alone; its time and peak memory, which
// every listing pays before its first row.
Listing Baseline(const char* argument) {
    Listing result;
    std::fflush(stdout);  // the child must not write the parent's lines again
    Clock::time_point start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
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
    fs::remove_all(root);
    return ok && all.first_row_ms <= kFirstRowGoalMs && all.peak_mib <= kPeakGoalMiB &&
                   report.peak_mib <= kReportPeakGoalMiB
               ? 0
               : 1;
}
