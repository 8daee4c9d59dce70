#include "app/common/options.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <string_view>
#include <vector>

#include "base/terminal_text.h"

namespace morvane {

namespace {

// What an option goes with. A command runs on its own and takes only the
// options of its own scope; every other option belongs to one or more scopes.
enum Scope : unsigned {
    kAlone = 0,          // a command that takes no other option
    kRunScope = 1,       // programming (no command given)
    kRecordsScope = 2,   // --records
    kDevicesScope = 4,   // --devices
    kEditScope = 8,      // --edit-profile
    kInspectScope = 16,  // --inspect
    kReportScope = 32,   // --report
    kVerifyScope = 64,   // --verify-records
    kAuditScope = 128,   // --audit
    kSignScope = 256,    // --sign-report
};

struct OptionRow {
    const char* name;
    const char* value_name;  // nullptr: a flag
    const char* help;
    std::function<void(Options&, const std::string&)> apply;
    bool command = false;        // runs on its own: one command at most
    unsigned scope = kRunScope;  // a command: the options it takes; else: where it goes
    bool repeatable = false;     // a value option that may be given more than once (--set)
};

const std::vector<OptionRow>& Rows() {
    static const std::vector<OptionRow> kRows = {
        {"--help", nullptr, "show this help",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kHelp; }, true, kAlone},
        {"--version", nullptr, "show the version",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kVersion; }, true,
         kAlone},
        {"--list", nullptr, "print the profiles: name, model tag, remark",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kList; }, true, kAlone},
        {"--summary", "NAME", "print the summary (HTML) of the profile NAME",
         [](Options& o, const std::string& v) {
             o.command = OptionsCommand::kSummary;
             o.summary_name = v;
         },
         true, kAlone},
        {"--terminal", nullptr, "run on the terminal instead of a window (also without a display)",
         [](Options& o, const std::string&) { o.terminal = true; }},
        {"--profile", "NAME",
         "select the profile NAME at start (default: the first); with --records, --report, "
         "--sign-report or --audit: only the rows of the profile NAME",
         [](Options& o, const std::string& v) { o.profile = v; }, false,
         kRunScope | kDevicesScope | kInspectScope | kAuditScope | kRecordsScope | kReportScope |
             kSignScope},
        {"--programmed-by", "NAME", "answer the \"Programmed by\" prompt with NAME",
         [](Options& o, const std::string& v) { o.programmed_by = v; }},
        {"--yes", nullptr, "answer questions Yes when there is no terminal to ask on",
         [](Options& o, const std::string&) { o.answer = PresetAnswer::kYes; }},
        {"--no", nullptr, "answer questions No when there is no terminal to ask on",
         [](Options& o, const std::string&) { o.answer = PresetAnswer::kNo; }},
        {"--simulate", "SPEC", "program simulated loggers instead of USB ones",
         [](Options& o, const std::string& v) { o.simulate = v; }, false,
         kRunScope | kDevicesScope | kInspectScope},
        {"--once", nullptr, "program the connected loggers once, then end",
         [](Options& o, const std::string&) { o.once = true; }},
        {"--one-at-a-time", nullptr,
         "program the loggers one after another instead of side by side",
         [](Options& o, const std::string&) { o.one_at_a_time = true; }},
        {"--trace", "FILE", "write every packet on the link to FILE (JSON lines)",
         [](Options& o, const std::string& v) { o.trace = v; }},
        {"--check-config", nullptr, "check config.xml and the resource files, then end",
         [](Options& o, const std::string&) { o.check_config = true; }, true, kAlone},
        {"--password-file", "FILE", "read logger passwords from FILE instead of asking",
         [](Options& o, const std::string& v) { o.password_file = v; }},
        {"--json", nullptr, "with --once or --inspect: the result as JSON lines on standard output",
         [](Options& o, const std::string&) { o.json = true; }, false, kRunScope | kInspectScope},
        {"--records", nullptr, "list the programming record, newest first",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kRecords; }, true,
         kRecordsScope},
        {"--since", "DATE",
         "with --records, --report, --sign-report or --audit: from DATE "
         "(YYYY-MM-DD[THH:MM[:SS][Z]], local "
         "time) on",
         [](Options& o, const std::string& v) { o.since = v; }, false,
         kRecordsScope | kReportScope | kAuditScope | kSignScope},
        {"--serial", "N",
         "with --records, --report or --sign-report: only the logger with serial number N",
         [](Options& o, const std::string& v) { o.serial = v; }, false,
         kRecordsScope | kReportScope | kSignScope},
        {"--result", "RESULT",
         "with --records, --report or --sign-report: only the attempts whose RESULT is "
         "programmed or failed",
         [](Options& o, const std::string& v) { o.result = v; }, false,
         kRecordsScope | kReportScope | kSignScope},
        {"--format", "FORMAT", "with --records or --audit: table, csv or json",
         [](Options& o, const std::string& v) { o.format = v; }, false,
         kRecordsScope | kAuditScope},
        {"--limit", "N", "with --records: at most the N newest rows",
         [](Options& o, const std::string& v) { o.limit = v; }, false, kRecordsScope},
        {"--utc", nullptr,
         "with --records or --audit: times, --since's too, in UTC instead of local time",
         [](Options& o, const std::string&) { o.utc = true; }, false, kRecordsScope | kAuditScope},
        {"--report", nullptr, "write the batch report of the programming record as a PDF",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kReport; }, true,
         kReportScope},
        {"--until", "DATE",
         "with --report, --sign-report or --audit: up to DATE (a day: to its end)",
         [](Options& o, const std::string& v) { o.until = v; }, false,
         kReportScope | kAuditScope | kSignScope},
        {"--output", "FILE", "with --report: the PDF file to write",
         [](Options& o, const std::string& v) { o.output = v; }, false, kReportScope},
        {"--devices", nullptr, "list the loggers' USB HID nodes and whether they can be opened",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kDevices; }, true,
         kDevicesScope},
        {"--inspect", nullptr,
         "print what each connected logger holds and which profile it is; programs nothing",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kInspect; }, true,
         kInspectScope},
        {"--edit-profile", "NAME",
         "edit the profile NAME of config.xml (with the options below), then end",
         [](Options& o, const std::string& v) {
             o.command = OptionsCommand::kEditProfile;
             o.edit_profile = v;
         },
         true, kEditScope},
        {"--list-keys", nullptr,
         "print the keys --set takes, each with the values it offers (tab-separated)",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kListKeys; }, true,
         kAlone},
        {"--copy-to", "NEW", "with --edit-profile: edit a copy named NEW",
         [](Options& o, const std::string& v) { o.copy_to = v; }, false, kEditScope},
        {"--rename", "NEW", "with --edit-profile: rename the profile to NEW",
         [](Options& o, const std::string& v) { o.rename_to = v; }, false, kEditScope},
        {"--delete", nullptr, "with --edit-profile: delete the profile",
         [](Options& o, const std::string&) { o.delete_profile = true; }, false, kEditScope},
        {"--set", "KEY=VALUE", "with --edit-profile: set KEY (see the manual page) to VALUE",
         [](Options& o, const std::string& v) { o.sets.push_back(v); }, false, kEditScope, true},
        {"--remove", "ENTRY",
         "with --edit-profile: remove an alarm zone, simulation entry or channel (see the "
         "manual page)",
         [](Options& o, const std::string& v) { o.removes.push_back(v); }, false, kEditScope, true},
        {"--set-password-file", "FILE",
         "with --edit-profile: set the logger password to the first line of FILE",
         [](Options& o, const std::string& v) { o.set_password_file = v; }, false, kEditScope},
        {"--verify-records", nullptr,
         "check that no sealed row of the record was changed, removed or inserted",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kVerifyRecords; }, true,
         kVerifyScope},
        {"--station", "NAME", "with --verify-records: only the station NAME",
         [](Options& o, const std::string& v) { o.station = v; }, false, kVerifyScope},
        {"--key", "FILE",
         "with --verify-records and --station: the station's public key from FILE (as "
         "--station-key prints it) instead of the record's copy",
         [](Options& o, const std::string& v) { o.key_file = v; }, false, kVerifyScope},
        {"--station-key", nullptr,
         "print this station's public key, which signs its record rows, for an auditor to keep",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kStationKey; }, true,
         kAlone},
        {"--reason", "TEXT", "with --edit-profile: why the profile is changed (for the trail)",
         [](Options& o, const std::string& v) { o.reason = v; }, false, kEditScope},
        {"--operator", "NAME",
         "with --edit-profile: who changes it, for the trail (default: the login name)",
         [](Options& o, const std::string& v) { o.operator_name = v; }, false, kEditScope},
        {"--approve-profile", "NAME",
         "approve the profile NAME of config.xml as it stands, signing in with an account and "
         "its password (not the account that made its last change), then end",
         [](Options& o, const std::string& v) {
             o.command = OptionsCommand::kApproveProfile;
             o.approve_profile = v;
         },
         true, kAlone},
        {"--audit", nullptr,
         "list the trail of profile changes, newest first (--profile NAME: only that profile)",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kAudit; }, true,
         kAuditScope},
        {"--sign-report", nullptr,
         "sign the rows of the batch report of the same filters, after signing in with an "
         "account ([Station] SignIn=account)",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kSignReport; }, true,
         kSignScope},
        {"--meaning", "MEANING",
         "with --sign-report: what the signature means, one of [Signatures] Meanings",
         [](Options& o, const std::string& v) { o.meaning = v; }, false, kSignScope},
    };
    return kRows;
}

}  // namespace

