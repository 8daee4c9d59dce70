#include "app/commands/records_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>

#include "app/station/history_source.h"
#include "app/station/records_server.h"
#include "app/station/settings_at_start.h"
#include "base/file_utils.h"
#include "base/terminal_text.h"
#include "records/connection_text.h"
#include "records/postgres_record_store.h"
#include "records/record_listing.h"
#include "records/record_output.h"
#include "records/record_texts.h"
#include "records/records_location.h"
#include "records/sqlite_record_store.h"

namespace morvane {

namespace {

// Decimal digits only, at most `max`.
bool ParseNumber(const std::string& text, int64_t max, int64_t& number) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    number = std::strtoll(text.c_str(), nullptr, 10);
    return number <= max;
}

// The filters and the output's form from the options; false with a message
// in err for a bad value (echoed escaped: it may come from anywhere).
bool ReadListingOptions(const Options& options, RecordQuery& query, size_t& limit,
                        std::ostream& err) {
    if (options.since && !ReadDateOption("--since", *options.since, DateBound::kFrom, options.utc,
                                         query.since_utc, err)) {
        return false;
    }
    if (!ReadRecordFilters(options, query, err)) {
        return false;
    }
    limit = 0;
    if (options.limit) {
        int64_t number = 0;
        if (!ParseNumber(*options.limit, 1000000000LL, number) || number == 0) {
            err << "morvane: --limit takes a number of rows from 1 on, not '"
                << TerminalSafe(EchoedValue(*options.limit)) << "'\n";
            return false;
        }
        limit = static_cast<size_t>(number);
    }
    return true;
}

// Streams the rows to out; 0, or 2 when the store failed, 1 when the output did.
int List(IRecordStore& store, const RecordQuery& query, size_t limit,
         const RecordOutputOptions& output, std::ostream& out, std::ostream& err) {
    RecordWriter writer(out, output);
    bool first = true;
    std::string error;
    bool read = ForEachRecord(
        store, query, limit,
        [&](const ProgrammingRecord& row) {
            writer.Write(row);
            if (first) {
                first = false;
                out.flush();  // the first rows show at once, however many follow
            }
            return out.good();  // a closed output (| head) ends the reading
        },
        error);
    writer.Finish();
    out.flush();
    if (!read) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    return out.good() ? 0 : 1;
}

}  // namespace

int RunRecords(const Options& options, std::ostream& out, std::ostream& err) {
    RecordQuery query;
    size_t limit = 0;
    if (!ReadListingOptions(options, query, limit, err)) {
        return 2;
    }
    RecordOutputOptions output;
    output.format =
        ParseRecordFormat(options.format.value_or("table")).value_or(RecordFormat::kTable);
    output.utc = options.utc;
    output.terminal = &out == &std::cout && ::isatty(STDOUT_FILENO) == 1;
    std::string path;
    std::string error;
    std::unique_ptr<IRecordStore> store = OpenConfiguredRecord(err, path, error);
    if (!store && !error.empty()) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    if (!store) {
        if (output.format == RecordFormat::kTable) {
            err << "morvane: nothing has been recorded yet (" << TerminalSafe(path) << ")\n";
        }
        WriteRecords({}, output, out);
        return 0;
    }
    return List(*store, query, limit, output, out, err);
}

bool ReadRecordFilters(const Options& options, RecordQuery& query, std::ostream& err) {
    if (options.serial) {
        if (!ParseNumber(*options.serial, 0xFFFFFFFFLL, query.serial)) {
            err << "morvane: --serial takes a serial number, not '"
                << TerminalSafe(EchoedValue(*options.serial)) << "'\n";
            return false;
        }
        query.has_serial = true;
    }
    query.profile_name = options.profile;
    if (options.result) {
        if (*options.result == "programmed") {
            query.result = ResultFilter::kProgrammed;
        } else if (*options.result == "failed") {
            query.result = ResultFilter::kFailed;
        } else {
            err << "morvane: --result takes programmed or failed, not '"
                << TerminalSafe(EchoedValue(*options.result)) << "'\n";
            return false;
        }
    }
    return true;
}

bool ReadDateOption(const char* option, const std::string& text, DateBound bound, bool in_utc,
                    std::string& utc, std::ostream& err) {
    std::optional<std::string> parsed = ParseSinceText(text);
    bool day = text.size() == 10;
    bool until_day_end = day && bound == DateBound::kUntil;
    if (parsed && !in_utc && text.back() != 'Z') {
        parsed = day ? LocalDateStartUtc(text, until_day_end) : LocalTimeToUtc(*parsed);
    } else if (parsed && until_day_end) {
        parsed = NextUtcDayStart(*parsed);
    }
    if (!parsed) {
        err << "morvane: " << option
            << " takes a date YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (local time; UTC with a Z "
               "at its end), not '"
            << TerminalSafe(EchoedValue(text)) << "'\n";
        return false;
    }
    utc = *parsed;
    return true;
}

std::unique_ptr<IRecordStore> OpenConfiguredRecord(std::ostream& err, std::string& path,
                                                   std::string& error) {
    error.clear();
    std::optional<std::string> server =
        RecordsServer(RecordsSettingsFrom(ReadSettingsAtStart(".", &err)), error);
    if (!server) {
        return nullptr;
    }
    if (!server->empty()) {
        // The configured database is the server's: the rows of every station.
        err << "morvane: records of " << TerminalSafe(MaskConnectionPassword(*server)) << "\n";
        return PostgresRecordStore::Open(*server, false, error);
    }
    path = DefaultRecordsPath();
    if (path.empty()) {
        error = "neither XDG_DATA_HOME nor HOME is set; there is no record to read";
        return nullptr;
    }
    if (!PathExists(path)) {
        return nullptr;
    }
    return SqliteRecordStore::Open(path, false, error);
}

}  // namespace morvane
