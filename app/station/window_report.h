#pragma once
// The batch report from the window: the rows of the record the history reads,
// gathered as --report gathers them, printed through the print dialog or
// saved as a PDF where the operator chooses.
#include <string>

#include "app/station/history_view.h"
#include "base/operator_dialogs.h"

namespace morvane {

enum class ReportOutput { kPrint, kSavePdf };

class WindowReport {
public:
    WindowReport(IOperatorDialogs& dialogs, HistoryServices services, std::string config_file);

    // Makes the report of the rows `query` selects (of `station` alone when it
    // is not empty) and prints or saves it; what fails is told to the operator.
    void Make(const RecordQuery& query, const std::string& station, ReportOutput output);

private:
    void Save(const BatchReport& report);
    void Tell(const std::string& text);

    IOperatorDialogs& dialogs_;
    HistoryServices services_;
    std::string config_file_;
};

}  // namespace morvane
