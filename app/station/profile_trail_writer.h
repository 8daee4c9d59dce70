#pragma once
// Writing the trail of profile changes from a save (the window's editor,
// --edit-profile) and from the check at start and at every reload. The rows
// go to this station's own record file, also while a records server is set:
// the check runs as the station starts, and a server that hangs must not
// hold up the start or a save. With a server they wait in the file to be
// sent on, after the attempts (record_forwarder.h).
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/settings_file.h"
#include "profiles/profile_changes.h"
#include "records/profile_trail.h"
#include "records/sqlite_record_store.h"

namespace morvane {

inline constexpr const char* kAuditSection = "Audit";
inline constexpr const char* kReasonRequiredKey = "ReasonRequired";
inline constexpr const char* kReasonRequiredText =
    "a reason for the change is required ([Audit] ReasonRequired=1); nothing was saved";

// The store of the trail, opened for writing (made when missing). nullptr
// with the reason in error; nullptr with error empty when [Records]
// Enabled=0 (no record is kept, so no trail either). `busy_ms`: how long a
// write waits for another process's (a save waits long; the check at start
// does not hold the station up: what it cannot record now, the next check does).
std::unique_ptr<IProfileTrail> OpenProfileTrail(const SettingsFile& settings, std::string& error,
                                                int busy_ms = kTrailBusyTimeoutMs);
// The same for reading (--audit, the history): with a records server, the
// server's trail (`path` names it, the password masked); else the station's
// file, nullptr with error empty when nothing has been recorded yet (`path`
// then names the file it would be).
std::unique_ptr<IProfileTrail> OpenProfileTrailForReading(std::string& path, std::string& error);

// [Audit] ReasonRequired and the reason is blank.
bool ReasonMissing(const SettingsFile& settings, const std::string& reason);

// Who saved, and where: the name as the record shows it (UTF-8), the
// account signed in (empty for a typed name) and the station.
struct ProfileSaver {
    std::string name;
    std::string login;
    std::string station;
};

// The station the trail names: [Station] Name, the host name by default.
std::string TrailStation(const SettingsFile& settings);

// Records the profiles that differ between `before` and `after` (config.xml's
// bytes) as changed by `saver` for `reason`. False with the reason in error.
bool RecordProfileSave(IProfileTrail& trail, const std::string& before, const std::string& after,
                       const std::vector<ProfileRename>& renames, const ProfileSaver& saver,
                       const std::string& reason, std::string& error);

// Checks config.xml (`path`) against the trail and records what was changed
// outside Morvane; a failure is told on `err` with the program's name. The
// number of rows written (0 also when there is no record).
int CheckProfilesAgainstTrail(const SettingsFile& settings, const std::string& path,
                              std::ostream& err);

}  // namespace morvane
