#include "records/record_columns.h"

#include <cstdlib>

namespace morvane {

const char* const kRecordColumns[kRecordColumnCount] = {
    "attempt_id",  "started_utc", "ended_utc", "station",      "programmed_by", "operator_name",
    "model",       "serial",      "firmware",  "usb_position", "profile_name",  "profile_sha256",
    "result_code", "result_text", "step",      "command",      "verified",      "attempts"};

std::string RecordColumnList() {
    std::string list;
    for (const char* column : kRecordColumns) {
        list += (list.empty() ? "" : ", ") + std::string(column);
    }
    return list;
}

std::vector<std::string> RecordValues(const ProgrammingRecord& r) {
    return {r.attempt_id,
            r.started_utc,
            r.ended_utc,
            r.station,
            r.programmed_by,
            r.operator_name,
            r.model,
            std::to_string(r.serial),
            r.firmware,
            std::to_string(r.usb_position),
            r.profile_name,
            r.profile_sha256,
            std::to_string(r.result_code),
            r.result_text,
            r.step,
            r.command,
            r.verified,
            std::to_string(r.attempts)};
}

ProgrammingRecord RecordFromColumns(const std::function<std::string(size_t column)>& text) {
    auto number = [&text](size_t column) {
        return std::strtoll(text(column).c_str(), nullptr, 10);
    };
    ProgrammingRecord r;
    r.attempt_id = text(0);
    r.started_utc = text(1);
    r.ended_utc = text(2);
    r.station = text(3);
    r.programmed_by = text(4);
    r.operator_name = text(5);
    r.model = text(6);
    r.serial = number(7);
    r.firmware = text(8);
    r.usb_position = static_cast<int>(number(9));
    r.profile_name = text(10);
    r.profile_sha256 = text(11);
    r.result_code = static_cast<int32_t>(number(12));
    r.result_text = text(13);
    r.step = text(14);
    r.command = text(15);
    r.verified = text(16);
    r.attempts = static_cast<int>(number(17));
    return r;
}

PageSql BuildPageSql(const RecordQuery& query, const std::optional<RecordCursor>& after,
                     size_t page_size,
                     const std::function<std::string(int index, const char* type)>& placeholder) {
    PageSql sql;
    std::vector<std::string> clauses;
    auto parameter = [&](const std::string& value, const char* type) {
        sql.values.push_back(value);
        return placeholder(static_cast<int>(sql.values.size()), type);
    };
    if (!query.since_utc.empty()) {
        clauses.push_back("started_utc >= " + parameter(query.since_utc, "text"));
    }
    if (!query.until_utc.empty()) {
        clauses.push_back("started_utc < " + parameter(query.until_utc, "text"));
    }
    if (query.has_serial) {
        clauses.push_back("serial = " + parameter(std::to_string(query.serial), "bigint"));
    }
    if (!query.profile_name.empty()) {
        clauses.push_back("profile_name = " + parameter(query.profile_name, "text"));
    }
    if (query.result == ResultFilter::kProgrammed) {
        clauses.push_back("result_code = 0");
    } else if (query.result == ResultFilter::kFailed) {
        clauses.push_back("result_code <> 0");
    }
    if (after) {
        // A row value, so that the index on (started_utc, id) serves it.
        std::string started = parameter(after->started_utc, "text");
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
