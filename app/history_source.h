#pragma once
// The programming record as the window's history lists it: filtered, newest
// first, one page at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/programming_record.h"
#include "records/record_store.h"

namespace morvane {

enum class HistoryResult { kAll, kProgrammed, kFailed };

// Unset fields do not filter. Times are in the record's UTC form.
struct HistoryFilter {
    std::optional<int64_t> serial;
    std::string profile;  // a part of the profile's name, in any case (UTF-8)
    HistoryResult result = HistoryResult::kAll;
    std::string since_utc;  // started at or after
    std::string until_utc;  // started before

    bool operator==(const HistoryFilter&) const = default;
};

bool MatchesHistoryFilter(const ProgrammingRecord& row, const HistoryFilter& filter);

class IHistorySource {
public:
    virtual ~IHistorySource() = default;
    // The rows that match, newest first, skipping `offset`, at most `limit`;
    // `more` tells whether rows follow. False with the reason in error.
    virtual bool Page(const HistoryFilter& filter, size_t offset, size_t limit,
                      std::vector<ProgrammingRecord>& rows, bool& more, std::string& error) = 0;
};

// Over the listing a record store has: it filters by start time and serial,
// the other filters are applied here. The rows of the last filter are kept,
// so that the next pages cost nothing.
class StoreHistorySource final : public IHistorySource {
public:
    // `store` may be null: a record that does not exist yet lists no rows.
    explicit StoreHistorySource(std::unique_ptr<IRecordStore> store) : store_(std::move(store)) {}
    bool Page(const HistoryFilter& filter, size_t offset, size_t limit,
              std::vector<ProgrammingRecord>& rows, bool& more, std::string& error) override;

private:
    std::unique_ptr<IRecordStore> store_;
    std::optional<HistoryFilter> kept_filter_;
    std::vector<ProgrammingRecord> kept_;
};

// The record the history shows: the records server's when one is set, else
// this station's file. `description` says which, with no password in it.
// nullptr with the reason in error.
std::unique_ptr<IHistorySource> OpenHistorySource(std::string& description, std::string& error);

// A record time ("2026-12-15T11:40:20.123Z") in local time with the local
// offset, "2026-12-15 12:40:20 +01:00"; the text itself when it is not one.
std::string LocalTimeText(const std::string& utc);

// The start of a local date "YYYY-MM-DD" in the record's UTC form, and of the
// day after it with `next_day`; nothing for another text.
std::optional<std::string> LocalDateStartUtc(const std::string& date, bool next_day);

}  // namespace morvane
