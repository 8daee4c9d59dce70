// The events of the record on the records server.
#include <libpq-fe.h>

#include <cstdlib>

#include "records/event_sql.h"
#include "records/postgres_record_store.h"
#include "records/profile_trail_sql.h"
#include "records/record_verify.h"

namespace morvane {

namespace {

std::string Cell(const pg_result* result, int row, int column) {
    return std::string(PQgetvalue(result, row, column),
                       static_cast<size_t>(PQgetlength(result, row, column)));
}

RecordEvent EventOf(const pg_result* result, int i) {
    RecordEvent event;
    event.event_id = Cell(result, i, 0);
    event.time_utc = Cell(result, i, 1);
    event.station = Cell(result, i, 2);
    event.kind = Cell(result, i, 3);
    event.login = Cell(result, i, 4);
    event.full_name = Cell(result, i, 5);
    const std::string fields = Cell(result, i, 6);
    if (!EventFieldsFromJson(fields, event.fields)) {
        event.fields = {{"", fields}};  // as the station's file keeps such text
    }
    event.seal.seq = StoredNumber(Cell(result, i, 7));
    event.seal.link = Cell(result, i, 8);
    event.seal.signature = Cell(result, i, 9);
    return event;
}

}  // namespace

bool PostgresRecordStore::WriteEvent(const RecordEvent& event, std::string& error) {
    return static_cast<bool>(Call(
        "INSERT INTO record_event (event_id, time_utc, station, kind, login, full_name,"
        " fields, seal_seq, seal_link, seal_signature) VALUES ($1, $2, $3, $4, $5, $6, $7,"
        " NULLIF($8, '')::bigint, NULLIF($9, ''), NULLIF($10, ''))"
        " ON CONFLICT (event_id) DO NOTHING",
        {event.event_id, event.time_utc, event.station, event.kind, event.login, event.full_name,
         EventFieldsJson(event.fields), event.seal.seq > 0 ? std::to_string(event.seal.seq) : "",
         event.seal.link, event.seal.signature},
        "writing an event", error));
}

bool PostgresRecordStore::ReadEvents(const EventQuery& query, std::vector<RecordEvent>& events,
                                     std::string& error) {
    events.clear();
    std::vector<std::string> values;
    const std::string sql = EventListingSql(query, "$", values);
    Result result = Call(sql, values, "reading the events", error);
    if (!result) {
        return false;
    }
    for (int i = 0; i < PQntuples(result.get()); ++i) {
        events.push_back(EventOf(result.get(), i));
    }
    return true;
}

bool PostgresRecordStore::ScanEvents(const std::string& station, SealScan which,
                                     const SealedTaker& take, std::string& error) {
    const std::string tail =
        which == SealScan::kSealed
            ? " WHERE station = $1 AND seal_seq IS NOT NULL ORDER BY seal_seq, id"
            : " WHERE station = $1 AND seal_seq IS NULL ORDER BY id";
    return ScanCursor(
        std::string("SELECT ") + kEventColumns + " FROM record_event" + tail, {station},
        [&take](pg_result* result, int i) {
            return take(SealedOf(EventOf(result, i)), StoredNumber(Cell(result, i, 10)));
        },
        error);
}

bool PostgresRecordStore::AddEvent(RecordEvent& event, std::string& error) {
    (void)event;
    error = "the records server takes events only as their station sealed them";
    return false;
}

}  // namespace morvane
