#include "records/record_columns.h"

#include "records/name_match.h"

namespace morvane {

std::string RecordColumnList() {
    std::string list;
    for (const RecordColumn& column : kRecordColumns) {
        list += (list.empty() ? "" : ", ") + std::string(column.stored);
    }
    return list;
}

std::vector<std::string> RecordValues(const ProgrammingRecord& record) {
    std::vector<std::string> values;
    values.reserve(kRecordColumnCount);
    for (const RecordColumn& column : kRecordColumns) {
        values.push_back(column.value(record));
    }
    return values;
}

ProgrammingRecord RecordFromColumns(const std::function<std::string(size_t column)>& text) {
    ProgrammingRecord record;
    for (size_t i = 0; i < kRecordColumnCount; ++i) {
        kRecordColumns[i].read(record, text(i));
    }
    return record;
}

PageSql BuildPageSql(const RecordQuery& query, const std::optional<RecordCursor>& after,
                     size_t page_size,
                     const std::function<std::string(int index, const char* type)>& placeholder,
                     const std::function<std::string(const char* column)>& is_time) {
    PageSql sql;
    std::vector<std::string> clauses;
    auto parameter = [&](const std::string& value, const char* type) {
        sql.values.push_back(value);
        return placeholder(static_cast<int>(sql.values.size()), type);
    };
    if (!query.since_utc.empty() || !query.until_utc.empty()) {
        clauses.push_back(is_time("started_utc"));
    }
    if (!query.since_utc.empty()) {
        clauses.push_back("started_utc >= " + parameter(query.since_utc, "timestamptz"));
    }
    if (!query.until_utc.empty()) {
        clauses.push_back("started_utc < " + parameter(query.until_utc, "timestamptz"));
    }
    if (query.has_serial) {
        clauses.push_back("serial = " + parameter(std::to_string(query.serial), "bigint"));
    }
    if (!query.profile_name.empty()) {
        clauses.push_back("profile_name = " + parameter(query.profile_name, "text"));
    }
    if (!query.profile_contains.empty()) {
        clauses.push_back(
            NameContainsSql("profile_name", query.profile_contains,
                            [&](const std::string& value) { return parameter(value, "text"); }));
    }
    if (query.result == ResultFilter::kProgrammed) {
        clauses.push_back("result_code = 0");
    } else if (query.result == ResultFilter::kFailed) {
        clauses.push_back("result_code <> 0");
    }
    if (after) {
        // A row value, so that the index on (started_utc, id) serves it.
        std::string started = parameter(after->started_utc, "timestamptz");
        clauses.push_back("(started_utc, id) < (" + started + ", " +
                          parameter(std::to_string(after->row), "bigint") + ")");
    }
    for (size_t i = 0; i < clauses.size(); ++i) {
        sql.tail += (i == 0 ? " WHERE " : " AND ") + clauses[i];
    }
    sql.tail += " ORDER BY started_utc DESC, id DESC LIMIT " + std::to_string(page_size);
    return sql;
}

}  // namespace morvane