namespace {

// At most one command, and every other option in its scope (programming's
// when no command is given); a value option at most once.
bool CheckCombination(const std::vector<const OptionRow*>& given, std::string& error) {
    const OptionRow* command = nullptr;
    for (const OptionRow* row : given) {
        if (row->command && command != nullptr && command != row) {
            error = std::string(command->name) + " and " + row->name +
                    " exclude each other: each runs on its own";
            return false;
        }
        if (row->command) {
            command = row;
        }
    }
    const unsigned scope = command != nullptr ? command->scope : kRunScope;
    for (const OptionRow* row : given) {
        if (row->command || (row->scope & scope) != 0) {
            continue;
        }
        if (command != nullptr) {
            error = std::string(row->name) + " does not go with " + command->name;
            return false;
        }
        // An option of a command given without the command.
        std::string owners;
        for (const OptionRow& candidate : Rows()) {
            if (candidate.command && (candidate.scope & row->scope) != 0) {
                owners += (owners.empty() ? "" : " or ") + std::string(candidate.name);
            }
        }
        error = std::string(row->name) + " goes with " + owners;
        return false;
    }
    return true;
}

// `text` in lines of at most 78 characters, broken at blanks.
std::string Wrapped(const std::string& text) {
    std::string out;
    size_t line_start = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = std::min(text.find(' ', pos), text.size());
        if (end - line_start > 78 && pos > line_start) {
            out.back() = '\n';
            line_start = pos;
        }
        out.append(text, pos, end - pos);
        out += ' ';
        pos = end + 1;
    }
    if (!out.empty()) {
        out.back() = '\n';
    }
    return out;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    std::vector<const OptionRow*> given;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h") {
            arg = "--help";
        }
        std::string value;
        bool inline_value = false;
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            inline_value = true;
        }
        const OptionRow* row = nullptr;
        for (const auto& candidate : Rows()) {
            if (arg == candidate.name) {
                row = &candidate;
                break;
            }
        }
        if (row == nullptr) {
            error = "unknown option '" + TerminalSafe(EchoedValue(argv[i])) + "' (see --help)";
            return false;
        }
        if (row->value_name == nullptr && inline_value) {
            error = arg + " takes no value";
            return false;
        }
        if (row->value_name != nullptr && !inline_value) {
            if (i + 1 >= argc) {
                error = arg + " needs a value (" + row->value_name + ")";
                return false;
            }
            value = argv[++i];
        }
        // Two values for one option: neither is taken on a guess.
        if (row->value_name != nullptr && !row->repeatable &&
            std::find(given.begin(), given.end(), row) != given.end()) {
            error = arg + " is given twice";
            return false;
        }
        given.push_back(row);
        row->apply(options, value);
    }
    if (!CheckCombination(given, error)) {
        return false;
    }
    auto named = [&given](std::string_view name) {
        return std::any_of(given.begin(), given.end(),
                           [name](const OptionRow* row) { return row->name == name; });
    };
    if (named("--yes") && named("--no")) {
        error = "--yes and --no exclude each other";
        return false;
    }
    if (options.command == OptionsCommand::kReport && !options.output) {
        error = "--report needs --output FILE.pdf";
        return false;
    }
    if (options.command == OptionsCommand::kSignReport && !options.meaning) {
        error = "--sign-report needs --meaning MEANING (one of [Signatures] Meanings)";
        return false;
    }
    if (options.format && *options.format != "table" && *options.format != "csv" &&
        *options.format != "json") {
        error = "--format takes table, csv or json, not '" +
                TerminalSafe(EchoedValue(*options.format)) + "'";
        return false;
    }
    bool edit = options.command == OptionsCommand::kEditProfile;
    bool changes = options.copy_to || options.rename_to || options.delete_profile ||
                   !options.sets.empty() || !options.removes.empty() || options.set_password_file;
    if (!edit && changes) {
        error =
            "--copy-to, --rename, --delete, --set, --remove and --set-password-file go with "
            "--edit-profile";
        return false;
    }
    if ((options.copy_to ? 1 : 0) + (options.rename_to ? 1 : 0) + (options.delete_profile ? 1 : 0) >
        1) {
        error = "--copy-to, --rename and --delete exclude each other";
        return false;
    }
    if (options.delete_profile &&
        (!options.sets.empty() || !options.removes.empty() || options.set_password_file)) {
        error = "--delete takes no --set, --remove or --set-password-file";
        return false;
    }
    if (options.key_file && !options.station) {
        error = "--key needs --station NAME: the key is one station's";
        return false;
    }
    if (options.json && !options.once && options.command != OptionsCommand::kInspect) {
        error = "--json goes with --once or --inspect";
        return false;
    }
    return true;
}

