#include "app/station/history_source.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "app/station/records_server.h"
#include "base/file_utils.h"
#include "records/connection_text.h"
#include "records/postgres_record_store.h"
#include "records/record_texts.h"
#include "records/records_location.h"
#include "records/sqlite_record_store.h"

namespace morvane {

bool OpenHistoryRecord(std::unique_ptr<IRecordStore>& store, std::string& description,
                       std::string& error) {
    store.reset();
    std::optional<std::string> server = RecordsServer(ReadRecordsSettings(), error);
    if (!server) {
        return false;
    }
    if (!server->empty()) {
        store = PostgresRecordStore::Open(*server, false, error);
        description = "Records of " + MaskConnectionPassword(*server);
        return store != nullptr;
    }
    std::string path = DefaultRecordsPath();
    if (path.empty()) {
        error = "neither XDG_DATA_HOME nor HOME is set; there is no record to list";
        return false;
    }
    if (!PathExists(path)) {
        description = "Nothing has been recorded yet (" + path + ")";
        return true;
    }
    store = SqliteRecordStore::Open(path, false, error);
    description = "Records of this station (" + path + ")";
    return store != nullptr;
}

namespace {

// Local date and time fields (tm_isdst unknown) in the record's UTC form;
// nothing when the local zone has no such time.
std::optional<std::string> LocalFieldsToUtc(std::tm fields) {
    fields.tm_isdst = -1;  // as the local zone has it that day
    std::time_t at = std::mktime(&fields);
    if (at == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return UtcTimeText(at);
}

// The date and time fields of a record time ("YYYY-MM-DDTHH:MM:SS...").
std::optional<std::tm> RecordTimeFields(const std::string& text) {
    std::tm tm{};
    if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &tm) == nullptr) {
        return std::nullopt;
    }
    return tm;
}

}  // namespace

std::optional<std::string> LocalDateStartUtc(const std::string& date, bool next_day) {
    std::tm tm{};
    const char* end = date.size() == 10 ? strptime(date.c_str(), "%Y-%m-%d", &tm) : nullptr;
    if (end == nullptr || end != date.c_str() + date.size()) {
        return std::nullopt;
    }
    tm.tm_mday += next_day ? 1 : 0;
    return LocalFieldsToUtc(tm);  // midnight as the local zone has it that day
}

std::optional<std::string> LocalTimeToUtc(const std::string& local_fields) {
    std::optional<std::tm> tm = RecordTimeFields(local_fields);
    return tm ? LocalFieldsToUtc(*tm) : std::nullopt;
}

std::optional<std::string> NextUtcDayStart(const std::string& utc) {
    std::optional<std::tm> tm = RecordTimeFields(utc);
    if (!tm) {
        return std::nullopt;
    }
    tm->tm_hour = tm->tm_min = tm->tm_sec = 0;
    tm->tm_mday += 1;
    return UtcTimeText(timegm(&*tm));
}

std::string LocalTodayStartUtc() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    return LocalFieldsToUtc(local).value_or(UtcTimeText(now));
}

}  // namespace morvane
