#pragma once
// The programming record of many stations on a PostgreSQL server: the same
// table as a station's SQLite file, created when missing, every row its own
// transaction. A row carries the attempt's unique id, and a row whose id the
// server holds already is not added again, so a row sent twice (the answer to
// a commit lost on the way back) is kept once; a row sent again with a higher
// attempt count (a failure repeated) updates the count and end time.
// Values reach the server only as statement parameters.
//
// Sealed rows (row_seal.h) arrive with their seal and are kept as they
// came: a trigger refuses to change or remove a sealed row and a recorded
// station key (see the README for a station role without UPDATE or DELETE
// on them).
//
// A server can hang (accept, then never answer): every call has a deadline,
// connecting and each statement alike, and a call can be abandoned at once
// from another thread through `abandon_fd`. A store whose call failed that
// way is not used again.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "records/connection_text.h"
#include "records/profile_trail.h"
#include "records/record_event.h"
#include "records/record_store.h"

struct pg_conn;
struct pg_result;

namespace morvane {

// The server's schema version, kept in the table records_schema.
inline constexpr int kServerRecordsSchemaVersion = 6;

// How long a connection attempt may take when the address does not say
// (connect_timeout); an unreachable server must not hold the record for long.
inline constexpr int kServerConnectTimeoutSeconds = 5;
// How long one statement may take before the server is taken as hung.
inline constexpr int kServerStatementTimeoutSeconds = 10;

struct ServerCallLimits {
    std::chrono::milliseconds connect{std::chrono::seconds(kServerConnectTimeoutSeconds)};
    std::chrono::milliseconds statement{std::chrono::seconds(kServerStatementTimeoutSeconds)};
    // When this descriptor becomes readable, the call under way and every
    // later one end at once with an error. -1: none.
    int abandon_fd = -1;
};

class PostgresRecordStore final : public IRecordStore, public IProfileTrail, public IEventLog {
public:
    // Connects to `address` (a postgresql:// URI or libpq key=value text).
    // With `create`, the table is made when missing or brought up to date.
    // nullptr with the reason in error: one sentence that never holds the
    // password (libpq's own text only with MORVANE_DEBUG, masked too).
    static std::unique_ptr<PostgresRecordStore> Open(const std::string& address, bool create,
                                                     std::string& error,
                                                     const ServerCallLimits& limits = {});
    ~PostgresRecordStore() override;
    PostgresRecordStore(const PostgresRecordStore&) = delete;
    PostgresRecordStore& operator=(const PostgresRecordStore&) = delete;

    bool Write(const ProgrammingRecord& record, std::string& error) override;
    bool ReadPage(const RecordQuery& query, const std::optional<RecordCursor>& after,
                  size_t page_size, RecordPage& page, std::string& error) override;
    bool Stations(std::vector<std::string>& stations, std::string& error) override;
    bool StationKeys(std::vector<StationKeyRow>& keys, std::string& error) override;
    bool Scan(const std::string& station, SealScan which, const ScanTaker& take,
              std::string& error) override;

    // Records the station's public key (64 hexadecimal digits) unless the
    // server holds it; false when it holds another one for that name.
    bool PutStationKey(const StationKeyRow& key, std::string& error);

    bool ScanSealed(const std::string& station, SealTable table, SealScan which,
                    const SealedTaker& take, std::string& error) override;

    // The events as their station sealed them (postgres_record_events.cpp):
    // an event the server holds is not added again.
    bool WriteEvent(const RecordEvent& event, std::string& error);
    // Read as a station's file is read, so that a report drawn from the
    // server shows the signatures over its rows and --verify-records checks
    // them there too. Nothing is added here: an event is sealed by its
    // station and reaches the server through the forwarder.
    bool ReadEvents(const EventQuery& query, std::vector<RecordEvent>& events,
                    std::string& error) override;
    bool AddEvent(RecordEvent& event, std::string& error) override;

    // The trail of profile changes (postgres_profile_trail.cpp).
    bool WriteChanges(const std::vector<ProfileChangeRow>& rows, std::string& error) override;
    bool ReadChanges(const ProfileChangeQuery& query, std::vector<ProfileChangeRow>& rows,
                     std::string& error) override;
    bool KnownProfiles(const std::string& station, std::map<std::string, KnownProfile>& known,
                       std::string& error) override;

    // Runs one statement with text parameters; the result (nullptr with the
    // reason in error when it failed, timed out or was abandoned).
    struct ResultDeleter {
        void operator()(pg_result* result) const;
    };
    using Result = std::unique_ptr<pg_result, ResultDeleter>;
    Result Call(const std::string& sql, const std::vector<std::string>& values,
                const std::string& what, std::string& error);

private:
    PostgresRecordStore(pg_conn* connection, ConnectionText address, ServerCallLimits limits)
        : connection_(connection), address_(std::move(address)), limits_(limits) {}
    bool EnsureSchema(bool create, std::string& error);
    // Runs `select` through a cursor, a batch at a time, handing each row
    // over until `take` says false.
    bool ScanCursor(const std::string& select, const std::vector<std::string>& values,
                    const std::function<bool(pg_result* result, int row)>& take,
                    std::string& error);
    bool ScanChanges(const std::string& station, SealScan which, const SealedTaker& take,
                     std::string& error);
    bool ScanEvents(const std::string& station, SealScan which, const SealedTaker& take,
                    std::string& error);
    // libpq's message as one sentence, masked; its full text to the debug output.
    std::string LibraryError();

    pg_conn* connection_;
    ConnectionText address_;
    ServerCallLimits limits_;
    bool broken_ = false;  // a call timed out or was abandoned
};

}  // namespace morvane
