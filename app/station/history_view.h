#pragma once
// The history in the window: the programming record, newest first, in local
// time, filtered by serial, part of the profile's name (any case), result and
// date range, read a page at a time as the operator scrolls (so a record of
// any size opens at once), and exported as CSV row by row. The page draws it
// (showHistory, historyFilter, addHistoryRow, endHistoryPage, hideHistory);
// its buttons are cells whose ids start with "history_". "Profile changes"
// switches it to the trail of profile changes (showHistoryChanges,
// addHistoryChangeRow) with the same filters of configuration and dates;
// "Programming" back.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/station/history_source.h"
#include "app/station/profile_trail_writer.h"
#include "app/station/report_signing.h"
#include "base/operator_dialogs.h"
#include "report/batch_report_source.h"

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
    // Opens the trail of profile changes for reading (as
    // OpenProfileTrailForReading does: `path` names it; null with error empty
    // when nothing has been recorded yet).
    std::function<std::unique_ptr<IProfileTrail>(std::string& path, std::string& error)>
        open_trail = OpenProfileTrailForReading;
    // Opens this station's record to sign a report's rows in (as
    // OpenStationRecordForSigning does).
    SigningRecordOpener open_signing_record = OpenStationRecordForSigning;
};

class HistoryView {
public:
    // The value of an asked page call, or nothing when it failed (the caller
    // has told the operator).
    using Answer = std::function<void(const std::optional<std::string>& value)>;
    // How the history reaches the page: calls posted (false when one failed at
    // once; the caller has told the operator) and asked.
    struct PageCalls {
        std::function<bool(const std::string& name, const std::vector<std::string>& args)> call;
        std::function<void(const std::string& name,
                           const std::vector<std::vector<std::string>>& calls)>
            call_each;
        std::function<void(const std::string& name, const std::vector<std::string>& args,
                           Answer answer)>
            ask;
    };

    static constexpr size_t kPageRows = 100;

    HistoryView(PageCalls calls, IOperatorDialogs& dialogs, HistoryServices services);

    // A click on one of the history's cells; false when `id` is not one of them.
    bool OnClick(const std::string& id);

    // The rows the report of the history takes, handed to `use` once the page
    // has given the filter: every filter as the history reads it (serial,
    // profile, result, From to To). Without From it starts today, or on the To
    // day when that is earlier (as --report without --since). Nothing when a
    // field is not one (the fault is told in the page).
    void ReportQuery(std::function<void(const RecordQuery& query)> use);

    // The page was loaded again without the history: it is closed.
    void Forget();

private:
    void Open();
    void Apply();
    void More();
    void Export();
    // Hands the filter fields, as the page gives them, to `use`: serial,
    // profile, result, from, to. Nothing when the page could not be asked.
    void FilterFields(std::function<void(const std::vector<std::string>& fields)> use);
    // The filter fields into query; false with the fault told in the page.
    bool ReadFilter(const std::vector<std::string>& fields, RecordQuery& query);
    // The filter's answer for the Apply numbered `apply`: the rows it selects.
    void ShowFiltered(unsigned apply, const std::vector<std::string>& fields);
    // The From and To fields into query's bounds; false with the fault told in the page.
    bool ReadDates(const std::vector<std::string>& fields, RecordQuery& query);
    void ShowRows();
    // The trail's rows that the filter's configuration and dates select.
    void ShowChanges(const std::vector<std::string>& fields);
    // Switches between the programming record and the profile changes.
    void ShowKind(bool changes);
    void Note(const std::string& text);

    PageCalls page_;
    // Counts the Applies: the filter's answer of one that a later one replaced is not used.
    unsigned applies_ = 0;
    IOperatorDialogs& dialogs_;
    HistoryServices services_;
    std::unique_ptr<IRecordStore> store_;
    bool opened_ = false;
    bool changes_ = false;  // the profile changes are shown, not the programming record
    std::string description_;
    RecordQuery query_;
    std::optional<RecordCursor> next_;  // where the next page starts; none: no more
    size_t shown_ = 0;
    // Answers still to come hold this weakly: one that comes after the view
    // has gone is dropped.
    std::shared_ptr<HistoryView*> self_;
};

}  // namespace morvane
