#include "app/station/history_view.h"

#include <sys/types.h>

#include <algorithm>

#include "base/safe_file.h"
#include "base/windows1252.h"
#include "records/record_columns.h"
#include "records/record_listing.h"
#include "records/record_output.h"
#include "records/record_texts.h"

namespace morvane {

namespace {

constexpr char kPrefix[] = "history_";
constexpr char kSuggestedName[] = "morvane-records.csv";
constexpr mode_t kExportMode = 0600;
// What historyFilter gives for a date typed only in part.
constexpr char kIncompleteDate[] = "incomplete";

// The filter fields as historyFilter gives them: serial, profile, result,
// from, to, separated by tabs.
std::vector<std::string> SplitTabs(const std::string& text) {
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

// Who was at the station: the name, with the account when one was signed in.
std::string OperatorCell(const ProgrammingRecord& row) {
    if (row.operator_login.empty() || row.operator_login == row.operator_name) {
        return row.operator_name.empty() ? row.operator_login : row.operator_name;
    }
    return row.operator_name.empty() ? row.operator_login
                                     : row.operator_name + " (" + row.operator_login + ")";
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
    std::vector<std::string> cells = {ShownTime(row.started_utc, false, TimeStyle::kTable),
                                      std::to_string(row.serial),
                                      result,
                                      row.profile_name,
                                      row.profile_sha256.substr(0, kShownFingerprintDigits),
                                      OperatorCell(row),
                                      row.programmed_by,
                                      row.verified,
                                      row.model,
                                      row.firmware,
                                      std::to_string(row.usb_position),
                                      ShownTime(row.ended_utc, false, TimeStyle::kTable),
                                      row.station};
    for (std::string& cell : cells) {
        cell = Utf8ToWindows1252(cell);
    }
    cells.push_back(row.result_code != 0 ? "1" : "0");
    return cells;
}

// The page takes Windows-1252, which has no arrow.
constexpr char kArrow[] = "->";

// One trail row's cells for addHistoryChangeRow, Windows-1252.
std::vector<std::string> ChangeCells(const ProfileChangeRow& row) {
    std::string profile = row.profile_name;
    if (!row.previous_name.empty()) {
        profile += " (was " + row.previous_name + ")";
    }
    std::vector<std::string> cells = {ShownTime(row.time_utc, false, TimeStyle::kTable),
                                      profile,
                                      row.action,
                                      row.operator_name,
                                      row.reason,
                                      KeyChangesText(row.keys, kArrow),
                                      row.fingerprint_before.substr(0, kShownFingerprintDigits),
                                      row.fingerprint_after.substr(0, kShownFingerprintDigits),
                                      row.station};
    for (std::string& cell : cells) {
        cell = Utf8ToWindows1252(cell);
    }
    return cells;
}

}  // namespace

HistoryView::HistoryView(PageCalls calls, IOperatorDialogs& dialogs, HistoryServices services)
    : page_(std::move(calls)),
      dialogs_(dialogs),
      services_(std::move(services)),
      self_(std::make_shared<HistoryView*>(this)) {}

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
    } else if (action == "changes" || action == "programming") {
        ShowKind(action == "changes");
    } else if (action == "close") {
        Forget();
        page_.call("hideHistory", {});
    }
    return true;
}

void HistoryView::ShowKind(bool changes) {
    if (changes == changes_) {
        return;
    }
    changes_ = changes;
    if (page_.call("showHistoryChanges", {changes ? "1" : "0"})) {
        Apply();
    }
}

void HistoryView::Open() {
    if (!page_.call("showHistory", {services_.choose_export_file ? "1" : "0"}) ||
        !page_.call("showHistoryChanges", {changes_ ? "1" : "0"})) {
        return;
    }
    Apply();
}

void HistoryView::Note(const std::string& text) {
    page_.call("endHistoryPage", {next_ ? "1" : "0", Utf8ToWindows1252(text)});
}

void HistoryView::FilterFields(std::function<void(const std::vector<std::string>& fields)> use) {
    page_.ask("historyFilter", {},
              [alive = std::weak_ptr<HistoryView*>(self_),
               use = std::move(use)](const std::optional<std::string>& fields_text) {
                  if (!fields_text || alive.expired()) {
                      return;
                  }
                  std::vector<std::string> fields = SplitTabs(*fields_text);
                  fields.resize(5);
                  use(fields);
              });
}

bool HistoryView::ReadFilter(const std::vector<std::string>& fields, RecordQuery& query) {
    query = RecordQuery();
    std::string serial = Trim(fields[0]);
    if (!serial.empty()) {
        if (serial.size() > 10 || serial.find_first_not_of("0123456789") != std::string::npos) {
            Note("The serial number is a number of up to 10 digits: \"" + serial + "\"");
            return false;
        }
        query.has_serial = true;
        query.serial = std::stoll(serial);
    }
    // The page gives UTF-8.
    query.profile_contains = Trim(fields[1]);
    if (fields[2] == "programmed") {
        query.result = ResultFilter::kProgrammed;
    } else if (fields[2] == "failed") {
        query.result = ResultFilter::kFailed;
    }
    return ReadDates(fields, query);
}

