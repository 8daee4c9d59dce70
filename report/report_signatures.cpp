#include "report/report_signatures.h"

#include <vector>

#include "records/report_signature.h"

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
    std::vector<ReportSignature> signatures;
    if (!SignaturesOver(*store, *events, scope, signatures, error)) {
        error = "the report's signatures cannot be read: " + error;
        return false;
    }
    for (const ReportSignature& signature : signatures) {
        header.signatures.push_back(
            {signature.full_name, signature.login, signature.signed_local, signature.meaning});
    }
    return true;
}

}  // namespace morvane
