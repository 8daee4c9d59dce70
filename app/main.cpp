// Process entry: parses the command line and starts the chosen front end.
#include <cstring>
#include <iostream>
#include <string>

#include "app/cli_profiles.h"
#include "version.h"

namespace {

void PrintUsage(std::ostream& out) {
    out << "Usage: morvane [OPTION]...\n"
           "Programs plugged-in data loggers with a profile from config.xml in the\n"
           "current folder.\n\n"
           "  --list            print the profiles: name, model tag, remark\n"
           "  --summary NAME    print the summary (HTML) of the profile NAME\n"
           "  --help            show this help\n"
           "  --version         show the version\n";
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            PrintUsage(std::cout);
            return 0;
        }
        if (arg == "--version") {
            std::cout << "morvane " << MORVANE_VERSION_MAJOR << "." << MORVANE_VERSION_MINOR << "."
                      << MORVANE_VERSION_A << "\n";
            return 0;
        }
        if (arg == "--list") {
            return morvane::RunListProfiles(std::cout, std::cerr);
        }
        if (arg == "--summary") {
            if (i + 1 >= argc) {
                std::cerr << "morvane: --summary needs a profile name\n";
                return 2;
            }
            return morvane::RunProfileSummary(argv[i + 1], std::cout, std::cerr);
        }
        std::cerr << "morvane: unknown option '" << arg << "' (see --help)\n";
        return 2;
    }
    PrintUsage(std::cerr);
    return 2;
}
