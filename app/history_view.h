#pragma once
// The history in the window: the programming record, newest first, in local
// time, filtered by serial, profile, result and date range, read a page at a
// time as the operator scrolls (so a record of any size opens at once), and
// exported as CSV row by row. The page draws it
// (showHistory, historyFilter, addHistoryRow, endHistoryPage, hideHistory);
// its buttons are cells whose ids start with "history_".
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/batch_report_source.h"
#include "app/history_source.h"
#include "base/operator_dialogs.h"

namespace morvane {

struct HistoryServices {
    // Opens the record (as OpenHistoryRecord does).
    std::function<bool(std::unique_ptr<IRecordStore>& store, std::string& description,
                       std::string& error)>
        open = OpenHistoryRecord;
    // Asks where the CSV file goes (a save dialog); nothing when the operator
    // cancels. Unset: the window has no export.
    std::function<std::optional<std::string>(const std::string& suggested_name)> choose_export_file;
    // Asks where the report's PDF goes (a save dialog); nothing when the
    // operator cancels. Unset: no report is saved.
    std::function<std::optional<std::string>(const std::string& suggested_name)> choose_report_file;
    // Prints the report through the print dialog; false with the reason when
    // printing failed (a cancelled dialog is no failure). Unset: no printing.
    std::function<bool(const BatchReport& report, std::string& error)> print_report;
};

class HistoryView {
public:
    // A page call: the function's value, or nothing when it failed (the
    // caller has told the operator).
    using Call = std::function<std::optional<std::string>(const std::string& name,
                                                          const std::vector<std::string>& args)>;
    using CallEach = std::function<void(const std::string& name,
                                        const std::vector<std::vector<std::string>>& calls)>;

    static constexpr size_t kPageRows = 100;

    HistoryView(Call call, CallEach call_each, IOperatorDialogs& dialogs, HistoryServices services);

    // A click on one of the history's cells; false when `id` is not one of them.
    bool OnClick(const std::string& id);

    // The rows the report of the history's dates takes: From to To as the
    // filter reads them. Without From it starts today, or on the To day when
    // that is earlier (as --report without --since). Nothing when a date is
    // not one (the fault is told in the page).
    std::optional<RecordQuery> ReportDates();

private:
    void Open();
    void Apply();
    void More();
    void Export();
    // The filter fields as the page gives them: serial, profile, result, from, to.
    std::optional<std::vector<std::string>> FilterFields();
    // Reads the filter fields of the page; false with the fault told in the page.
    bool ReadFilter(RecordQuery& query);
    // The From and To fields into query's bounds; false with the fault told in the page.
    bool ReadDates(const std::vector<std::string>& fields, RecordQuery& query);
    void ShowRows();
    void Note(const std::string& text);

    Call call_;
    CallEach call_each_;
    IOperatorDialogs& dialogs_;
    HistoryServices services_;
    std::unique_ptr<IRecordStore> store_;
    bool opened_ = false;
    std::string description_;
    RecordQuery query_;
    std::optional<RecordCursor> next_;  // where the next page starts; none: no more
    size_t shown_ = 0;
};

}  // namespace morvane
