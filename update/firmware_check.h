#pragma once
// The firmware check made before a KLV20 or KLV21 logger is programmed: fetch
// the update index, compare the published firmware with the logger's, ask the
// operator, fetch the package and the updater when needed, verify the
// signatures of both and run the updater with "/AUTO", the verified package
// beside it. The check never fails towards its caller;
// whatever goes wrong ends it quietly (a line on standard error under
// MORVANE_DEBUG), and programming goes on.
#include <atomic>
#include <stop_token>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/operator_dialogs.h"
#include "profiles/profile.h"
#include "update/download_dlg.h"
#include "update/private_copy.h"
#include "update/process_runner.h"
#include "update/settings.h"
#include "update/updater_signature.h"
#include "update/web_grab.h"

namespace morvane {

inline constexpr const char* kUpdateIndexName = "FwUpdater.ini";
inline constexpr const char* kIndexSectionKlv20 = "KLV 20";
inline constexpr const char* kIndexSectionKlv21 = "KLV 21";
inline constexpr const char* kIndexPackageKey = "CurrentPackage1";
inline constexpr const char* kUpdaterName = "Firmware-Updater.exe";
inline constexpr const char* kUpdaterArgument = "/AUTO";
inline constexpr const char* kPackageFolderTail = "vorrel electronic/Firmware-Updater/FwPackages";
// After the updater has ended the check waits this long before its logger is
// programmed on (the logger re-enumerates after its update); the station holds
// every other logger as long (the app ties the two together).
inline constexpr uint32_t kAfterUpdaterWaitMs = 2000;

// The flags of the firmware check that live as long as the process: all false
// at start and never reset. One object, owned by the firmware hook and handed
// to every check. Checks run one at a time (the station gives the firmware
// check to one logger's turn at a time), but on different worker threads:
// hence atomics. Whether an updater runs is the station's state, not theirs:
// the process runner the check is given keeps updaters apart.
struct FirmwareUpdateState {
    std::atomic<bool> update_all_loggers{false};    // upgrade later loggers without asking
    std::atomic<bool> skip_all_updates{false};      // later checks end before fetching anything
    std::atomic<bool> updater_problem_told{false};  // the operator was told it cannot start
};

// The index is a few lines; anything larger is not an index.
inline constexpr uint64_t kIndexMaxBytes = 64 * 1024;
// A signature (of the updater or a package) is 64 bytes.
inline constexpr uint64_t kSignatureMaxDownloadBytes = 1024;

// What the check needs of the main window.
class IMainWindowControl {
public:
    virtual ~IMainWindowControl() = default;
    // Disabled while the updater runs: it takes no input then.
    virtual void EnableMainWindow(bool enable) = 0;
    // The wait cursor, shown for the whole check.
    virtual void SetWaitCursor(bool on) = 0;
};

// Everything the check works with, handed in by the caller.
struct FirmwareCheckServices {
    const UpdateSettings& settings;
    FirmwareUpdateState& state;
    IOperatorDialogs& dialogs;
    IDownloadWindowFactory& download_windows;
    IProcessRunner& process_runner;
    IMainWindowControl& main_window;
    IClock& clock;
    // Where the index copy and the updater's run copy go, a folder of this
    // user's alone; empty: PrivateFolder().
    std::string private_folder;
    DownloadRules download_rules{};  // the time rules of every download
    // The program's stop request: downloads end, and no updater is started
    // once it is set (one already running is left to finish).
    std::stop_token stop = {};
};

// How a check ended; for diagnostics and tests (callers need not look at it).
enum class FirmwareCheckEnd {
    kNotApplicable,        // not a KLV20/KLV21, or no FirmwareBaseUrl
    kSkippedByOperator,    // skip_all_updates was set
    kIndexFailed,          // index not fetched, a web page, or its copy not written
    kNoPackage,            // no section or key, or a name that is not a plain file name
    kNoPackageFolder,      // the package folder cannot be made
    kPackageFailed,        // the package or its signature not fetched
    kPackageNotAuthentic,  // the package's signature does not verify, also when fetched again
    kUpToDate,             // the published firmware is not newer
    kDeclined,             // the operator answered No
    kUpdaterFailed,        // no key, the updater or its signature not fetched, no run copy
    kNotAuthentic,         // the updater's signature does not verify, also when fetched again
    kUpdaterRun,           // the updater was started (or could not be) and has ended
};

const char* FirmwareCheckEndName(FirmwareCheckEnd end);

// The check itself, on the calling thread (the watch thread). firmware_number
// is the logger's version x 10 + build (1261 is firmware 1.26.1), logger_type
// its type code.
FirmwareCheckEnd CheckFirmwareUpdate(int firmware_number, int logger_type,
                                     const FirmwareCheckServices& services);

// The folder of packages and updater: the FirmwarePackageFolder setting, or
// $XDG_DATA_HOME (default ~/.local/share) + "/vorrel electronic/
// Firmware-Updater/FwPackages"; created when missing. No trailing "/"; the
// empty text when it cannot be determined or made.
std::string GetFirmwarePackageFolder(const UpdateSettings& settings);

// Starts the updater at path with "/AUTO" and waits for it, the main window
// disabled meanwhile (the process runner waits while another updater runs). The
// updater is read once and its signature checked over the bytes read; exactly
// those bytes run, from a private copy (removed afterwards), never the path.
// `package`, when given, is a package verified by the caller: it lies beside
// the run copy, where the updater finds it. An updater that is not authentic
// is not run; the result says why.
SignatureCheck RunFirmwareUpdater(const std::string& path, const FirmwareCheckServices& services,
                                  const HandedFile* package = nullptr);

// The firmware number of a package name: its characters 9 to 12 read as a
// decimal number from their numeric beginning, in thousandths, cut toward
// zero ("KLV20FW_1.27.pkg" gives 1270). Read exactly, not through a binary
// fraction: "2.01" gives 2010, not 2009.
int PublishedFirmwareNumber(const std::string& package_name);

// A name that can only mean a file in the package folder: not empty, not "."
// or "..", no slash, backslash or control character.
bool IsPlainFileName(const std::string& name);

// The value of key in section of the update index (the bytes as downloaded,
// read by the program's INI reader: names match without regard to case, the
// first match wins, a value of any length comes back whole); empty when the
// section or the key is missing. Every backslash-n in the value becomes a line
// feed, then every backslash-r a carriage return (ExpandIniEscapes).
std::string IndexValue(const std::vector<uint8_t>& index, const std::string& section,
                       const std::string& key);
std::string ExpandIniEscapes(std::string value);

// base followed by name, with the characters of name that a URL path cannot
// carry as they are percent-encoded.
std::string FileUrl(const std::string& base, const std::string& name);

}  // namespace morvane
