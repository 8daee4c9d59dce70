#include "report/report_signatures.h"

namespace morvane {

bool AddReportSignatures(IRecordStore* store, const RecordQuery& query, const std::string& station,
                         BatchReportHeader& header, std::string& error) {
    header.signatures.clear();
    auto* events = dynamic_cast<IEventLog*>(store);
    if (events == nullptr) {
        return true;
    }
    SignatureScope scope;
    scope.query = query;
    scope.station = station;
    if (!SignaturesOver(*store, *events, scope, header.signatures, error)) {
        error = "the report's signatures cannot be read: " + error;
        return false;
    }
    return true;
}

}  // namespace morvane
