#include "app/station/profile_trail_writer.h"

#include "app/station/records_server.h"
#include "base/file_utils.h"
#include "base/terminal_text.h"
#include "profiles/profile_document.h"
#include "records/connection_text.h"
#include "records/postgres_record_store.h"
#include "records/programming_recorder.h"
#include "records/records_location.h"
#include "records/sqlite_record_store.h"
#include "update/settings.h"

namespace morvane {

namespace {

bool Blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

std::unique_ptr<IProfileTrail> OpenProfileTrail(const SettingsFile& settings, std::string& error,
                                                int busy_ms) {
    error.clear();
    RecordsSettings records = RecordsSettingsFrom(settings);
    if (!records.enabled) {
        return nullptr;
    }
    std::optional<std::string> server = RecordsServer(records, error);
    if (!server) {
        return nullptr;
    }
    std::string path = DefaultRecordsPath();
    if (path.empty()) {
        error = "neither XDG_DATA_HOME nor HOME is set; the trail of profile changes has no place";
        return nullptr;
    }
    std::unique_ptr<SqliteRecordStore> store = SqliteRecordStore::Open(path, true, error, busy_ms);
    if (store) {
        // The records server gets the rows from the station's file (record_forwarder.h).
        store->SetWaitingForServer(!server->empty());
    }
    return store;
}

std::unique_ptr<IProfileTrail> OpenProfileTrailForReading(std::string& path, std::string& error) {
    error.clear();
    // With a records server, its trail: that of every station, as --records
    // lists the server's rows.
    std::optional<std::string> server = RecordsServer(ReadRecordsSettings(), error);
    if (!server) {
        return nullptr;
    }
    if (!server->empty()) {
        path = MaskConnectionPassword(*server);
        return PostgresRecordStore::Open(*server, false, error);
    }
    path = DefaultRecordsPath();
    if (path.empty()) {
        error = "neither XDG_DATA_HOME nor HOME is set; there is no trail to read";
        return nullptr;
    }
    if (!PathExists(path)) {
        return nullptr;
    }
    return SqliteRecordStore::Open(path, false, error, kTrailBusyTimeoutMs);
}

std::string TrailStation(const SettingsFile& settings) {
    return StationName(settings.Text("Station", "Name"));
}

bool ReasonMissing(const SettingsFile& settings, const std::string& reason) {
    return settings.Switch(kAuditSection, kReasonRequiredKey) && Blank(reason);
}

bool RecordProfileSave(IProfileTrail& trail, const std::string& before, const std::string& after,
                       const std::vector<ProfileRename>& renames, const ProfileSaver& saver,
                       const std::string& reason, std::string& error) {
    std::vector<ProfileDelta> deltas;
    if (!DiffProfileFiles(before, after, renames, deltas, error)) {
        error = "the trail of profile changes: " + error;
        return false;
    }
    if (deltas.empty()) {
        return true;
    }
    if (!trail.WriteChanges(RowsOfDeltas(deltas, saver.station, saver.name, saver.login, reason),
                            error)) {
        error = "the trail of profile changes: " + error;
        return false;
    }
    return true;
}

int CheckProfilesAgainstTrail(const SettingsFile& settings, const std::string& path,
                              std::ostream& err) {
    std::string error;
    std::unique_ptr<IProfileTrail> trail = OpenProfileTrail(settings, error, kRecordsBusyTimeoutMs);
    std::string unreadable;
    std::unique_ptr<ProfileDocument> file =
        trail ? ProfileDocument::Load(path, unreadable) : nullptr;
    if (trail && !file) {
        return 0;  // the reader of the profiles tells why the file cannot be used
    }
    int written =
        trail ? RecordOutsideChanges(*trail, file->Text(), TrailStation(settings), error) : 0;
    if (!error.empty() || written < 0) {
        err << "morvane: cannot check " << TerminalSafe(path)
            << " against the trail of profile changes: " << TerminalSafe(error) << "\n";
        return 0;
    }
    if (written > 0) {
        err << "morvane: " << written << (written == 1 ? " profile" : " profiles") << " of "
            << TerminalSafe(path)
            << " changed outside Morvane since the trail last saw them; recorded\n";
    }
    return written;
}

}  // namespace morvane
