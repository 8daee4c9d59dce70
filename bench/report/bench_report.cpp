// morvane-bench-report: the real program writes the batch report of a record
// of 10,000 attempts: 8,000 loggers, a quarter of them programmed twice (tried
// again, or given another profile), with the example profiles (their
// summaries from config.xml) and a version of one that was changed since. Goal: written within 5 s
// and at most 128 MiB at the peak. Prints
//   report 10000 attempts: X s, peak Y MiB, Z rows (PDF of N KiB)
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/windows1252.h"
#include "profiles/profile_reader.h"
#include "records/sqlite_record_store.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAttempts = 10000;
constexpr int kLoggers = 8000;
constexpr double kGoalSeconds = 5;
constexpr double kPeakGoalMiB = 128;

// The attempts, made in one transaction, with the first three example
// profiles; every tenth failed.
bool MakeRecord(const std::string& path, const morvane::ProfileList& profiles) {
    std::string error;
    if (profiles.size() < 3 || !morvane::SqliteRecordStore::Open(path, true, error)) {
        std::fprintf(stderr, "making the record: %s\n", error.c_str());
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        return false;
    }
    // A profile by the attempt: its name (UTF-8, as the record keeps it) and
    // fingerprint; half the third profile's attempts have a version of it
    // that config.xml no longer holds.
    auto quoted = [](const std::string& text) {
        char* q = sqlite3_mprintf("%Q", text.c_str());
        std::string result = q;
        sqlite3_free(q);
        return result;
    };
    std::string name = "CASE";
    std::string fingerprint = "CASE WHEN p = 2 AND s % 2 = 0 THEN hex(zeroblob(32))";
    for (int k = 0; k < 3; ++k) {
        const std::string when = " WHEN p = " + std::to_string(k) + " THEN ";
        name += when + quoted(morvane::Windows1252ToUtf8(profiles[k]->name));
        fingerprint += when + quoted(profiles[k]->element_sha256);
    }
    name += " END";
    fingerprint += " END";
    // Attempt i: logger s = i % 8000 with profile p = s % 3; the attempts from
    // 8000 on try loggers again, from 9000 on with the next profile.
    std::string sql =
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kAttempts - 1) + "), a(i, s, p) AS (SELECT i, i % " +
        std::to_string(kLoggers) + ", (i % " + std::to_string(kLoggers) +
        " + (i >= 9000)) % 3 FROM n)"
        " INSERT INTO programming_record (attempt_id, started_utc, ended_utc, station,"
        " programmed_by, operator_name, model, serial, firmware, usb_position, profile_name,"
        " profile_sha256, result_code, result_text, step, command, verified, attempts)"
        " SELECT lower(hex(randomblob(16))),"
        " strftime('%Y-%m-%dT%H:%M:%fZ', 1765785600 + i * 5, 'unixepoch'),"
        " strftime('%Y-%m-%dT%H:%M:%fZ', 1765785600 + i * 5 + 4, 'unixepoch'),"
        " 'station-' || (i % 2), 'Ann', CASE WHEN i % 7 = 0 THEN 'Eve' ELSE 'Ann' END, 'KLV20',"
        " 40000 + s, '1.36.4', 1 + i % 8, " +
        name + ", lower(" + fingerprint +
        "), CASE WHEN i % 10 = 0 THEN -2 ELSE 0 END,"
        " CASE WHEN i % 10 = 0 THEN 'The password is wrong' ELSE 'programmed' END,"
        " '', '', 'yes', 1 FROM a; COMMIT;";
    char* message = nullptr;
    bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok) {
        std::fprintf(stderr, "making the record: %s\n", message);
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return ok;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "morvane-bench-report-XXXXXX").string();
    const std::string root = mkdtemp(pattern.data());
    const std::string work = root + "/work";
    fs::create_directories(work);
    fs::copy_file(std::string(MORVANE_EXAMPLES) + "/config.xml", work + "/config.xml");
    std::string reason;
    morvane::ProfileList profiles = morvane::LoadProfiles(work + "/config.xml", reason);
    bool ok = MakeRecord(root + "/morvane/records.sqlite", profiles);

    const std::string output = work + "/batch.pdf";
    const std::string listing = root + "/stdout";
    double seconds = -1;
    double peak_mib = 0;
    if (ok) {
        std::fflush(stdout);  // the child must not write the parent's lines again
        Clock::time_point start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_DATA_HOME", root.c_str(), 1);
            unsetenv("MORVANE_RECORDS_URL");
            if (chdir(work.c_str()) != 0 || !freopen(listing.c_str(), "w", stdout)) {
                _exit(127);
            }
            execl(MORVANE_PROGRAM, MORVANE_PROGRAM, "--report", "--since", "2000-01-01", "--output",
                  output.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
        peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!ok) {
            std::fprintf(stderr, "--report failed\n");
        }
    }
    // "batch.pdf: 9000 rows of 8000 loggers · ...": what the report holds.
    std::string said;
    if (FILE* in = std::fopen(listing.c_str(), "r")) {
        char line[512] = {};
        if (std::fgets(line, sizeof line, in) != nullptr) {
            said = line;
        }
        std::fclose(in);
    }
    std::error_code ignored;
    double kib = static_cast<double>(fs::file_size(output, ignored)) / 1024.0;
    std::printf(
        "report %d attempts: %.2f s (goal %.0f s), peak %.1f MiB (goal %.0f MiB), PDF of "
        "%.0f KiB\n  %s",
        kAttempts, seconds, kGoalSeconds, peak_mib, kPeakGoalMiB, kib, said.c_str());
    fs::remove_all(root);
    return ok && seconds <= kGoalSeconds && peak_mib <= kPeakGoalMiB ? 0 : 1;
}
