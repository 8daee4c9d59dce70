// The events of the record in the station's SQLite file.
#include <sqlite3.h>

#include "records/event_sql.h"
#include "records/record_verify.h"
#include "records/row_seal.h"
#include "records/sqlite_record_store.h"

namespace morvane {

namespace {

std::string Text(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                         sqlite3_column_bytes(statement, column))
                           : std::string();
}

void Bind(sqlite3_stmt* statement, int index, const std::string& value) {
    sqlite3_bind_text(statement, index, value.data(), static_cast<int>(value.size()),
                      SQLITE_TRANSIENT);
}

RecordEvent EventFromStatement(sqlite3_stmt* statement) {
    RecordEvent event;
    event.event_id = Text(statement, 0);
    event.time_utc = Text(statement, 1);
    event.station = Text(statement, 2);
    event.kind = Text(statement, 3);
    event.login = Text(statement, 4);
    event.full_name = Text(statement, 5);
    const std::string fields = Text(statement, 6);
    if (!EventFieldsFromJson(fields, event.fields)) {
        // Not as the record writes them: kept whole, under a name no field of
        // an event has, so that the seal sees the change.
        event.fields = {{"", fields}};
    }
    event.seal.seq = sqlite3_column_int64(statement, 7);
    event.seal.link = Text(statement, 8);
    event.seal.signature = Text(statement, 9);
    return event;
}

}  // namespace

bool SqliteRecordStore::AddEvent(RecordEvent& event, std::string& error) {
    RecordEvent sealed = event;
    sealed.seal = RowSeal();
    const bool ok = InTransaction(
        [&](std::string& e) {
            return NextSeal(
                       "record_event", sealed.station,
                       [&](int64_t seq) {
                           sealed.seal.seq = seq;
                           return CanonicalEvent(sealed);
                       },
                       sealed.seal, e) &&
                   Query(
                       "INSERT INTO record_event (event_id, time_utc, station, kind, login,"
                       " full_name, fields, waiting, seal_seq, seal_link, seal_signature)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                       [&](sqlite3_stmt* s) {
                           Bind(s, 1, sealed.event_id);
                           Bind(s, 2, sealed.time_utc);
                           Bind(s, 3, sealed.station);
                           Bind(s, 4, sealed.kind);
                           Bind(s, 5, sealed.login);
                           Bind(s, 6, sealed.full_name);
                           Bind(s, 7, EventFieldsJson(sealed.fields));
                           sqlite3_bind_int(s, 8, waiting_ ? 1 : 0);
                           sqlite3_bind_int64(s, 9, sealed.seal.seq);
                           Bind(s, 10, sealed.seal.link);
                           Bind(s, 11, sealed.seal.signature);
                       },
                       nullptr, e);
        },
        error);
    if (!ok) {
        error = "recording the event \"" + event.kind + "\" in " + path_ + ": " + error;
        return false;
    }
    event.seal = sealed.seal;
    return true;
}

bool SqliteRecordStore::ReadEvents(const EventQuery& query, std::vector<RecordEvent>& events,
                                   std::string& error) {
    events.clear();
    std::vector<std::string> values;
    const std::string sql = EventListingSql(query, "?", values);
    if (!Query(
            sql.c_str(),
            [&](sqlite3_stmt* s) {
                for (size_t i = 0; i < values.size(); ++i) {
                    Bind(s, static_cast<int>(i + 1), values[i]);
                }
            },
            [&](sqlite3_stmt* s) { events.push_back(EventFromStatement(s)); }, error)) {
        error = "reading the events of " + path_ + ": " + error;
        return false;
    }
    return true;
}

bool SqliteRecordStore::ScanEvents(const std::string& station, SealScan which,
                                   const SealedTaker& take, std::string& error) {
    const char* tail = which == SealScan::kSealed
                           ? " WHERE station = ?1 AND seal_seq IS NOT NULL ORDER BY seal_seq, id"
                           : " WHERE station = ?1 AND seal_seq IS NULL ORDER BY id";
    const std::string sql = std::string("SELECT ") + kEventColumns + " FROM record_event" + tail;
    bool more = true;
    if (!Query(
            sql.c_str(), [&](sqlite3_stmt* s) { Bind(s, 1, station); },
            [&](sqlite3_stmt* s) {
                if (more) {
                    more = take(SealedOf(EventFromStatement(s)), sqlite3_column_int64(s, 10));
                }
            },
            error)) {
        error = "reading the events of " + path_ + ": " + error;
        return false;
    }
    return true;
}

bool SqliteRecordStore::WaitingEvents(int limit, std::vector<RecordEvent>& events,
                                      std::string& error) {
    events.clear();
    const std::string sql = std::string("SELECT ") + kEventColumns +
                            " FROM record_event WHERE waiting <> 0 ORDER BY id LIMIT " +
                            std::to_string(limit);
    if (!Query(
            sql.c_str(), [](sqlite3_stmt*) {},
            [&](sqlite3_stmt* s) { events.push_back(EventFromStatement(s)); }, error)) {
        error = "reading the events of " + path_ + ": " + error;
        return false;
    }
    return true;
}

bool SqliteRecordStore::MarkEventSent(const std::string& event_id, std::string& error) {
    if (!Query(
            "UPDATE record_event SET waiting = 0 WHERE event_id = ?1",
            [&](sqlite3_stmt* s) { Bind(s, 1, event_id); }, nullptr, error)) {
        error = "marking an event sent in " + path_ + ": " + error;
        return false;
    }
    return true;
}

}  // namespace morvane
