#include "records/record_verify.h"

#include <map>
#include <vector>

#include "records/row_seal.h"

namespace morvane {

namespace {

std::string Describe(const ProgrammingRecord& row) {
    return "(attempt " + row.attempt_id.substr(0, 12) + ", started " + row.started_utc +
           ", serial " + std::to_string(row.serial) + ")";
}

// A chain's rows as the check takes them, whichever table they are of.
SealedRow AsSealed(const ProgrammingRecord& row) {
    return SealedRow{CanonicalAttempt(row), row.seal, Describe(row)};
}

}  // namespace

SealedRow SealedOf(const ProfileChangeRow& row) {
    return SealedRow{CanonicalProfileChange(row), row.seal,
                     "(change " + row.change_id.substr(0, 12) + ", " + row.time_utc + ", " +
                         row.action + " " + row.profile_name + ")"};
}

SealedRow SealedOf(const RecordEvent& event) {
    return SealedRow{CanonicalEvent(event), event.seal,
                     "(event " + event.event_id.substr(0, 12) + ", " + event.time_utc + ", " +
                         event.kind + (event.login.empty() ? "" : " " + event.login) + ")"};
}

namespace {

// A sealed row whose signature is still to be checked.
struct Unchecked {
    SealLink link{};
    SealSignature signature{};
    std::string name;
};

// One station's chain, fed row by row in the order of its place in it.
class ChainCheck {
public:
    // `rows` names the chain's rows in a report: "row" for attempts,
    // "profile change row", "event row".
    ChainCheck(const std::optional<StationPublicKey>& key, std::string rows)
        : rows_(std::move(rows)) {
        if (key) {
            verifier_.emplace(*key);
        }
    }

    // Checks the next row; once a fault is found (Fault() says which), later
    // rows are only counted.
    void Take(const SealedRow& row, int64_t number) {
        if (first_number_ < 0 || number < first_number_) {
            first_number_ = number;
        }
        ++sealed_;
        if (!fault_.empty()) {
            return;
        }
        const int64_t seq = row.seal.seq;
        if (seq < expected_) {
            fault_ = rows_ + " " + std::to_string(seq) + " is there twice; " + row.description +
                     " was inserted";
            return;
        }
        if (seq > expected_) {
            fault_ = (seq == expected_ + 1 ? rows_ + " " + std::to_string(expected_) + " was"
                                           : rows_ + "s " + std::to_string(expected_) + " to " +
                                                 std::to_string(seq - 1) + " were") +
                     " removed (the next one is " + RowName(row) + ")";
            return;
        }
        Unchecked entry;
        entry.name = RowName(row);
        if (!FromHex(row.seal.link, entry.link) || !FromHex(row.seal.signature, entry.signature)) {
            fault_ = entry.name + " was changed: its seal is not one";
            return;
        }
        if (ChainLink(row.canonical, link_, signature_) != entry.link) {
            // The link covers the signature before it: a signature changed
            // alone shows here, and is named as the row it belongs to.
            if (expected_ > 1 && verifier_ && !verifier_->Verify(link_, signature_)) {
                fault_ = previous_name_ + " was changed: its signature is not the station's";
            } else {
                fault_ = entry.name + " was changed: its fields no longer give its seal";
            }
            return;
        }
        link_ = entry.link;
        signature_ = entry.signature;
        previous_name_ = entry.name;
        ++expected_;
        window_.push_back(std::move(entry));
        if (window_.size() >= kSignatureStride) {
            CheckWindow();
        }
    }

    void Finish() {
        if (fault_.empty()) {
            CheckWindow();
        }
    }

    bool HasKey() const { return verifier_.has_value(); }
    const std::string& Rows() const { return rows_; }
    int64_t Sealed() const { return sealed_; }
    int64_t FirstNumber() const { return first_number_; }
    const std::string& Fault() const { return fault_; }
    void SetFault(std::string fault) {
        if (fault_.empty()) {
            fault_ = std::move(fault);
        }
    }

private:
    std::string RowName(const SealedRow& row) const {
        return rows_ + " " + std::to_string(row.seal.seq) + " " + row.description;
    }

    void CheckWindow() {
        if (window_.empty() || !verifier_) {
            window_.clear();
            return;
        }
        if (!verifier_->Verify(window_.back().link, window_.back().signature)) {
            for (const Unchecked& entry : window_) {
                if (!verifier_->Verify(entry.link, entry.signature)) {
                    fault_ = entry.name +
                             " does not carry the station's signature: it was changed or inserted "
                             "and sealed anew, or the key is not the station's";
                    break;
                }
            }
        }
        window_.clear();
    }

