#include "app/options.h"

#include <functional>
#include <ostream>
#include <string_view>
#include <vector>

namespace morvane {

namespace {

struct OptionRow {
    const char* name;
    const char* value_name;  // nullptr: a flag
    const char* help;
    std::function<void(Options&, const std::string&)> apply;
};

const std::vector<OptionRow>& Rows() {
    static const std::vector<OptionRow> kRows = {
        {"--help", nullptr, "show this help",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kHelp; }},
        {"--version", nullptr, "show the version",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kVersion; }},
        {"--list", nullptr, "print the profiles: name, model tag, remark",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kList; }},
        {"--summary", "NAME", "print the summary (HTML) of the profile NAME",
         [](Options& o, const std::string& v) {
             o.command = OptionsCommand::kSummary;
             o.summary_name = v;
         }},
        {"--terminal", nullptr, "run on the terminal instead of a window (also without a display)",
         [](Options& o, const std::string&) { o.terminal = true; }},
        {"--profile", "NAME", "select the profile NAME at start (default: the first)",
         [](Options& o, const std::string& v) { o.profile = v; }},
        {"--programmed-by", "NAME", "answer the \"Programmed by\" prompt with NAME",
         [](Options& o, const std::string& v) { o.programmed_by = v; }},
        {"--yes", nullptr, "answer questions Yes when there is no terminal to ask on",
         [](Options& o, const std::string&) { o.answer = PresetAnswer::kYes; }},
        {"--no", nullptr, "answer questions No when there is no terminal to ask on",
         [](Options& o, const std::string&) { o.answer = PresetAnswer::kNo; }},
        {"--simulate", "SPEC", "program simulated loggers instead of USB ones",
         [](Options& o, const std::string& v) { o.simulate = v; }},
        {"--once", nullptr, "program the connected loggers once, then end",
         [](Options& o, const std::string&) { o.once = true; }},
        {"--one-at-a-time", nullptr,
         "program the loggers one after another instead of side by side",
         [](Options& o, const std::string&) { o.one_at_a_time = true; }},
        {"--trace", "FILE", "write every packet on the link to FILE (JSON lines)",
         [](Options& o, const std::string& v) { o.trace = v; }},
        {"--check-config", nullptr, "check config.xml and the resource files, then end",
         [](Options& o, const std::string&) { o.check_config = true; }},
        {"--password-file", "FILE", "read logger passwords from FILE instead of asking",
         [](Options& o, const std::string& v) { o.password_file = v; }},
        {"--json", nullptr, "with --once: the result as JSON lines on standard output",
         [](Options& o, const std::string&) { o.json = true; }},
        {"--records", nullptr, "list the programming record, newest first",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kRecords; }},
        {"--since", "DATE",
         "with --records or --report: from DATE (YYYY-MM-DD[THH:MM[:SS]], UTC) on",
         [](Options& o, const std::string& v) { o.since = v; }},
        {"--serial", "N", "with --records: only the logger with serial number N",
         [](Options& o, const std::string& v) { o.serial = v; }},
        {"--format", "FORMAT", "with --records: table, csv or json",
         [](Options& o, const std::string& v) { o.format = v; }},
        {"--limit", "N", "with --records: at most the N newest rows",
         [](Options& o, const std::string& v) { o.limit = v; }},
        {"--utc", nullptr, "with --records: times in UTC instead of local time",
         [](Options& o, const std::string&) { o.utc = true; }},
        {"--report", nullptr, "write the batch report of the programming record as a PDF",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kReport; }},
        {"--until", "DATE", "with --report: up to DATE (a day: to its end)",
         [](Options& o, const std::string& v) { o.until = v; }},
        {"--output", "FILE", "with --report: the PDF file to write",
         [](Options& o, const std::string& v) { o.output = v; }},
        {"--devices", nullptr, "list the loggers' USB HID nodes and whether they can be opened",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kDevices; }},
        {"--edit-profile", "NAME",
         "edit the profile NAME of config.xml (with the options below), then end",
         [](Options& o, const std::string& v) {
             o.command = OptionsCommand::kEditProfile;
             o.edit_profile = v;
         }},
        {"--list-keys", nullptr,
         "print the keys --set takes, each with the values it offers (tab-separated)",
         [](Options& o, const std::string&) { o.command = OptionsCommand::kListKeys; }},
        {"--copy-to", "NEW", "with --edit-profile: edit a copy named NEW",
         [](Options& o, const std::string& v) { o.copy_to = v; }},
        {"--rename", "NEW", "with --edit-profile: rename the profile to NEW",
         [](Options& o, const std::string& v) { o.rename_to = v; }},
        {"--delete", nullptr, "with --edit-profile: delete the profile",
         [](Options& o, const std::string&) { o.delete_profile = true; }},
        {"--set", "KEY=VALUE", "with --edit-profile: set KEY (see the manual page) to VALUE",
         [](Options& o, const std::string& v) { o.sets.push_back(v); }},
        {"--set-password-file", "FILE",
         "with --edit-profile: set the logger password to the first line of FILE",
         [](Options& o, const std::string& v) { o.set_password_file = v; }},
    };
    return kRows;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
    bool yes = false;
    bool no = false;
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
            error = "unknown option '" + std::string(argv[i]) + "' (see --help)";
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
        yes |= arg == "--yes";
        no |= arg == "--no";
        row->apply(options, value);
    }
    if (yes && no) {
        error = "--yes and --no exclude each other";
        return false;
    }
    bool records = options.command == OptionsCommand::kRecords;
    bool report = options.command == OptionsCommand::kReport;
    if (!records && (options.serial || !options.format.empty() || options.limit || options.utc)) {
        error = "--serial, --format, --limit and --utc go with --records";
        return false;
    }
    if (!records && !report && options.since) {
        error = "--since goes with --records or --report";
        return false;
    }
    if (!report && (options.until || options.output)) {
        error = "--until and --output go with --report";
        return false;
    }
    if (report && !options.output) {
        error = "--report needs --output FILE.pdf";
        return false;
    }
    if (!options.format.empty() && options.format != "table" && options.format != "csv" &&
        options.format != "json") {
        error = "--format takes table, csv or json, not '" + options.format + "'";
        return false;
    }
    bool edit = options.command == OptionsCommand::kEditProfile;
    bool changes = options.copy_to || options.rename_to || options.delete_profile ||
                   !options.sets.empty() || options.set_password_file;
    if (!edit && changes) {
        error =
            "--copy-to, --rename, --delete, --set and --set-password-file go with "
            "--edit-profile";
        return false;
    }
    if ((options.copy_to ? 1 : 0) + (options.rename_to ? 1 : 0) + (options.delete_profile ? 1 : 0) >
        1) {
        error = "--copy-to, --rename and --delete exclude each other";
        return false;
    }
    if (options.delete_profile && (!options.sets.empty() || options.set_password_file)) {
        error = "--delete takes no --set or --set-password-file";
        return false;
    }
    if (options.json && !options.once) {
        error = "--json goes with --once";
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
}

}  // namespace morvane
