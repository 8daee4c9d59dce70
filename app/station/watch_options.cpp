#include "app/station/watch_options.h"

#include "app/common/visible_text.h"
#include "app/station/profile_approvals.h"
#include "app/station/records_server.h"
#include "app/station/settings_at_start.h"
#include "app/station/watch_thread.h"

#include <cstdio>
#include "base/string_table.h"
#include "base/text_ids.h"
#include "base/windows1252.h"
#include "link/wire_trace.h"
#include "profiles/profile_reader.h"
#include "programming/preset_password.h"
#include "programming/profile_checks.h"
#include "programming/programming_codes.h"
#include "records/records_location.h"
#include "update/settings.h"

namespace morvane {

namespace {

std::string FormatText(const std::string& format, int count) {
    std::string text = format;
    size_t at = text.find("%d");
    if (at != std::string::npos) {
        text.replace(at, 2, std::to_string(count));
    }
    return text;
}

// [Programming] Verify of morvane.ini, checked against its choices already:
// how much is read back before a logger is started.
VerifyLevel VerifyLevelFromSetting(const std::string& value) {
    if (value == "all") {
        return VerifyLevel::kAll;
    }
    if (value == "0") {
        return VerifyLevel::kOff;
    }
    return VerifyLevel::kSettings;
}

// "OK", "1 fault", "3 faults".
std::string CountText(size_t count, const std::string& noun, const std::string& none) {
    if (count == 0) {
        return none;
    }
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// A fault for --check-config: its field, its value and what is wrong,
// e.g. "Limits/Min0 = \"nan\": A channel limit (Min or Max) is not a number ...".
std::string FaultText(const ProfileFault& fault) {
    // Long texts (a title of 300 characters) are shown by their start.
    constexpr size_t kValueShown = 40;
    std::string text = VisibleText(fault.field.empty() ? "(profile)" : fault.field);
    if (!fault.value.empty()) {
        // Windows-1252: one byte per character.
        std::string value = VisibleText(fault.value.substr(0, kValueShown));
        text += " = \"" + value + (fault.value.size() > kValueShown ? "...\"" : "\"");
    }
    const std::string& meaning = fault.text.empty() ? ProgrammingCodeText(fault.code) : fault.text;
    return text + ": " + VisibleText(meaning);
}

}  // namespace

bool PrepareWatchLaunch(const Options& options, WatchLaunch& launch, std::string& error,
                        std::ostream* err) {
    WatchThreadOptions watch;
    SettingsFile settings = ReadSettingsAtStart(watch.working_directory, err);
    RecordsSettings records = RecordsSettingsFrom(settings);
    if (records.enabled) {
        std::optional<std::string> server = RecordsServer(records, error);
        if (!server) {
            return false;
        }
        watch.records_server = *server;
        watch.records_path = DefaultRecordsPath();
        if (watch.records_path.empty() && err != nullptr) {
            *err << "morvane: neither XDG_DATA_HOME nor HOME is set; programmings are not "
                    "recorded\n";
        }
    }
    // [Programming] Parallel=0 programs the loggers one after another.
    watch.parallel = !options.one_at_a_time && settings.Switch("Programming", "Parallel");
    watch.verify = VerifyLevelFromSetting(settings.Text("Programming", "Verify"));
    static_assert(kMaxStationLinesSetting == kStationLines);
    watch.lines = static_cast<int>(settings.Number("Station", "Lines"));
    watch.station = settings.Text("Station", "Name");
    if (options.simulate) {
        SimulationPlan plan;
        if (!ParseSimulationPlan(*options.simulate, plan, error)) {
            error = "--simulate: " + error;
            return false;
        }
        watch.simulate = std::move(plan);
    }
    if (!ReadPresetPassword(options.password_file, watch.preset_password, error)) {
        return false;
    }
    launch = WatchLaunch();
    launch.trace_path = options.trace;
    if (options.once) {
        auto status = std::make_shared<std::atomic<int>>(-1);
        std::shared_ptr<OnceReport> report;
        if (options.json) {
            report = std::make_shared<OnceReport>();
            watch.attempts = report;
            launch.once_report = report;
        }
        watch.once = true;
        // The loggers' part of the status; the run's status is set once the
        // record has taken the rows (or said that it did not).
        auto programmed = std::make_shared<std::atomic<int>>(-1);
        watch.once_finished = [programmed, report](const OnceOutcome& outcome) {
            if (outcome.beyond > 0 && !outcome.interrupted) {
                // Only eight USB positions are programmed: the rest were not.
                std::fprintf(stderr, "%s\n",
                             Windows1252ToUtf8(
                                 FormatText(LoadString(kStrMoreLoggersThanSlots), outcome.beyond))
                                 .c_str());
            }
            if (report) {
                report->Finish(outcome);
            }
            *programmed =
                outcome.loggers > 0 && outcome.programmed == outcome.loggers && outcome.beyond == 0
                    ? 0
                    : 1;
        };
        // Rows not recorded make the run a failure, whatever was programmed.
        watch.once_recorded = [status, programmed](size_t waiting, const std::string& journal) {
            if (waiting > 0) {
                std::string text = Windows1252ToUtf8(
                    FormatText(LoadString(kStrRecordsStillWaiting), static_cast<int>(waiting)));
                size_t at = text.find("%s");
                if (at != std::string::npos) {
                    text.replace(at, 2, journal);
                }
                std::fprintf(stderr, "morvane: %s\n", text.c_str());
            }
            *status = waiting > 0 || *programmed != 0 ? 1 : 0;
        };
        launch.once_status = status;
    }
    launch.thread = std::move(watch);
    return true;
}

bool OpenWatchLaunch(WatchLaunch& launch, std::string& error) {
    if (launch.trace_path) {
        std::unique_ptr<JsonLinesWireTrace> trace = OpenWireTraceFile(*launch.trace_path, &error);
        if (!trace) {
            error = "--trace: " + error;
            return false;
        }
        launch.thread.trace = std::move(trace);
    }
    auto inner = MakeWatchThread(std::move(launch.thread));
    std::shared_ptr<std::atomic<int>> status = launch.once_status;
    if (!status) {
        launch.watch = inner;
        return true;
    }
    launch.watch = [inner, status](WatchContext& context) {
        int result = inner(context);
        if (*status < 0) {
            *status = 1;  // stopped before every logger was done
        }
        // Wake the front end, which then sees the status.
        if (context.owner != nullptr) {
            context.owner->Dispatcher().Post([] {});
        }
        return result;
    };
    return true;
}

int RunCheckConfig(const std::string& config_file, std::ostream& out, std::ostream& err) {
    // The settings are checked as a start would check them.
    const SettingsFile settings = ReadSettingsAtStart(".", &err);
    std::string reason;
    ProfileList profiles = LoadProfiles(config_file, reason);
    if (profiles.empty()) {
        err << Windows1252ToUtf8(LoadString(kStrNoConfigurations)) << "\n";
        if (!reason.empty()) {
            err << VisibleText(reason) << "\n";
        }
        return 1;
    }
    int faulty = 0;
    // Resource files are looked up where programming looks them up: the
    // current folder.
    const FolderResources resources = FindFolderResources(".");
    // With RequireApproval, each profile's approval as the record tells it.
    const bool approvals = ApprovalRequired(settings);
    ApprovalBook book;
    std::string book_error;
    const bool book_read = approvals && ReadApprovals(settings, book, book_error);
    for (const auto& profile : profiles) {
        // --profile and --summary take the first profile of a name: a later
        // one of the same name can never be chosen by it.
        const Profile* first = FindProfileByName(profiles, profile->name.bytes);
        std::vector<ProfileFault> faults = FindProfileFaultDetails(*profile);
        std::vector<ProfileFault> warnings = FindResourceWarnings(*profile, resources);
        out << VisibleText(profile->name.bytes);
        if (profile->line > 0) {
            out << " (" << config_file << ", line " << profile->line << ")";
        }
        out << ": " << CountText(faults.size(), "fault", "OK") << "\n";
        for (const ProfileFault& fault : faults) {
            out << "  " << FaultText(fault) << "\n";
        }
        for (const ProfileFault& warning : warnings) {
            out << "  warning: " << FaultText(warning) << "\n";
        }
        if (approvals) {
            out << "  approval: "
                << VisibleText(
                       Utf8ToWindows1252(book_read ? ApprovalText(book.Of(profile->element_sha256))
                                                   : "not approved: " + book_error))
                << "\n";
        }
        if (first != profile.get()) {
            size_t position = 1;
            while (profiles[position - 1].get() != first) {
                ++position;
            }
            out << "  warning: profile " << position
                << " has the same name; --profile and --summary always choose that one\n";
        }
        faulty += faults.empty() ? 0 : 1;
    }
    return faulty == 0 ? 0 : 1;
}

}  // namespace morvane
