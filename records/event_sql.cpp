#include "records/event_sql.h"

namespace morvane {

std::string EventListingSql(const EventQuery& query, const char* mark,
                            std::vector<std::string>& values) {
    std::string where;
    auto add = [&](const char* condition, const std::string& value) {
        if (!value.empty()) {
            values.push_back(value);
            where += std::string(where.empty() ? " WHERE " : " AND ") + condition + " " + mark +
                     std::to_string(values.size());
        }
    };
    add("kind =", query.kind);
    add("station =", query.station);
    add("time_utc >=", query.since_utc);
    add("time_utc <", query.until_utc);
    return std::string("SELECT ") + kEventColumns + " FROM record_event" + where +
           " ORDER BY time_utc, id";
}

}  // namespace morvane
