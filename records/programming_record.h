#pragma once
// One row of the programming record: who programmed which logger with which
// profile, where, when and with what result. Texts are UTF-8. Nothing secret
// is kept: no password and no password digest.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

// A sealed row's place in its station's chain (row_seal.h); seq 0: not
// sealed (yet, or written before rows were sealed).
struct RowSeal {
    int64_t seq = 0;        // 1 for the station's first sealed row
    std::string link;       // SHA-256, 64 hexadecimal digits
    std::string signature;  // Ed25519, 128 hexadecimal digits
};

struct ProgrammingRecord {
    std::string attempt_id;   // 32 hexadecimal digits, unique to the attempt
    std::string started_utc;  // "2026-12-15T11:40:20.123Z"
    std::string ended_utc;
    std::string station;        // [Station] Name, the host name by default
    std::string programmed_by;  // the "Programmed by" name written into the logger
    std::string model;          // "KLV21"; the type code as digits for an unknown type
    int64_t serial = 0;
    std::string firmware;  // "1.26.1"; empty when it was not read
    int usb_position = 0;  // 1-based, as the status lines number them
    std::string profile_name;
    std::string profile_sha256;  // of the profile's element in config.xml
    int32_t result_code = 0;     // 0 programmed, else the code of the status line
    std::string result_text;
    std::string operator_name;  // who was at the station (the name typed at start)
    std::string step;           // where a failed attempt stopped ("channel limits")
    std::string command;        // the failed command as 4 hex digits, or empty
    std::string verified;       // "yes", "no" or "off"
    int attempts = 1;           // consecutive failed attempts this row stands for
    // Whether the station's clock was synchronised when the row was made:
    // 1 yes, 0 no, -1 not known (rows of earlier versions).
    int clock_synced = -1;
    std::string operator_login;  // the account signed in; empty for a typed name
    RowSeal seal;
    // The station's signature of the row before its seal (hexadecimal), as the
    // journal of waiting rows kept it, empty when it kept none; a row without
    // one (nullopt) is signed by the store as it writes it. A row is sealed
    // only when this signature is the station's, so that a row someone
    // appends to the journal is never sealed.
    std::optional<std::string> draft_signature;
};

// Which rows a listing wants; unset fields do not filter. Shared by
// --records and the window's history view.
enum class ResultFilter {
    kAny,
    kProgrammed,  // result code 0
    kFailed,      // any other code
};

struct RecordQuery {
    std::string since_utc;  // rows started at or after this time (same form as started_utc)
    std::string until_utc;  // rows started before this time
    bool has_serial = false;
    int64_t serial = 0;
    std::string profile_name;  // exactly this profile; empty: every profile
    // Profiles whose name holds this, ignoring case (name_match.h); empty:
    // every profile.
    std::string profile_contains;
    ResultFilter result = ResultFilter::kAny;
};

// Where a page of rows ended (newest first): the next page holds the rows
// after it. Keyset, so a page costs the same however deep it is and rows
// written meanwhile do not shift the pages.
struct RecordCursor {
    std::string started_utc;
    int64_t row = 0;  // the store's own row number, which orders rows of one start time
};

struct RecordPage {
    std::vector<ProgrammingRecord> rows;
    std::optional<RecordCursor> next;  // none after the last page
};

}  // namespace morvane
