#include "app/history_view.h"

#include <sstream>

#include "app/text_encoding.h"
#include "base/file_utils.h"
#include "records/record_output.h"
#include "records/record_texts.h"

namespace morvane {

namespace {

constexpr char kPrefix[] = "history_";
constexpr char kSuggestedName[] = "morvane-records.csv";

// The filter fields as historyFilter gives them: serial, profile, result,
// from, to, separated by tabs.
std::vector<std::string> SplitTabs(const std::string& text) {
    // Starting with one empty field makes n tabs give n + 1 fields, so empty fields keep their
    // positions.
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == '\t') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \r\n") - first + 1);
}

// One row's cells for addHistoryRow, Windows-1252 like every page argument.
std::vector<std::string> RowCells(const ProgrammingRecord& row) {
    std::string result = row.result_text;
    if (row.result_code != 0) {
        result += " (" + ResultCodeText(row.result_code) + ")";
    }
    if (row.attempts > 1) {
        result += ", " + std::to_string(row.attempts) + " attempts";
    }
    const std::string& who = row.operator_name.empty() ? row.programmed_by : row.operator_name;
    std::vector<std::string> cells = {LocalTimeText(row.started_utc),
                                      std::to_string(row.serial),
                                      result,
                                      row.profile_name,
                                      who,
                                      std::to_string(row.usb_position),
                                      row.model,
                                      row.firmware,
                                      row.verified,
                                      LocalTimeText(row.ended_utc),
                                      row.station};
    for (std::string& cell : cells) {
        cell = Utf8ToCp1252(cell);
    }
    cells.push_back(row.result_code != 0 ? "1" : "0");
    return cells;
}

}  // namespace

HistoryView::HistoryView(Call call, CallEach call_each, IOperatorDialogs& dialogs,
                         HistoryServices services)
    : call_(std::move(call)),
      call_each_(std::move(call_each)),
      dialogs_(dialogs),
      services_(std::move(services)) {}

bool HistoryView::OnClick(const std::string& id) {
    if (id.rfind(kPrefix, 0) != 0) {
        return false;
    }
    std::string action = id.substr(sizeof kPrefix - 1);
    if (action == "open") {
        Open();
    } else if (action == "apply") {
        Apply();
    } else if (action == "more") {
        More();
    } else if (action == "export") {
        Export();
    } else if (action == "close") {
        source_.reset();
        call_("hideHistory", {});
    }
    return true;
}

void HistoryView::Open() {
    // The argument tells the page whether exporting is possible, by the same test that Export
    // makes.
    if (!call_("showHistory", {services_.choose_export_file ? "1" : "0"})) {
        return;
    }
    Apply();
}

void HistoryView::Note(const std::string& text) {
    call_("endHistoryPage", {more_ ? "1" : "0", Utf8ToCp1252(text)});
}

bool HistoryView::ReadFilter(HistoryFilter& filter) {
    std::optional<std::string> fields_text = call_("historyFilter", {});
    if (!fields_text) {
        return false;
    }
    std::vector<std::string> fields = SplitTabs(*fields_text);
    fields.resize(5);
    filter = HistoryFilter();
    std::string serial = Trim(fields[0]);
    if (!serial.empty()) {
        if (serial.size() > 10 || serial.find_first_not_of("0123456789") != std::string::npos) {
            Note("The serial number is a number of up to 10 digits: \"" + serial + "\"");
            return false;
        }
        filter.serial = std::stoll(serial);
    }
    filter.profile = Trim(fields[1]);
    if (fields[2] == "programmed") {
        filter.result = HistoryResult::kProgrammed;
    } else if (fields[2] == "failed") {
        filter.result = HistoryResult::kFailed;
    }
    const struct {
        const char* label;
        std::string text;
        bool next_day;
        std::string* bound;
    } dates[] = {{"From", Trim(fields[3]), false, &filter.since_utc},
                 {"To", Trim(fields[4]), true, &filter.until_utc}};
    for (const auto& date : dates) {
        if (date.text.empty()) {
            continue;
        }
        std::optional<std::string> bound = LocalDateStartUtc(date.text, date.next_day);
        if (!bound) {
            Note(std::string(date.label) + " takes a date YYYY-MM-DD, not \"" + date.text + "\"");
            return false;
        }
        *date.bound = *bound;
    }
    return true;
}

void HistoryView::Apply() {
    shown_ = 0;
    more_ = false;
    if (!call_("clearHistory", {})) {
        return;
    }
    HistoryFilter filter;
    if (!ReadFilter(filter)) {
        return;
    }
    filter_ = filter;
    // Opened afresh, so that what was recorded since is there.
    std::string error;
    source_ = services_.open(description_, error);
    if (!source_) {
        Note("The record cannot be read: " + error);
        return;
    }
    ShowRows();
}

void HistoryView::More() {
    if (source_ && more_) {
        ShowRows();
    }
}

void HistoryView::ShowRows() {
    std::vector<ProgrammingRecord> rows;
    std::string error;
    if (!source_->Page(filter_, shown_, kPageRows, rows, more_, error)) {
        more_ = false;
        Note("The record cannot be read: " + error);
        return;
    }
    std::vector<std::vector<std::string>> calls;
    calls.reserve(rows.size());
    for (const ProgrammingRecord& row : rows) {
        calls.push_back(RowCells(row));
    }
    call_each_("addHistoryRow", calls);
    shown_ += rows.size();
    std::string note = description_ + ": ";
    if (shown_ == 0) {
        note += "no row matches";
    } else {
        note += std::to_string(shown_) + (shown_ == 1 ? " row" : " rows") +
                (more_ ? " shown, more below" : ", all shown");
    }
    Note(note);
}

void HistoryView::Export() {
    if (!services_.choose_export_file || !source_) {
        return;
    }
    std::optional<std::string> path = services_.choose_export_file(kSuggestedName);
    if (!path) {
        return;
    }
    std::vector<ProgrammingRecord> all;
    std::string error;
    bool more = true;
    while (more) {
        std::vector<ProgrammingRecord> rows;
        if (!source_->Page(filter_, all.size(), kExportRows, rows, more, error)) {
            dialogs_.MessageBox(Utf8ToCp1252("Nothing was exported: " + error),
                                MessageButtons::kOk);
            return;
        }
        all.insert(all.end(), std::make_move_iterator(rows.begin()),
                   std::make_move_iterator(rows.end()));
    }
    std::ostringstream csv;
    WriteRecords(all, RecordFormat::kCsv, csv);
    std::string text = csv.str();
    if (!WriteFileAtomically(*path, std::vector<uint8_t>(text.begin(), text.end()))) {
        dialogs_.MessageBox(Utf8ToCp1252("Nothing was exported: " + *path + " cannot be written."),
                            MessageButtons::kOk);
        return;
    }
    dialogs_.MessageBox(
        Utf8ToCp1252(std::to_string(all.size()) + " rows were exported to " + *path + "."),
        MessageButtons::kOk);
}

}  // namespace morvane
