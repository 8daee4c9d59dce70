#pragma once
// The command line. Every option is one row of the table in options.cpp; add a
// field here and a row there for a new one.
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace morvane {

enum class OptionsCommand {
    kRun,
    kHelp,
    kVersion,
    kList,
    kSummary,
    kRecords,
    kDevices,
    kEditProfile,
    kListKeys,
    kInspect,
    kReport,
    kVerifyRecords,
    kStationKey,
    kAudit,
    kApproveProfile,
    kSignReport
};
enum class PresetAnswer { kNone, kYes, kNo };

struct Options {
    OptionsCommand command = OptionsCommand::kRun;
    std::string summary_name;  // --summary NAME

    // Front end.
    bool terminal = false;                      // --terminal
    std::string profile;                        // --profile NAME (as typed, UTF-8)
    std::optional<std::string> programmed_by;   // --programmed-by NAME (UTF-8)
    PresetAnswer answer = PresetAnswer::kNone;  // --yes / --no, for questions without a terminal

    // The watch thread's choices.
    std::optional<std::string> simulate;       // --simulate SPEC
    bool once = false;                         // --once
    bool one_at_a_time = false;                // --one-at-a-time
    std::optional<std::string> trace;          // --trace FILE
    bool check_config = false;                 // --check-config
    std::optional<std::string> password_file;  // --password-file FILE
    bool json = false;                         // --json (with --once or --inspect)

    // --records and its filters.
    std::optional<std::string> since;   // --since DATE, as typed
    std::optional<std::string> serial;  // --serial N, as typed
    std::optional<std::string> result;  // --result programmed|failed, as typed
    std::optional<std::string> format;  // --format table|csv|json; none: table
    std::optional<std::string> limit;   // --limit N, as typed
    bool utc = false;                   // --utc: times in UTC instead of local time

    // --edit-profile and its changes (UTF-8 as typed).
    std::optional<std::string> edit_profile;       // --edit-profile NAME
    std::optional<std::string> copy_to;            // --copy-to NEW
    std::optional<std::string> rename_to;          // --rename NEW
    bool delete_profile = false;                   // --delete
    std::vector<std::string> sets;                 // --set KEY=VALUE, in order
    std::vector<std::string> removes;              // --remove ENTRY, in order
    std::optional<std::string> set_password_file;  // --set-password-file FILE
    std::optional<std::string> reason;             // --reason TEXT, for the trail
    std::optional<std::string> operator_name;      // --operator NAME; none: the login name

    // --approve-profile NAME (UTF-8 as typed).
    std::optional<std::string> approve_profile;

    // --report and its choices (--since too).
    std::optional<std::string> until;   // --until DATE, as typed
    std::optional<std::string> output;  // --output FILE.pdf

    // --verify-records and its choices.
    std::optional<std::string> station;   // --station NAME
    std::optional<std::string> key_file;  // --key FILE

    // --sign-report and its choices (--since, --until, --serial, --profile too).
    std::optional<std::string> meaning;  // --meaning MEANING
};

// Parses argv[1..]. False with a message in error for an unknown option, a
// missing value or contradicting options. Both "--opt VALUE" and "--opt=VALUE".
bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error);

void PrintUsage(std::ostream& out);

}  // namespace morvane
