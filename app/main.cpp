// Process entry: parses the command line and starts the chosen front end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/commands/approve_profile_command.h"
#include "app/commands/audit_command.h"
#include "app/commands/cli_profiles.h"
#include "app/commands/devices_command.h"
#include "app/commands/edit_profile_command.h"
#include "app/commands/inspect_command.h"
#include "app/commands/records_command.h"
#include "app/commands/report_command.h"
#include "app/commands/sign_report_command.h"
#include "app/commands/verify_command.h"
#include "app/common/options.h"
#include "app/common/pam_account_check.h"
#include "app/common/process_start.h"
#include "app/common/run_checks.h"
#include "app/common/single_instance.h"
#include "app/station/watch_options.h"
#include "app/terminal/terminal_dialogs.h"
#include "app/terminal/terminal_front_end.h"
#include "app/terminal/terminal_io.h"
#include "app/window_program.h"
#include "base/child_environment.h"
#include "records/records_secrets.h"
#include "version.h"

namespace {

bool HasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && x11[0] != '\0') || (wayland != nullptr && wayland[0] != '\0');
}

// The command line's work; main adds what every run shares.
int Run(int argc, char** argv) {
    using namespace morvane;
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        std::cerr << "morvane: " << error << "\n";
        return 2;
    }
    switch (options.command) {
        case OptionsCommand::kHelp:
            PrintUsage(std::cout);
            return 0;
        case OptionsCommand::kVersion:
            std::cout << "morvane " << MORVANE_VERSION_MAJOR << "." << MORVANE_VERSION_MINOR << "."
                      << MORVANE_VERSION_A << "\n";
            return 0;
        case OptionsCommand::kList:
            return RunListProfiles(std::cout, std::cerr);
        case OptionsCommand::kSummary:
            return RunProfileSummary(options.summary_name, std::cout, std::cerr);
        case OptionsCommand::kRecords:
            return RunRecords(options, std::cout, std::cerr);
        case OptionsCommand::kDevices:
            return RunDevices(options, std::cout, std::cerr);
        case OptionsCommand::kInspect:
            return RunInspect(options, std::cout, std::cerr);
        case OptionsCommand::kEditProfile:
            return RunEditProfile(options, std::cout, std::cerr);
        case OptionsCommand::kListKeys:
            return RunProfileKeys(std::cout);
        case OptionsCommand::kReport:
            return RunReport(options, std::cout, std::cerr);
        case OptionsCommand::kVerifyRecords:
            return RunVerifyRecords(options, std::cout, std::cerr);
        case OptionsCommand::kStationKey:
            return RunStationKey(std::cout, std::cerr);
        case OptionsCommand::kAudit:
            return RunAudit(options, std::cout, std::cerr);
        case OptionsCommand::kApproveProfile: {
            // The account and its password are asked on the terminal.
            TerminalIo io(0, std::cerr, -1);
            TerminalDialogs dialogs(io, options.answer, std::nullopt);
            PamAccountCheck accounts;
            return RunApproveProfile(options, dialogs, accounts, std::cout, std::cerr);
        }
        case OptionsCommand::kSignReport: {
            TerminalIo io(STDIN_FILENO, std::cout, -1);
            TerminalDialogs dialogs(io, PresetAnswer::kNone, std::nullopt);
            PamAccountCheck accounts;
            return RunSignReport(
                options, dialogs, accounts, [&io](uint32_t ms) { return io.Pause(ms); }, std::cout,
                std::cerr);
        }
        case OptionsCommand::kRun:
            break;
    }
    if (options.check_config) {
        return RunCheckConfig("config.xml", std::cout, std::cerr);
    }
    // --once is batch use: always on the terminal.
    bool window = !options.terminal && !options.once && HasDisplay();
    if (window) {
        window = HandOverWindowRun(argv, std::cerr);
    }
    // From here on no process started (the page's own, the updater) gets the
    // records server's address or the PostgreSQL password; they are kept in
    // memory, and the connection gets the password directly.
    TakeRecordsSecretsFromEnvironment();
    WatchLaunch launch;
    if (!PrepareWatchLaunch(options, launch, error, &std::cerr)) {
        std::cerr << "morvane: " << error << "\n";
        return 2;
    }

    // Read by now and kept in memory: no process started from here on (the
    // page's own processes included) gets them.
    ::unsetenv(kLoggerPasswordVariable);

    if (!CheckRunOptions(options, std::cerr)) {
        return 2;
    }

    // One instance per user: a later start only brings the running one to the front.
    SingleInstance instance;
    switch (instance.Acquire()) {
        case SingleInstance::Role::kSecondary:
            if (options.once) {
                std::cerr << "morvane: another instance is running; nothing was programmed\n";
                return 1;
            }
            // A window comes to the front; a terminal instance only prints a line.
            std::cerr << "morvane: another instance is running; it was asked to show itself\n";
            return 0;
        case SingleInstance::Role::kFailed:
            std::cerr << "morvane: " << instance.Error() << "; not checking for another instance\n";
            break;
        case SingleInstance::Role::kPrimary:
            break;
    }
    // Only now, with every check passed and the lock held, is the trace
    // opened (and an old one emptied).
    if (!OpenWatchLaunch(launch, error)) {
        std::cerr << "morvane: " << error << "\n";
        return 2;
    }

    if (window) {
        int status = RunWindow(options, &instance, launch.watch);
        if (status != kGuiUnavailable) {
            return status;
        }
        std::cerr << "morvane: cannot open a window; running on the terminal\n";
    }
    TerminalSetup setup;
    // --json: standard output carries only the result; the rest goes to standard error.
    setup.out = options.json ? &std::cerr : &std::cout;
    setup.out_fd = options.json ? 2 : 1;
    setup.err = &std::cerr;
    setup.instance = &instance;
    setup.watch = launch.watch;
    if (auto once = launch.once_status) {
        setup.exit_status = [once]() -> std::optional<int> {
            int status = once->load();
            return status < 0 ? std::nullopt : std::optional<int>(status);
        };
    }
    int status = RunTerminal(options, setup);
    if (launch.once_report) {
        launch.once_report->Write(std::cout);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    morvane::OpenClosedStandardDescriptors();
    morvane::IgnoreFileSizeSignal();
    int status = Run(argc, argv);
    return morvane::FinishStandardOutput(status, std::cout, stdout, std::cerr);
}
