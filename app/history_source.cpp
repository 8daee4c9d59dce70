#include "app/history_source.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "app/records_server.h"
#include "base/file_utils.h"
#include "records/connection_text.h"
#include "records/postgres_record_store.h"
#include "records/record_texts.h"
#include "records/records_location.h"
#include "records/sqlite_record_store.h"

namespace morvane {

namespace {

std::string AsciiLower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// "2026-12-15T11:40:20.123Z" as seconds since 1970.
std::optional<std::time_t> ParseUtc(const std::string& text) {
    std::tm tm{};
    int millis = 0;
    char zone = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &tm.tm_year, &tm.tm_mon,
                    &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &millis, &zone) != 8 ||
        zone != 'Z') {
        return std::nullopt;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return timegm(&tm);
}

}  // namespace

bool MatchesHistoryFilter(const ProgrammingRecord& row, const HistoryFilter& filter) {
    if (filter.serial && row.serial != *filter.serial) {
        return false;
    }
    if (!filter.since_utc.empty() && row.started_utc < filter.since_utc) {
        return false;
    }
    if (!filter.until_utc.empty() && row.started_utc >= filter.until_utc) {
        return false;
    }
    if (filter.result == HistoryResult::kProgrammed && row.result_code != 0) {
        return false;
    }
    if (filter.result == HistoryResult::kFailed && row.result_code == 0) {
        return false;
    }
    return filter.profile.empty() ||
           AsciiLower(row.profile_name).find(AsciiLower(filter.profile)) != std::string::npos;
}

bool StoreHistorySource::Page(const HistoryFilter& filter, size_t offset, size_t limit,
                              std::vector<ProgrammingRecord>& rows, bool& more,
                              std::string& error) {
    rows.clear();
    more = false;
    if (!kept_filter_ || !(*kept_filter_ == filter)) {
        kept_.clear();
        kept_filter_.reset();
        if (store_) {
            RecordQuery query;
            query.since_utc = filter.since_utc;
            query.has_serial = filter.serial.has_value();
            query.serial = filter.serial.value_or(0);
            std::vector<ProgrammingRecord> listed;
            if (!store_->Query(query, listed, error)) {
                return false;
            }
            for (ProgrammingRecord& row : listed) {
                if (MatchesHistoryFilter(row, filter)) {
                    kept_.push_back(std::move(row));
                }
            }
        }
        kept_filter_ = filter;
    }
    if (offset < kept_.size()) {
        size_t end = std::min(kept_.size(), offset + limit);
        rows.assign(kept_.begin() + static_cast<std::ptrdiff_t>(offset),
                    kept_.begin() + static_cast<std::ptrdiff_t>(end));
        more = end < kept_.size();
    }
    return true;
}

std::unique_ptr<IHistorySource> OpenHistorySource(std::string& description, std::string& error) {
    std::optional<std::string> server = RecordsServer(ReadRecordsSettings(), error);
    if (!server) {
        return nullptr;
    }
    if (!server->empty()) {
        std::unique_ptr<PostgresRecordStore> store =
            PostgresRecordStore::Open(*server, false, error);
        if (!store) {
            return nullptr;
        }
        description = "Records of " + MaskConnectionPassword(*server);
        return std::make_unique<StoreHistorySource>(std::move(store));
    }
    std::string path = DefaultRecordsPath();
    if (path.empty()) {
        error = "neither XDG_DATA_HOME nor HOME is set; there is no record to list";
        return nullptr;
    }
    if (!PathExists(path)) {
        description = "Nothing has been recorded yet (" + path + ")";
        return std::make_unique<StoreHistorySource>(nullptr);
    }
    std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(path, false, error);
    if (!store) {
        return nullptr;
    }
    description = "Records of this station (" + path + ")";
    return std::make_unique<StoreHistorySource>(std::move(store));
}

std::string LocalTimeText(const std::string& utc) {
    std::optional<std::time_t> seconds = ParseUtc(utc);
    std::tm local{};
    if (!seconds || localtime_r(&*seconds, &local) == nullptr) {
        return utc;
    }
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
    return text;
}

std::optional<std::string> LocalDateStartUtc(const std::string& date, bool next_day) {
    std::tm tm{};
    int consumed = 0;
    if (date.size() != 10 ||
        std::sscanf(date.c_str(), "%4d-%2d-%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &consumed) != 3 ||
        consumed != 10 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31) {
        return std::nullopt;
    }
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_mday += next_day ? 1 : 0;
    tm.tm_isdst = -1;  // midnight as the local zone has it that day
    std::time_t start = std::mktime(&tm);
    if (start == static_cast<std::time_t>(-1)) {
        return std::nullopt;
    }
    return UtcTimeText(std::chrono::system_clock::from_time_t(start));
}

}  // namespace morvane
