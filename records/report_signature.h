#pragma once
// A signature over a batch report's rows, kept as a sealed event
// (kEventReportSigned) of the record: who signed (login and full name, after
// signing in again), when (local time with its offset), what it means
// ("Reviewed", ...), which rows it covers (the report's filters) and a hash
// over those rows.
//
// The rows a signature covers are found again from the event alone, and rows
// written later never join them: the period is closed (an open end becomes
// the time of signing), and each station's rows are bounded by the place in
// its chain of the last of them that matched when it was signed. Only sealed
// rows are covered: a signature is refused while a row of its range still
// waits for its seal (a run of failures going on), so that it covers every
// row the report held.
//
// The hash: SHA-256 over "morvane signed rows 1" 0x00 and, for each covered
// row ordered by station and place in the chain, the station's length (2
// bytes, big-endian) and bytes, the place (8 bytes, big-endian) and the
// SHA-256 of the row's canonical form (row_seal.h). A changed field, a row
// added to or taken from the set all change it.
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "records/programming_record.h"
#include "records/record_event.h"
#include "records/record_store.h"

namespace morvane {

// The event's own fields, in the order they are sealed.
inline constexpr char kSignatureMeaningField[] = "meaning";
inline constexpr char kSignatureLocalTimeField[] = "signed_local";  // "2027-01-04 10:15:02 +01:00"
inline constexpr char kSignatureSinceField[] = "since";             // record UTC; empty: open
inline constexpr char kSignatureUntilField[] = "until";             // record UTC, always set
inline constexpr char kSignatureSerialField[] = "serial";           // digits; empty: any
inline constexpr char kSignatureProfileField[] = "profile";         // the exact name; empty: any
// Part of the name, ignoring case as the stores do (name_match.h); empty: any.
inline constexpr char kSignatureProfilePartField[] = "profile_contains";
inline constexpr char kSignatureResultField[] = "result";           // any, programmed or failed
inline constexpr char kSignatureStationField[] = "station_filter";  // empty: every station
// One per station with covered rows: "SEQ STATION", the last place covered.
inline constexpr char kSignatureBoundField[] = "bound";
inline constexpr char kSignatureRowsField[] = "rows";
inline constexpr char kSignatureHashField[] = "rows_sha256";

// The default of [Signatures] Meanings.
inline constexpr const char* kDefaultSignatureMeanings[] = {"Reviewed", "Approved", "Responsible"};

// Which rows a signature covers: the report's filters (`station` alone when
// not empty) and, once signed, each station's last place in its chain.
struct SignatureScope {
    RecordQuery query;
    std::string station;
    bool bounded = false;
    std::vector<std::pair<std::string, int64_t>> bounds;  // by station, sorted
};

// The covered rows as found in a store.
struct CoveredRows {
    int64_t rows = 0;
    std::string sha256;                                   // 64 lower-case hexadecimal digits
    std::vector<std::pair<std::string, int64_t>> bounds;  // by station, sorted
    // Rows that match but are not sealed yet, and the first of them.
    int64_t unsealed = 0;
    ProgrammingRecord first_unsealed;
};

// True when the row is one the scope's filters select (bounds aside): the
// period [since, until), the serial, the exact profile name, part of it, the
// result, the station.
bool ScopeSelects(const SignatureScope& scope, const ProgrammingRecord& row);

// Reads the rows of the scope from `store` and hashes the sealed ones (within
// the bounds when bounded). False with the reason when the store fails.
bool FindCoveredRows(IRecordStore& store, const SignatureScope& scope, CoveredRows& covered,
                     std::string& error);

// A signature as a report shows it and --verify-records names it. UTF-8.
struct ReportSignature {
    std::string full_name;
    std::string login;
    std::string signed_local;  // date, time and offset at signing
    std::string meaning;
    std::string time_utc;
    std::string station;  // where it was signed
};

ReportSignature SignatureOf(const RecordEvent& event);
// "Tess Tester (tess) on 2027-01-04 10:15:02 +01:00, meaning Reviewed".
std::string SignatureName(const ReportSignature& signature);
// "Electronically signed by NAME (LOGIN) on DATE TIME OFFSET. Meaning: MEANING."
std::string SignatureBlockText(const ReportSignature& signature);

// The scope the event recorded; false when its fields are not a signature's.
bool ScopeOfEvent(const RecordEvent& event, SignatureScope& scope);

// Fills a new kEventReportSigned event for the signer, the meaning and the
// covered rows; the scope's open end must have been closed already.
void FillSignatureEvent(RecordEvent& event, const std::string& login, const std::string& full_name,
                        const std::string& meaning, const std::string& signed_local,
                        const SignatureScope& scope, const CoveredRows& covered);

// The current local time as "2027-01-04 10:15:02 +01:00".
std::string LocalTimeWithOffset();

// The signatures in `events` whose rows are exactly the rows `scope` selects
// in `store` now (sealed and none waiting), oldest first.
bool SignaturesOver(IRecordStore& store, IEventLog& events, const SignatureScope& scope,
                    std::vector<ReportSignature>& signatures, std::string& error);

// --verify-records: recomputes each signature's rows from its event; a
// signature whose rows changed is named on `out`. `failed` counts them.
// Only the signatures made at `station` when it is not empty.
bool VerifySignatures(IRecordStore& store, IEventLog& events, const std::string& station,
                      std::ostream& out, int& checked, int& failed, std::string& error);

}  // namespace morvane
