#include "app/report_command.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "app/batch_report.h"
#include "app/records_server.h"
#include "app/text_encoding.h"
#include "base/file_utils.h"
#include "profiles/profile_reader.h"
#include "profiles/profile_summary.h"
#include "records/connection_text.h"
#include "records/postgres_record_store.h"
#include "records/record_texts.h"
#include "records/records_location.h"
#include "records/sqlite_record_store.h"

namespace morvane {

namespace {

constexpr std::time_t kDaySeconds = 86400;

// The start of today in local time, as a record time.
std::string TodayUtcText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    local.tm_isdst = -1;
    return UtcTimeText(std::chrono::system_clock::from_time_t(std::mktime(&local)));
}

// --until: the first record time after DATE; a day alone reaches to its end.
std::optional<std::string> UntilUtcText(const std::string& text) {
    std::optional<std::string> until = ParseSinceText(text);
    if (!until || text.size() != 10) {
        return until;
    }
    std::tm day{};
    day.tm_year = std::stoi(until->substr(0, 4)) - 1900;
    day.tm_mon = std::stoi(until->substr(5, 2)) - 1;
    day.tm_mday = std::stoi(until->substr(8, 2));
    return UtcTimeText(std::chrono::system_clock::from_time_t(timegm(&day) + kDaySeconds));
}

// The rows of the configured record that `query` selects, newest first.
bool ReadRecords(const RecordQuery& query, std::vector<ProgrammingRecord>& rows, std::ostream& err,
                 std::string& error) {
    std::optional<std::string> server = RecordsServer(ReadRecordsSettings(), error);
    if (!server) {
        return false;
    }
    if (!server->empty()) {
        err << "morvane: records of " << MaskConnectionPassword(*server) << "\n";
        std::unique_ptr<PostgresRecordStore> store =
            PostgresRecordStore::Open(*server, false, error);
        return store && store->Query(query, rows, error);
    }
    std::string path = DefaultRecordsPath();
    if (path.empty()) {
        error = "neither XDG_DATA_HOME nor HOME is set; there is no record to report";
        return false;
    }
    if (!PathExists(path)) {
        return true;  // nothing recorded yet: an empty report
    }
    std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(path, false, error);
    return store && store->Query(query, rows, error);
}

}  // namespace

int RunReport(const Options& options, std::ostream& out, std::ostream& err) {
    RecordQuery query;
    query.since_utc = TodayUtcText();
    if (options.since) {
        std::optional<std::string> since = ParseSinceText(*options.since);
        if (!since) {
            err << "morvane: --since takes a date YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (UTC), not '"
                << *options.since << "'\n";
            return 2;
        }
        query.since_utc = *since;
    }
    std::optional<std::string> until;
    if (options.until) {
        until = UntilUtcText(*options.until);
        if (!until) {
            err << "morvane: --until takes a date YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (UTC), not '"
                << *options.until << "'\n";
            return 2;
        }
    }
    std::vector<ProgrammingRecord> rows;
    std::string error;
    if (!ReadRecords(query, rows, err, error)) {
        err << "morvane: " << error << "\n";
        return 2;
    }
    if (until) {
        rows.erase(
            std::remove_if(rows.begin(), rows.end(),
                           [&](const ProgrammingRecord& row) { return row.started_utc >= *until; }),
            rows.end());
    }
    BatchReportHeader header = BatchReportHeaderOf(rows);
    // Each profile's summary as config.xml holds it now; a profile no longer
    // there is named without one.
    std::string reason;
    ProfileList profiles = LoadProfiles("config.xml", reason);
    for (BatchReportProfile& profile : header.profiles) {
        if (const Profile* found = FindProfileByName(profiles, Utf8ToCp1252(profile.name))) {
            profile.summary = HtmlTableRows(Cp1252ToUtf8(BuildProfileSummary(*found)));
        }
    }
    std::vector<BatchReportRow> report_rows = BatchReportRows(rows);
    if (!WriteBatchReportPdf(*options.output, header, report_rows, error)) {
        err << "morvane: " << error << "\n";
        return 2;
    }
    out << *options.output << ": " << BatchReportTotal(report_rows) << "\n";
    return 0;
}

}  // namespace morvane