void PrintUsage(std::ostream& out) {
    out << "Usage: morvane [OPTION]...\n"
           "Programs plugged-in data loggers with a profile from config.xml in the\n"
           "current folder. Without a display it runs on the terminal.\n\n";
    for (const auto& row : Rows()) {
        std::string left = row.name;
        if (row.value_name != nullptr) {
            left += std::string(" ") + row.value_name;
        }
        out << "  " << left << std::string(left.size() < 22 ? 22 - left.size() : 1, ' ') << row.help
            << "\n";
    }
    // Which options go together, from the same table the parser checks.
    std::string commands;
    std::string takes;
    for (const auto& command : Rows()) {
        if (!command.command) {
            continue;
        }
        commands += (commands.empty() ? "" : ", ") + std::string(command.name);
        std::string own;
        for (const auto& row : Rows()) {
            if (!row.command && (row.scope & command.scope) != 0) {
                own += (own.empty() ? "" : ", ") + std::string(row.name);
            }
        }
        if (!own.empty()) {
            takes += (takes.empty() ? "" : "; ") + std::string(command.name) + ": " + own;
        }
    }
    out << "\n"
        << Wrapped("At most one of " + commands +
                   " is given; each runs on its own, with no option but its own (" + takes +
                   "). The other options are for programming. An option that takes a value is "
                   "given once.");
}

}  // namespace morvane
