#include "app/report_command.h"

#include <ctime>
#include <memory>

#include "app/batch_report_source.h"
#include "app/history_source.h"
#include "app/records_command.h"
#include "base/terminal_text.h"
#include "records/record_texts.h"

namespace morvane {

namespace {

constexpr std::time_t kDaySeconds = 86400;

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
    query.since_utc = LocalTodayStartUtc();
    if ((options.since && !ReadDateOption("--since", *options.since, query.since_utc, err)) ||
        (options.until && !ReadUntil(*options.until, query.until_utc, err))) {
        return 2;
    }
    std::string path;
    std::string error;
    std::unique_ptr<IRecordStore> store = OpenConfiguredRecord(err, path, error);
    if (!error.empty()) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    BatchReport report;
    if (!GatherBatchReport(store.get(), query, "", "config.xml", report, error) ||
        !WriteBatchReportPdf(*options.output, report.header, report.rows, error)) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    out << *options.output << ": " << BatchReportTotal(report.rows) << "\n";
    return 0;
}

}  // namespace morvane
