#include "app/commands/report_command.h"

#include <memory>

#include "app/commands/records_command.h"
#include "app/station/history_source.h"
#include "base/terminal_text.h"
#include "records/record_texts.h"
#include "report/batch_report_source.h"

namespace morvane {

int RunReport(const Options& options, std::ostream& out, std::ostream& err) {
    RecordQuery query;
    query.since_utc = LocalTodayStartUtc();
    if ((options.since && !ReadDateOption("--since", *options.since, DateBound::kFrom, false,
                                          query.since_utc, err)) ||
        (options.until && !ReadDateOption("--until", *options.until, DateBound::kUntil, false,
                                          query.until_utc, err))) {
        return 2;
    }
    // Both are in the same fixed UTC form, so the text order is the time order.
    if (options.since && options.until && query.until_utc <= query.since_utc) {
        err << "morvane: --until " << TerminalSafe(EchoedValue(*options.until))
            << " is not after --since " << TerminalSafe(EchoedValue(*options.since))
            << ": the report would cover nothing\n";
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