    std::string rows_;
    std::optional<SealVerifier> verifier_;
    SealLink link_{};
    SealSignature signature_{};
    std::string previous_name_;  // of the row link_ and signature_ belong to
    int64_t expected_ = 1;
    int64_t sealed_ = 0;
    int64_t first_number_ = -1;
    std::vector<Unchecked> window_;
    std::string fault_;
};

}  // namespace

bool VerifyRecords(IRecordStore& store, const VerifyRequest& request, std::ostream& out,
                   SealFindings& outcome, std::string& error) {
    outcome = SealFindings();
    std::vector<std::string> stations;
    std::vector<StationKeyRow> keys;
    if (!store.Stations(stations, error) || !store.StationKeys(keys, error)) {
        return false;
    }
    std::map<std::string, std::string> recorded;
    for (const StationKeyRow& key : keys) {
        recorded[key.station] = key.public_key;
    }
    if (!request.station.empty()) {
        bool known = false;
        for (const std::string& station : stations) {
            known = known || station == request.station;
        }
        stations.assign(known ? 1 : 0, request.station);
        if (!known) {
            out << "station " << request.station << ": the record holds no row of it\n";
            outcome.failed_stations = 1;
            return true;
        }
    }
    for (const std::string& station : stations) {
        std::optional<StationPublicKey> key;
        std::string key_fault;
        StationPublicKey in_record{};
        auto found = recorded.find(station);
        bool have_recorded = found != recorded.end() && FromHex(found->second, in_record);
        if (request.key) {
            key = request.key;
            if (have_recorded && in_record != *request.key) {
                key_fault = "the record's key for it is not the one in " + request.key_file +
                            ": it was replaced";
            }
        } else if (have_recorded) {
            key = in_record;
        }
        // Each table's chain of the station: its sealed rows in their
        // order, then those without a seal, written before the chain's
        // first sealed row, or else not as the station left them.
        struct Chain {
            const char* article;  // before `rows` in a sentence
            const char* rows;
            std::optional<SealTable> table;  // none: the attempts
        };
        static const Chain kChains[] = {
            {"a ", "row", std::nullopt},
            {"a ", "profile change row", SealTable::kProfileChanges},
            {"an ", "event row", SealTable::kEvents},
        };
        std::vector<std::string> faults;
        int64_t sealed = 0;
        for (const Chain& c : kChains) {
            ChainCheck chain(key, c.rows);
            auto scan = [&](SealScan which, const SealedTaker& take) {
                if (!c.table) {
                    return store.Scan(
                        station, which,
                        [&take](const ProgrammingRecord& row, int64_t number) {
                            return take(AsSealed(row), number);
                        },
                        error);
                }
                return store.ScanSealed(station, *c.table, which, take, error);
            };
            if (!scan(SealScan::kSealed, [&chain](const SealedRow& row, int64_t number) {
                    chain.Take(row, number);
                    return true;
                })) {
                return false;
            }
            chain.Finish();
            int64_t unsealed = 0;
            int64_t older = 0;
            const int64_t first_sealed = chain.FirstNumber();
            if (!scan(SealScan::kUnsealed, [&](const SealedRow& row, int64_t number) {
                    ++unsealed;
                    if (first_sealed < 0 || number < first_sealed) {
                        ++older;
                    } else {
                        chain.SetFault(
                            c.article + chain.Rows() + " " + row.description +
                            " has no seal, though it was written after rows of the "
                            "station were sealed: it was inserted" +
                            (c.table ? "" : ", or its run of failures has not ended yet"));
                    }
                    return true;
                })) {
                return false;
            }
            sealed += chain.Sealed();
            outcome.rows += chain.Sealed() + unsealed;
            outcome.not_sealed += older;
            if (!chain.Fault().empty()) {
                faults.push_back(chain.Fault());
            }
        }
        if (sealed > 0 && !key && faults.empty()) {
            faults.push_back("the record holds no key for it, so its " + std::to_string(sealed) +
                             " sealed rows cannot be checked");
        }
        ++outcome.stations;
        if (!key_fault.empty()) {
            out << "station " << station << ": " << key_fault << "\n";
        }
        for (const std::string& fault : faults) {
            out << "station " << station << ": " << fault << "\n";
        }
        if (!key_fault.empty() || !faults.empty()) {
            ++outcome.failed_stations;
        }
    }
    out << outcome.rows << (outcome.rows == 1 ? " row" : " rows") << " of " << outcome.stations
        << (outcome.stations == 1 ? " station" : " stations") << ": ";
    if (outcome.failed_stations == 0) {
        out << "intact";
    } else {
        out << outcome.failed_stations << " with rows changed, removed or inserted";
    }
    if (outcome.not_sealed > 0) {
        out << " (" << outcome.not_sealed << (outcome.not_sealed == 1 ? " row was" : " rows were")
            << " written before rows were sealed and are not sealed)";
    }
    out << "\n";
    return true;
}

}  // namespace morvane
