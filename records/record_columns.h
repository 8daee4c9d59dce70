#pragma once
// The columns of the programming record as both stores (the station's SQLite
// file and the records server) hold them, and the listing query they share.
// Values travel as text: SQLite gives integer columns their type by affinity,
// PostgreSQL by the casts in the statement.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/programming_record.h"

namespace morvane {

// How a listing shows a column's value.
enum class ColumnShown {
    kAsStored,     // the stored text; a number column is a JSON number
    kTime,         // a stored UTC time in local time with its offset, or in UTC
    kResultCode,   // the result code as the status line shows it ("80020005")
    kFingerprint,  // a profile's fingerprint: its first kShownFingerprintDigits in the table
};

// How many hexadecimal digits of a profile's fingerprint are shown to people.
inline constexpr size_t kShownFingerprintDigits = 12;

// Where the table for people has a column (CSV and JSON have every listed one).
enum class TableCell {
    kLeftOut,
    kShown,
    kLast,  // after every other, since it is the longest
};

// One column of the record: its name in both stores and its type there, its
// name in a listing (--records, the history's CSV) and how it is shown, and
// how a row's value becomes the stored text and back.
struct RecordColumn {
    const char* stored;
    // "text", "bigint", "integer", or "timestamptz" for a time (the server
    // keeps it as one; SQLite as its text, checked)
    const char* sql_type;
    const char* listed;  // nullptr: not listed
    ColumnShown shown;
    TableCell table;
    std::string (*value)(const ProgrammingRecord& record);
    void (*read)(ProgrammingRecord& record, const std::string& text);
};

namespace record_column_detail {

template <auto Field>
using FieldType = std::remove_cvref_t<decltype(std::declval<ProgrammingRecord&>().*Field)>;

template <auto Field>
std::string StoredText(const ProgrammingRecord& record) {
    if constexpr (std::is_same_v<FieldType<Field>, std::string>) {
        return record.*Field;
    } else {
        return std::to_string(record.*Field);
    }
}

template <auto Field>
void ReadStored(ProgrammingRecord& record, const std::string& text) {
    if constexpr (std::is_same_v<FieldType<Field>, std::string>) {
        record.*Field = text;
    } else {
        record.*Field = static_cast<FieldType<Field>>(std::strtoll(text.c_str(), nullptr, 10));
    }
}

template <auto Field>
constexpr RecordColumn Column(const char* stored, const char* listed, TableCell table,
                              ColumnShown shown = ColumnShown::kAsStored) {
    using Type = FieldType<Field>;
    const char* sql_type = shown == ColumnShown::kTime         ? "timestamptz"
                           : std::is_same_v<Type, std::string> ? "text"
                           : std::is_same_v<Type, int64_t>     ? "bigint"
                                                               : "integer";
    return {stored, sql_type, listed, shown, table, &StoredText<Field>, &ReadStored<Field>};
}

}  // namespace record_column_detail

// The record's columns, in the order rows are written and read and the
// listings show them.
inline constexpr size_t kRecordColumnCount = 20;
inline constexpr std::array<RecordColumn, kRecordColumnCount> kRecordColumns = [] {
    using record_column_detail::Column;
    using P = ProgrammingRecord;
    constexpr TableCell kOut = TableCell::kLeftOut;
    constexpr TableCell kIn = TableCell::kShown;
    return std::array<RecordColumn, kRecordColumnCount>{
        Column<&P::attempt_id>("attempt_id", nullptr, kOut),
        Column<&P::started_utc>("started_utc", "started", kIn, ColumnShown::kTime),
        Column<&P::ended_utc>("ended_utc", "ended", kIn, ColumnShown::kTime),
        Column<&P::station>("station", "station", kIn),
        Column<&P::operator_name>("operator_name", "operator", kIn),
        // The profile's "Programmed by" text, which the operator's name makes
        // redundant in the table.
        Column<&P::programmed_by>("programmed_by", "programmed_by", kOut),
        Column<&P::model>("model", "model", kIn),
        Column<&P::serial>("serial", "serial", kIn),
        Column<&P::firmware>("firmware", "firmware", kIn),
        Column<&P::usb_position>("usb_position", "usb_position", kIn),
        Column<&P::profile_name>("profile_name", "profile", kIn),
        Column<&P::profile_sha256>("profile_sha256", "profile_sha256", kIn,
                                   ColumnShown::kFingerprint),
        Column<&P::result_code>("result_code", "code", kIn, ColumnShown::kResultCode),
        Column<&P::result_text>("result_text", "text", TableCell::kLast),
        Column<&P::step>("step", "step", kOut),
        Column<&P::command>("command", "command", kOut),
        Column<&P::verified>("verified", "verified", kIn),
        Column<&P::attempts>("attempts", "attempts", kIn),
        Column<&P::clock_synced>("clock_synced", "clock_synced", kOut),
        Column<&P::operator_login>("operator_login", "operator_login", kOut),
    };
}();

// A listing's last column, which no store writes as a row value: the row's
// place in its station's chain of sealed rows, or "not sealed" (written
// before rows were sealed, or a run of failures still going on).
inline constexpr const char* kNotSealed = "not sealed";
inline constexpr RecordColumn kSealedColumn = {
    "seal_seq",
    "text",
    "sealed",
    ColumnShown::kAsStored,
    TableCell::kShown,
    [](const ProgrammingRecord& r) {
        return r.seal.seq != 0 ? std::to_string(r.seal.seq) : std::string(kNotSealed);
    },
    [](ProgrammingRecord&, const std::string&) {}};

// The columns a listing has: the listed ones of the record, then whether
// the row is sealed.
inline constexpr size_t kListedRecordColumnCount =
    static_cast<size_t>(
        std::count_if(kRecordColumns.begin(), kRecordColumns.end(),
                      [](const RecordColumn& column) { return column.listed != nullptr; })) +
    1;

// "attempt_id, started_utc, ..." in that order.
std::string RecordColumnList();

// The row's values in the order of kRecordColumns.
std::vector<std::string> RecordValues(const ProgrammingRecord& record);

// A row from its columns as text, in the order of kRecordColumns.
ProgrammingRecord RecordFromColumns(const std::function<std::string(size_t column)>& text);

// The part of a listing after "FROM programming_record": the filters, newest
// first, the keyset cursor and the page size. Outside values only become
// parameters: `placeholder(n, type)` writes the n-th (1-based) as the store
// spells it ("?1", "$1::bigint"); their texts are in `values`. Times are
// compared as times: a date bound takes only rows whose start is one
// (`is_time(column)`, the store's condition), so a row whose start is not a
// time never passes --since or --until; without bounds it is listed.
struct PageSql {
    std::string tail;
    std::vector<std::string> values;
};
PageSql BuildPageSql(const RecordQuery& query, const std::optional<RecordCursor>& after,
                     size_t page_size,
                     const std::function<std::string(int index, const char* type)>& placeholder,
                     const std::function<std::string(const char* column)>& is_time);

}  // namespace morvane
