#pragma once
// The signatures a batch report shows: those over exactly the rows it is
// made of (records/report_signature.h).
#include <string>

#include "records/record_store.h"
#include "report/batch_report.h"

namespace morvane {

// Puts the signatures over exactly the rows `query` selects in `store` (of
// `station` alone when not empty) into header.signatures. A store that
// keeps no signatures (or none: nothing recorded) gives none. False with
// the reason when the record cannot be read.
bool AddReportSignatures(IRecordStore* store, const RecordQuery& query, const std::string& station,
                         BatchReportHeader& header, std::string& error);

}  // namespace morvane
