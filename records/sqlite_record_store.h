#pragma once
// The programming record in an SQLite file: one table, WAL journal, every
// row written in its own transaction, so that a crash of the program loses at
// most the row being written and never an earlier one. The schema version is
// the database's user_version. The record names operators, so its folder is
// the user's alone (0700) and its files (the database, -wal, -shm) are 0600,
// whatever the umask; a database that is a symbolic link is refused.
//
// Rows are sealed here (row_seal.h) with the station's key, kept beside the
// file (station_key.h) and made at the first seal. Triggers refuse to change
// or remove a sealed row (only whether it waits for the server may change)
// and a station's key once recorded; someone who removes the triggers is
// still seen by --verify-records. A station has one chain per table
// (attempts, profile changes, events), each with its own seq: an attempt is
// sealed when it is final (a run of failures when it ends), a profile change
// and an event as they are written.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "records/profile_trail.h"
#include "records/record_event.h"
#include "records/record_store.h"
#include "records/station_key.h"

struct sqlite3;
struct sqlite3_stmt;

namespace morvane {

inline constexpr int kRecordsSchemaVersion = 7;

// How long a write waits for another process that holds the file (a second
// tool writing to it). Short: a row that cannot be written at once waits in
// memory rather than holding up programming.
inline constexpr int kRecordsBusyTimeoutMs = 100;
// A save of config.xml waits longer: another save may be writing its rows.
inline constexpr int kTrailBusyTimeoutMs = 5000;

// The trail's table as this version keeps it (a table of an earlier version
// gains its new columns), its chain index and the triggers that keep its
// rows: the schema step and the trail's first use both run it.
bool SqliteTrailSchemaSql(sqlite3* db, std::string& sql, std::string& error);

class SqliteRecordStore final : public IRecordStore, public IProfileTrail, public IEventLog {
public:
    // Opens the database at path. With `create`, the file, its folder and the
    // table are made when missing; without, a missing file is an error.
    // nullptr with the reason in error (also for a file of a newer schema).
    // `busy_ms`: how long a statement waits for another process's write.
    static std::unique_ptr<SqliteRecordStore> Open(const std::string& path, bool create,
                                                   std::string& error,
                                                   int busy_ms = kRecordsBusyTimeoutMs);
    ~SqliteRecordStore() override;
    SqliteRecordStore(const SqliteRecordStore&) = delete;
    SqliteRecordStore& operator=(const SqliteRecordStore&) = delete;

    bool Write(const ProgrammingRecord& record, std::string& error) override;
    bool ReadPage(const RecordQuery& query, const std::optional<RecordCursor>& after,
                  size_t page_size, RecordPage& page, std::string& error) override;
    bool Gone() const override;
    bool Seal(const std::string& attempt_id, std::string& error) override;
    bool SealLeftOver(std::string& error) override;
    bool Stations(std::vector<std::string>& stations, std::string& error) override;
    bool StationKeys(std::vector<StationKeyRow>& keys, std::string& error) override;
    bool Scan(const std::string& station, SealScan which, const ScanTaker& take,
              std::string& error) override;
    bool ScanSealed(const std::string& station, SealTable table, SealScan which,
                    const SealedTaker& take, std::string& error) override;

    // Stops waiting for a file another process holds as soon as `give_up`
    // says so (the station is stopping), instead of after kRecordsBusyTimeoutMs.
    void SetBusyGiveUp(std::function<bool()> give_up);

    // The trail of profile changes (sqlite_profile_trail.cpp).
    bool WriteChanges(const std::vector<ProfileChangeRow>& rows, std::string& error) override;
    bool ReadChanges(const ProfileChangeQuery& query, std::vector<ProfileChangeRow>& rows,
                     std::string& error) override;
    bool KnownProfiles(const std::string& station, std::map<std::string, KnownProfile>& known,
                       std::string& error) override;

    // While a records server is configured, rows are written as waiting to be
    // sent to it (record_forwarder.h).
    void SetWaitingForServer(bool waiting) { waiting_ = waiting; }
    // At most `limit` waiting rows: those written before rows were sealed,
    // oldest first, then sealed ones in the order of their chains (a run of
    // failures still going on is sent once it is sealed).
    bool Waiting(int limit, std::vector<ProgrammingRecord>& rows, std::string& error);
    // The row of this attempt, as it was sent (its attempt count), no longer
    // waits. A row whose count grew since it was read keeps waiting.
    bool MarkSent(const ProgrammingRecord& sent, std::string& error);
    // The same for the trail of profile changes and the events: at most
    // `limit` waiting rows in the order they were written (their chains'
    // order), and one sent no longer waits.
    bool WaitingChanges(int limit, std::vector<ProfileChangeRow>& rows, std::string& error);
    bool MarkChangeSent(const std::string& change_id, std::string& error);
    bool WaitingEvents(int limit, std::vector<RecordEvent>& events, std::string& error);
    bool MarkEventSent(const std::string& event_id, std::string& error);
    // The events (sqlite_record_events.cpp).
    bool AddEvent(RecordEvent& event, std::string& error) override;
    bool ReadEvents(const EventQuery& query, std::vector<RecordEvent>& events,
                    std::string& error) override;

private:
    SqliteRecordStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    bool Prepare(std::string& error);
    // Seals the row read by `select` (one row) inside the caller's transaction.
    bool SealRow(const std::string& tail, const std::function<void(sqlite3_stmt*)>& bind,
                 std::string& error);
    bool LoadKey(std::string& error);
    // The seal of the next row of the station's chain in `table`, inside the
    // caller's transaction: the station's key is recorded at its first seal,
    // and `canonical` gives the row's form for its place (seq).
    bool NextSeal(const std::string& table, const std::string& station,
                  const std::function<std::string(int64_t seq)>& canonical, RowSeal& seal,
                  std::string& error);
    // The station's signature of the row as written before its seal.
    bool DraftSignature(const ProgrammingRecord& row, std::string& draft, std::string& error);
    // One statement: `take` gets each row it gives.
    bool Query(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
               const std::function<void(sqlite3_stmt*)>& take, std::string& error);
    bool InTransaction(const std::function<bool(std::string&)>& work, std::string& error);
    // Runs `sql` (the columns, then `tail`) and hands each row over.
    bool Select(const std::string& tail, const std::function<void(sqlite3_stmt*)>& bind,
                const std::function<bool(ProgrammingRecord&&, int64_t row)>& take,
                std::string& error);

    sqlite3* db_;
    std::string path_;
    dev_t device_ = 0;  // of the file opened, to see it removed or replaced
    ino_t inode_ = 0;
    sqlite3_stmt* insert_ = nullptr;
    bool waiting_ = false;
    std::unique_ptr<StationKey> key_;  // loaded (or made) at the first seal
    std::function<bool()> give_up_;
    // ScanSealed of each table (sqlite_profile_trail.cpp, sqlite_record_events.cpp).
    bool ScanChanges(const std::string& station, SealScan which, const SealedTaker& take,
                     std::string& error);
    bool ScanEvents(const std::string& station, SealScan which, const SealedTaker& take,
                    std::string& error);
    // The trail's table is made on its first use too, whatever the schema
    // version says (a file another version brought to the same number).
    bool EnsureTrailTable(std::string& error);
    bool trail_ready_ = false;
};

}  // namespace morvane
