#include "records/report_signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "records/name_match.h"
#include "records/record_listing.h"
#include "records/record_texts.h"
#include "records/row_seal.h"

namespace morvane {

namespace {

constexpr char kHashMagic[] = "morvane signed rows 1";  // with its terminating zero
constexpr char kResultAny[] = "any";
constexpr char kResultProgrammed[] = "programmed";
constexpr char kResultFailed[] = "failed";

using Digest = std::array<uint8_t, 32>;

// One covered row as the hash takes it; 48 bytes, so that a report of a
// million rows is hashed in about 48 MB.
struct CoveredEntry {
    uint32_t station = 0;  // index into the stations seen
    int64_t seq = 0;
    Digest digest{};
};

bool Sha256(const std::string& bytes, Digest& digest) {
    unsigned int size = 0;
    return EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) ==
               1 &&
           size == digest.size();
}

void PutBigEndian(std::string& out, uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

const char* ResultName(ResultFilter result) {
    switch (result) {
        case ResultFilter::kProgrammed:
            return kResultProgrammed;
        case ResultFilter::kFailed:
            return kResultFailed;
        case ResultFilter::kAny:
            break;
    }
    return kResultAny;
}

int64_t BoundOf(const SignatureScope& scope, const std::string& station) {
    auto found = std::lower_bound(scope.bounds.begin(), scope.bounds.end(), station,
                                  [](const std::pair<std::string, int64_t>& bound,
                                     const std::string& name) { return bound.first < name; });
    return found != scope.bounds.end() && found->first == station ? found->second : 0;
}

}  // namespace

bool ScopeSelects(const SignatureScope& scope, const ProgrammingRecord& row) {
    const RecordQuery& q = scope.query;
    // Record times are in one fixed UTC form: their text order is their time order.
    if ((!q.since_utc.empty() && row.started_utc < q.since_utc) ||
        (!q.until_utc.empty() && row.started_utc >= q.until_utc)) {
        return false;
    }
    if ((q.has_serial && row.serial != q.serial) ||
        (!q.profile_name.empty() && row.profile_name != q.profile_name) ||
        (!q.profile_contains.empty() && !NameContains(row.profile_name, q.profile_contains)) ||
        (!scope.station.empty() && row.station != scope.station)) {
        return false;
    }
    return q.result == ResultFilter::kAny ||
           (q.result == ResultFilter::kProgrammed) == (row.result_code == 0);
}

bool FindCoveredRows(IRecordStore& store, const SignatureScope& scope, CoveredRows& covered,
                     std::string& error) {
    covered = CoveredRows();
    std::vector<std::string> stations;
    std::map<std::string, uint32_t> station_index;
    std::vector<CoveredEntry> entries;
    bool hashed = true;
    if (!ForEachRecord(
            store, scope.query, 0,
            [&](const ProgrammingRecord& row) {
                if (!ScopeSelects(scope, row)) {
                    return true;
                }
                if (row.seal.seq <= 0) {
                    if (covered.unsealed++ == 0) {
                        covered.first_unsealed = row;
                    }
                    return true;
                }
                if (scope.bounded && row.seal.seq > BoundOf(scope, row.station)) {
                    return true;  // sealed after the signature
                }
                auto [at, added] =
                    station_index.emplace(row.station, static_cast<uint32_t>(stations.size()));
                if (added) {
                    stations.push_back(row.station);
                }
                CoveredEntry entry;
                entry.station = at->second;
                entry.seq = row.seal.seq;
                hashed = Sha256(CanonicalAttempt(row), entry.digest);
                entries.push_back(entry);
                return hashed;
            },
            error)) {
        return false;
    }
    if (!hashed) {
        error = "the rows cannot be hashed (SHA-256 is not available)";
        return false;
    }
    std::sort(entries.begin(), entries.end(),
              [&stations](const CoveredEntry& a, const CoveredEntry& b) {
                  if (a.station != b.station) {
                      return stations[a.station] < stations[b.station];
                  }
                  return a.seq < b.seq;
              });
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
              EVP_DigestUpdate(context, kHashMagic, sizeof kHashMagic) == 1;
    std::string part;
    for (const CoveredEntry& entry : entries) {
        const std::string& station = stations[entry.station];
        part.clear();
        PutBigEndian(part, station.size(), 2);
        part += station;
        PutBigEndian(part, static_cast<uint64_t>(entry.seq), 8);
        part.append(reinterpret_cast<const char*>(entry.digest.data()), entry.digest.size());
        ok = ok && EVP_DigestUpdate(context, part.data(), part.size()) == 1;
        if (covered.bounds.empty() || covered.bounds.back().first != station) {
            covered.bounds.emplace_back(station, entry.seq);
        } else {
            covered.bounds.back().second = entry.seq;
        }
    }
    Digest digest{};
    unsigned int size = 0;
    ok = ok && EVP_DigestFinal_ex(context, digest.data(), &size) == 1;
    EVP_MD_CTX_free(context);
    if (!ok) {
        error = "the rows cannot be hashed (SHA-256 is not available)";
        return false;
    }
    covered.rows = static_cast<int64_t>(entries.size());
    covered.sha256 = HexOf(digest);
    return true;
}

ReportSignature SignatureOf(const RecordEvent& event) {
    ReportSignature signature;
    signature.full_name = event.full_name.empty() ? event.login : event.full_name;
    signature.login = event.login;
    signature.signed_local = FieldOf(event, kSignatureLocalTimeField);
    if (signature.signed_local.empty()) {
        signature.signed_local = event.time_utc;
    }
    signature.meaning = FieldOf(event, kSignatureMeaningField);
    signature.time_utc = event.time_utc;
    signature.station = event.station;
    return signature;
}

std::string SignatureName(const ReportSignature& signature) {
    return signature.full_name + " (" + signature.login + ") on " + signature.signed_local +
           ", meaning " + signature.meaning;
}

std::string SignatureBlockText(const ReportSignature& signature) {
    return "Electronically signed by " + signature.full_name + " (" + signature.login + ") on " +
           signature.signed_local + ". Meaning: " + signature.meaning + ".";
}

bool ScopeOfEvent(const RecordEvent& event, SignatureScope& scope) {
    scope = SignatureScope();
    scope.bounded = true;
    bool has_until = false;
    bool has_hash = false;
    for (const auto& [name, value] : event.fields) {
        if (name == kSignatureSinceField) {
            scope.query.since_utc = value;
        } else if (name == kSignatureUntilField) {
            scope.query.until_utc = value;
            has_until = !value.empty();
        } else if (name == kSignatureSerialField && !value.empty()) {
            if (value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos) {
                return false;
            }
            scope.query.has_serial = true;
            scope.query.serial = std::stoll(value);
        } else if (name == kSignatureProfileField) {
            scope.query.profile_name = value;
        } else if (name == kSignatureProfilePartField) {
            scope.query.profile_contains = value;
        } else if (name == kSignatureResultField) {
            if (value == kResultProgrammed) {
                scope.query.result = ResultFilter::kProgrammed;
            } else if (value == kResultFailed) {
                scope.query.result = ResultFilter::kFailed;
            } else if (value != kResultAny) {
                return false;
            }
        } else if (name == kSignatureStationField) {
            scope.station = value;
        } else if (name == kSignatureBoundField) {
            size_t space = value.find(' ');
            if (space == std::string::npos || space == 0 || space > 18 ||
                value.find_first_not_of("0123456789") < space) {
                return false;
            }
            scope.bounds.emplace_back(value.substr(space + 1), std::stoll(value.substr(0, space)));
        } else if (name == kSignatureHashField) {
            has_hash = value.size() == 64;
        }
    }
    std::sort(scope.bounds.begin(), scope.bounds.end());
    return has_until && has_hash;
}

void FillSignatureEvent(RecordEvent& event, const std::string& login, const std::string& full_name,
                        const std::string& meaning, const std::string& signed_local,
                        const SignatureScope& scope, const CoveredRows& covered) {
    event.login = login;
    event.full_name = full_name;
    const RecordQuery& q = scope.query;
    event.fields = {{kSignatureMeaningField, meaning},
                    {kSignatureLocalTimeField, signed_local},
                    {kSignatureSinceField, q.since_utc},
                    {kSignatureUntilField, q.until_utc},
                    {kSignatureSerialField, q.has_serial ? std::to_string(q.serial) : ""},
                    {kSignatureProfileField, q.profile_name},
                    {kSignatureProfilePartField, q.profile_contains},
                    {kSignatureResultField, ResultName(q.result)},
                    {kSignatureStationField, scope.station}};
    for (const auto& [station, seq] : covered.bounds) {
        event.fields.emplace_back(kSignatureBoundField, std::to_string(seq) + " " + station);
    }
    event.fields.emplace_back(kSignatureRowsField, std::to_string(covered.rows));
    event.fields.emplace_back(kSignatureHashField, covered.sha256);
}

std::string LocalTimeWithOffset() {
    return ShownTime(UtcTimeText(std::chrono::system_clock::now()), false, TimeStyle::kTable);
}

bool SignaturesOver(IRecordStore& store, IEventLog& events, const SignatureScope& scope,
                    std::vector<ReportSignature>& signatures, std::string& error) {
    signatures.clear();
    EventQuery query;
    query.kind = kEventReportSigned;
    std::vector<RecordEvent> signed_events;
    if (!events.ReadEvents(query, signed_events, error)) {
        return false;
    }
    if (signed_events.empty()) {
        return true;  // the rows are not read for nothing
    }
    CoveredRows report;
    if (!FindCoveredRows(store, scope, report, error)) {
        return false;
    }
    if (report.unsealed > 0 || report.rows == 0) {
        return true;  // no signature covers a row still waiting for its seal
    }
    const std::string rows = std::to_string(report.rows);
    for (const RecordEvent& event : signed_events) {
        if (FieldOf(event, kSignatureRowsField) == rows &&
            FieldOf(event, kSignatureHashField) == report.sha256) {
            signatures.push_back(SignatureOf(event));
        }
    }
    return true;
}

bool VerifySignatures(IRecordStore& store, IEventLog& events, const std::string& station,
                      std::ostream& out, int& checked, int& failed, std::string& error) {
    checked = 0;
    failed = 0;
    EventQuery query;
    query.kind = kEventReportSigned;
    query.station = station;
    std::vector<RecordEvent> signed_events;
    if (!events.ReadEvents(query, signed_events, error)) {
        return false;
    }
    for (const RecordEvent& event : signed_events) {
        ++checked;
        const std::string name = "the signature of " + SignatureName(SignatureOf(event));
        SignatureScope scope;
        if (!ScopeOfEvent(event, scope)) {
            out << name << ": its event does not say which rows it covers\n";
            ++failed;
            continue;
        }
        CoveredRows now;
        if (!FindCoveredRows(store, scope, now, error)) {
            error.insert(0, "checking " + name + ": ");
            return false;
        }
        const std::string rows_then = FieldOf(event, kSignatureRowsField);
        if (std::to_string(now.rows) != rows_then) {
            out << name << ": its rows were changed: " << rows_then << " when it was signed, "
                << now.rows << " now (rows were removed, inserted or "
                << "moved out of its filters)\n";
            ++failed;
        } else if (now.sha256 != FieldOf(event, kSignatureHashField)) {
            out << name << ": its rows were changed: their hash is no longer the one signed\n";
            ++failed;
        }
    }
    return true;
}

}  // namespace morvane
