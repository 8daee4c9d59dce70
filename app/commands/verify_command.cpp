#include "app/commands/verify_command.h"

#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands/records_command.h"
#include "app/station/settings_at_start.h"
#include "base/file_utils.h"
#include "base/terminal_text.h"
#include "records/programming_recorder.h"
#include "records/record_verify.h"
#include "records/records_location.h"
#include "records/report_signature.h"
#include "records/station_key.h"

namespace morvane {

namespace {

// A key file is a few lines; anything much larger is not one.
constexpr size_t kMaxKeyFileBytes = 16384;

}  // namespace

int RunVerifyRecords(const Options& options, std::ostream& out, std::ostream& err) {
    VerifyRequest request;
    request.station = options.station.value_or("");
    if (options.key_file) {
        std::vector<uint8_t> bytes;
        std::string reason;
        if (!ReadWholeRegularFile(*options.key_file, kMaxKeyFileBytes, bytes, reason)) {
            err << "morvane: --key " << TerminalSafe(*options.key_file) << ": " << reason << "\n";
            return 2;
        }
        request.key = ParsePublicKeyText(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (!request.key) {
            err << "morvane: --key " << TerminalSafe(*options.key_file)
                << ": holds no Ed25519 public key (PEM, or 64 hexadecimal digits)\n";
            return 2;
        }
        request.key_file = *options.key_file;
    }
    std::string path;
    std::string error;
    std::unique_ptr<IRecordStore> store = OpenConfiguredRecord(err, path, error);
    if (!store) {
        if (error.empty()) {
            err << "morvane: nothing has been recorded yet (" << TerminalSafe(path) << ")\n";
            return 2;
        }
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    SealFindings outcome;
    if (!VerifyRecords(*store, request, out, outcome, error)) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    int signatures = 0;
    int changed = 0;
    if (auto* events = dynamic_cast<IEventLog*>(store.get())) {
        std::ostringstream faults;
        if (!VerifySignatures(*store, *events, request.station, faults, signatures, changed,
                              error)) {
            err << "morvane: " << TerminalSafe(error) << "\n";
            return 2;
        }
        out << TerminalSafe(faults.str(), LineBreaks::kKeep);
        if (signatures > 0) {
            out << signatures << (signatures == 1 ? " signature" : " signatures") << " of reports: "
                << (changed == 0 ? "their rows are unchanged"
                                 : std::to_string(changed) + " over rows that were changed")
                << "\n";
        }
    }
    return outcome.failed_stations == 0 && changed == 0 ? 0 : 1;
}

int RunStationKey(std::ostream& out, std::ostream& err) {
    const std::string records = DefaultRecordsPath();
    if (records.empty()) {
        err << "morvane: neither XDG_DATA_HOME nor HOME is set; there is no station key\n";
        return 2;
    }
    const std::string path = StationKeyPathFor(records);
    std::string error;
    std::unique_ptr<StationKey> key = StationKey::LoadOrCreate(path, error);
    if (!key) {
        err << "morvane: " << TerminalSafe(error) << "\n";
        return 2;
    }
    const std::string station = StationName(ReadSettingsAtStart(".", &err).Text("Station", "Name"));
    out << "# The public key of the station " << TerminalSafe(station) << " (" << TerminalSafe(path)
        << ")\n# " << HexOf(key->PublicKey()) << "\n"
        << PublicKeyPem(key->PublicKey());
    return out.good() ? 0 : 1;
}

}  // namespace morvane
