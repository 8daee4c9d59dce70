#pragma once
// Events of the record beside the attempts and the profile changes: an
// operator signing in and out, a failed sign-in, a signature over a report's
// rows, the approval of a profile. An event is final when it happens, so it is
// sealed as it is written (row_seal.h) and never changed or removed. Texts are
// UTF-8; nothing secret is kept (never a password).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/programming_record.h"

namespace morvane {

// The kinds, as the record keeps them.
inline constexpr char kEventSignedIn[] = "signed in";
inline constexpr char kEventSignedOut[] = "signed out";
inline constexpr char kEventSignInFailed[] = "sign-in failed";
inline constexpr char kEventReportSigned[] = "report signed";
inline constexpr char kEventProfileApproved[] = "profile approved";

// A sign-in's failure and a sign-out say why in this field; a sign-out's reasons.
inline constexpr char kSignInReasonField[] = "reason";
inline constexpr char kSignOutChangeOperator[] = "change operator";
inline constexpr char kSignOutIdle[] = "idle";
inline constexpr char kSignOutProgramEnd[] = "program end";

struct RecordEvent {
    std::string event_id;  // 32 lower-case hexadecimal digits, unique
    std::string time_utc;  // "2026-12-15T11:40:20.123Z"
    std::string station;
    std::string kind;       // one of the kinds above
    std::string login;      // the account the event is about; a failure: the name tried
    std::string full_name;  // from the account database; empty when not known
    // The kind's own values by name, in the order they were given (a
    // signature's meaning and the hash of its rows, a failure's reason, ...).
    // This order is the order they are sealed in.
    std::vector<std::pair<std::string, std::string>> fields;
    RowSeal seal;
};

// A new event of `kind` at `station`, with a new id and the time now.
RecordEvent NewEvent(std::string_view kind, std::string_view station);
// The value of the field `name`; empty when the event has none.
std::string FieldOf(const RecordEvent& event, std::string_view name);

// The fields as the record keeps them: one JSON array of [name, value] pairs.
std::string EventFieldsJson(const std::vector<std::pair<std::string, std::string>>& fields);
// Back from that text; false (and no fields) for text it did not write.
bool EventFieldsFromJson(const std::string& json,
                         std::vector<std::pair<std::string, std::string>>& fields);

// Which events a listing wants; empty fields do not filter.
struct EventQuery {
    std::string kind;
    std::string station;
    std::string since_utc;  // time_utc >= since
    std::string until_utc;  // time_utc < until
};

class IEventLog {
public:
    virtual ~IEventLog() = default;
    // Seals the event with the station's key and writes it in one
    // transaction; on success its seal is filled in. False with the reason in
    // error (nothing written).
    virtual bool AddEvent(RecordEvent& event, std::string& error) = 0;
    // The events that match, oldest first.
    virtual bool ReadEvents(const EventQuery& query, std::vector<RecordEvent>& events,
                            std::string& error) = 0;
};

}  // namespace morvane
