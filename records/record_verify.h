#pragma once
// --verify-records: walks each station's chains of sealed rows (row_seal.h;
// one of attempts, one of profile changes, one of events) and their
// signatures, streamed row by row. For each chain of a station it finds the
// first row that was changed, removed or inserted, and names it with its
// table ("profile change row 5 ..."); rows written before rows of their
// table were sealed are counted as not sealed, not as tampering.
//
// Signatures are checked at every kSignatureStride-th row of a chain and at
// its last: since each link covers the signature before it, a valid
// signature vouches for every row before it. When one fails, the rows since
// the last valid one are checked one by one to name the first.
//
// What it cannot see: someone holding the station's key can seal a whole
// chain anew, and someone who can write the record can put another key in
// it and do the same (only an auditor's copy of the key, --key, shows that);
// rows removed from the end of a chain leave no gap (only a later copy or
// the server's rows show them).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "records/profile_trail.h"
#include "records/record_event.h"
#include "records/record_store.h"
#include "records/station_key.h"

namespace morvane {

inline constexpr size_t kSignatureStride = 256;

// A row of the trail or an event as the check takes it (the stores' scans).
SealedRow SealedOf(const ProfileChangeRow& row);
SealedRow SealedOf(const RecordEvent& event);

struct VerifyRequest {
    std::string station;                  // only this station; empty: every one
    std::optional<StationPublicKey> key;  // the station's key as the auditor kept it
    std::string key_file;                 // where it came from, for the report
};

struct SealFindings {
    int64_t rows = 0;
    int stations = 0;
    int64_t not_sealed = 0;  // written before rows were sealed
    int failed_stations = 0;
};

// Writes one line per station with a fault and the summary line ("N rows of
// M stations: intact") to out. False with the reason in error when the store
// cannot be read; `outcome` says what was found.
bool VerifyRecords(IRecordStore& store, const VerifyRequest& request, std::ostream& out,
                   SealFindings& outcome, std::string& error);

}  // namespace morvane