bool HistoryView::ReadDates(const std::vector<std::string>& fields, RecordQuery& query) {
    const struct {
        const char* label;
        std::string text;
        bool next_day;
        std::string* bound;
    } dates[] = {{"From", Trim(fields[3]), false, &query.since_utc},
                 {"To", Trim(fields[4]), true, &query.until_utc}};
    for (const auto& date : dates) {
        if (date.text.empty()) {
            continue;
        }
        if (date.text == kIncompleteDate) {
            Note(std::string(date.label) +
                 " is not a whole date: type its day, month and year, or pick it in its calendar");
            return false;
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

void HistoryView::ReportQuery(std::function<void(const RecordQuery& query)> use) {
    FilterFields([this, use = std::move(use)](const std::vector<std::string>& fields) {
        RecordQuery query;
        if (!ReadFilter(fields, query)) {
            return;
        }
        if (query.since_utc.empty()) {
            query.since_utc = LocalTodayStartUtc();
            std::string to = Trim(fields[4]);
            if (!to.empty()) {
                query.since_utc = std::min(query.since_utc, *LocalDateStartUtc(to, false));
            }
        }
        use(query);
    });
}

void HistoryView::Forget() {
    ++applies_;
    changes_ = false;  // a page loaded again shows the programming record
    store_.reset();
    opened_ = false;
    next_.reset();
    shown_ = 0;
}

void HistoryView::Apply() {
    shown_ = 0;
    next_.reset();
    if (!page_.call("clearHistory", {})) {
        return;
    }
    const unsigned apply = ++applies_;
    FilterFields(
        [this, apply](const std::vector<std::string>& fields) { ShowFiltered(apply, fields); });
}

void HistoryView::ShowFiltered(unsigned apply, const std::vector<std::string>& fields) {
    if (apply != applies_) {
        return;  // another Show (or a close) came after it
    }
    if (changes_) {
        ShowChanges(fields);
        return;
    }
    RecordQuery query;
    if (!ReadFilter(fields, query)) {
        return;
    }
    query_ = query;
    // Opened afresh, so that what was recorded since is there.
    std::string error;
    opened_ = services_.open(store_, description_, error);
    if (!opened_) {
        store_.reset();
        Note("The record cannot be read: " + error);
        return;
    }
    ShowRows();
}

void HistoryView::ShowChanges(const std::vector<std::string>& fields) {
    RecordQuery dates;
    if (!ReadDates(fields, dates)) {
        return;
    }
    ProfileChangeQuery query;
    query.since_utc = dates.since_utc;
    query.until_utc = dates.until_utc;
    query.profile_contains = Trim(fields[1]);
    opened_ = false;  // the export and More are the programming record's
    std::string path;
    std::string error;
    std::unique_ptr<IProfileTrail> trail = services_.open_trail(path, error);
    std::vector<ProfileChangeRow> rows;
    if ((!trail && !error.empty()) || (trail && !trail->ReadChanges(query, rows, error))) {
        Note("The trail of profile changes cannot be read: " + error);
        return;
    }
    std::vector<std::vector<std::string>> calls;
    calls.reserve(rows.size());
    for (const ProfileChangeRow& row : rows) {
        calls.push_back(ChangeCells(row));
    }
    page_.call_each("addHistoryChangeRow", calls);
    Note("Profile changes of this station: " +
         (rows.empty()
              ? std::string(trail ? "no change matches" : "none recorded")
              : std::to_string(rows.size()) + (rows.size() == 1 ? " change" : " changes")));
}

void HistoryView::More() {
    if (opened_ && next_) {
        ShowRows();
    }
}

void HistoryView::ShowRows() {
    RecordPage page;
    std::string error;
    if (store_ && !store_->ReadPage(query_, next_, kPageRows, page, error)) {
        next_.reset();
        Note("The record cannot be read: " + error);
        return;
    }
    std::vector<std::vector<std::string>> calls;
    calls.reserve(page.rows.size());
    for (const ProgrammingRecord& row : page.rows) {
        calls.push_back(RowCells(row));
    }
    page_.call_each("addHistoryRow", calls);
    shown_ += page.rows.size();
    // A full page may be followed by an empty one: then all is shown.
    next_ = page.rows.empty() ? std::nullopt : page.next;
    std::string note = description_ + ": ";
    if (shown_ == 0) {
        note += store_ ? "no row matches" : "no rows";
    } else {
        note += std::to_string(shown_) + (shown_ == 1 ? " row" : " rows") +
                (next_ ? " shown, more below" : ", all shown");
    }
    Note(note);
}

void HistoryView::Export() {
    if (!services_.choose_export_file || !opened_) {
        return;
    }
    std::optional<std::string> path = services_.choose_export_file(kSuggestedName);
    if (!path) {
        return;
    }
    // Row by row, never half a file.
    size_t rows = 0;
    std::string error;
    bool saved = WriteFileSafely(
        *path,
        [&](SafeFileWriter& file, std::string& reason) {
            // The rows name operators: the export is kept to its owner like
            // the record, also where it replaces a file others could read.
            std::string refused;
            if (!file.SetMode(kExportMode, refused)) {
                reason = refused;
                return false;
            }
            RecordOutputOptions options;
            options.format = RecordFormat::kCsv;
            RecordWriter writer(file.Stream(), options);
            std::string read_error;
            bool read = !store_ || ForEachRecord(
                                       *store_, query_, 0,
                                       [&](const ProgrammingRecord& row) {
                                           writer.Write(row);
                                           ++rows;
                                           return file.Stream().good();
                                       },
                                       read_error);
            writer.Finish();
            file.Stream().flush();
            if (!read) {
                reason = "the record cannot be read: " + read_error;
            }
            return read && file.Stream().good();
        },
        error, RecordCsvFileCheck);
    if (!saved) {
        dialogs_.MessageBox(Utf8ToWindows1252("Nothing was exported: " + error),
                            MessageButtons::kOk);
        return;
    }
    dialogs_.MessageBox(
        Utf8ToWindows1252(std::to_string(rows) + (rows == 1 ? " row was" : " rows were") +
                          " exported to " + *path + "."),
        MessageButtons::kOk);
}

}  // namespace morvane
