#include "app/records_command.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "app/records_server.h"
#include "app/settings_at_start.h"
#include "base/file_utils.h"
#include "base/terminal_text.h"
#include "records/connection_text.h"
#include "records/postgres_record_store.h"
#include "records/record_output.h"
#include "records/record_texts.h"
#include "records/records_location.h"
#include "records/sqlite_record_store.h"

namespace morvane {

namespace {

// A serial number: decimal digits only, at most 32 bits.
bool ParseSerial(const std::string& text, int64_t& serial) {
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    serial = std::strtoll(text.c_str(), nullptr, 10);
    return serial <= 0xFFFFFFFFLL;
}

}  // namespace

int RunRecords(const Options& options, std::ostream& out, std::ostream& err) {
    RecordQuery query;
    if (options.since) {
        std::optional<std::string> since = ParseSinceText(*options.since);
        if (!since) {
            err << "morvane: --since takes a date YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS] (UTC), not '"
                << TerminalSafe(*options.since) << "'\n";
            return 2;
        }
        query.since_utc = *since;
    }
    if (options.serial) {
        if (!ParseSerial(*options.serial, query.serial)) {
            err << "morvane: --serial takes a serial number, not '" << TerminalSafe(*options.serial)
                << "'\n";
            return 2;
        }
        query.has_serial = true;
    }
    RecordFormat format = ParseRecordFormat(options.format.empty() ? "table" : options.format)
                              .value_or(RecordFormat::kTable);
    std::vector<ProgrammingRecord> rows;
    std::string error;
    std::optional<std::string> server =
        RecordsServer(RecordsSettingsFrom(ReadSettingsAtStart(".", &err)), error);
    if (!server) {
        err << "morvane: " << error << "\n";
        return 2;
    }
    if (!server->empty()) {
        // The configured database is the server's: the rows of every station.
        err << "morvane: records of " << MaskConnectionPassword(*server) << "\n";
        std::unique_ptr<PostgresRecordStore> store =
            PostgresRecordStore::Open(*server, false, error);
        if (!store || !store->Query(query, rows, error)) {
            err << "morvane: " << error << "\n";
            return 2;
        }
        WriteRecords(rows, format, out);
        return 0;
    }
    std::string path = DefaultRecordsPath();
    if (path.empty()) {
        err << "morvane: neither XDG_DATA_HOME nor HOME is set; there is no record to list\n";
        return 2;
    }
    if (PathExists(path)) {
        std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(path, false, error);
        if (!store || !store->Query(query, rows, error)) {
            err << "morvane: " << error << "\n";
            return 2;
        }
    } else if (format == RecordFormat::kTable) {
        err << "morvane: nothing has been recorded yet (" << path << ")\n";
    }
    WriteRecords(rows, format, out);
    return 0;
}

}  // namespace morvane
