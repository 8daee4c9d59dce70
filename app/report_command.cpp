#include "app/report_command.h"

#include <algorithm>
#include <ctime>
#include <memory>

#include "app/batch_report.h"
#include "app/records_command.h"
#include "app/text_encoding.h"
#include "base/terminal_text.h"
#include "profiles/profile_reader.h"
#include "profiles/profile_summary.h"
#include "records/record_listing.h"
#include "records/record_texts.h"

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

// --until: rows started before the end of DATE (a day alone: the next
// midnight, UTC).
bool ReadUntil(const std::string& text, std::string& utc, std::ostream& err) {
    if (!ReadDateOption("--until", text, utc, err)) {
        return false;
    }
    if (text.size() == 10) {
        std::tm day{};
        day.tm_year = std::stoi(utc.substr(0, 4)) - 1900;
        day.tm_mon = std::stoi(utc.substr(5, 2)) - 1;
        day.tm_mday = std::stoi(utc.substr(8, 2));
        utc = UtcTimeText(std::chrono::system_clock::from_time_t(timegm(&day) + kDaySeconds));
    }
    return true;
}

}  // namespace

int RunReport(const Options& options, std::ostream& out, std::ostream& err) {
    RecordQuery query;
    query.since_utc = TodayUtcText();
    if ((options.since && !ReadDateOption("--since", *options.since, query.since_utc, err)) ||
        (options.until && !ReadUntil(*options.until, query.until_utc, err))) {
        return 2;
    }
    std::vector<ProgrammingRecord> rows;
    std::string path;
    std::string error;
    std::unique_ptr<IRecordStore> store = OpenConfiguredRecord(err, path, error);
    if (!error.empty()) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    // Nothing recorded yet: an empty report.
    if (store && !ForEachRecord(
                     *store, query, 0,
                     [&rows](const ProgrammingRecord& row) {
                         rows.push_back(row);
                         return true;
                     },
                     error)) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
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
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    out << *options.output << ": " << BatchReportTotal(report_rows) << "\n";
    return 0;
}

}  // namespace morvane
