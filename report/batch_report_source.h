#pragma once
// The batch report's header and rows from the programming record: one
// gathering for --report and the window's report.
#include <string>
#include <vector>

#include "records/record_store.h"
#include "report/batch_report.h"

namespace morvane {

struct BatchReport {
    BatchReportHeader header;
    std::vector<BatchReportRow> rows;
};

// The report of the rows `query` selects in `store` (an empty report when
// `store` is null: nothing has been recorded yet), of the station named
// `station` alone when it is not empty, with each profile's summary as
// `config_file` holds it now (a profile no longer there is named without
// one). False with the reason when the record cannot be read.
bool GatherBatchReport(IRecordStore* store, const RecordQuery& query, const std::string& station,
                       const std::string& config_file, BatchReport& report, std::string& error);

}  // namespace morvane
