// Writes the example resource files of the examples/ working folder: language
// packages, layouts and the companion files of the report bundle. All content
// is synthetic, made for trying the program with simulated loggers.
//
//   make_example_files FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "logger_files/folder_files.h"
#include "logger_files/language_package.h"
#include "logger_files/layout_file.h"

namespace morvane {
namespace {

std::vector<uint8_t> Text(const std::string& text) {
    return {text.begin(), text.end()};
}

// A made-up text table: numbered report texts, one per line.
std::vector<uint8_t> PackageBody(const std::vector<std::string>& texts) {
    std::string body = "MORVANE EXAMPLE TEXTS\n";
    for (size_t i = 0; i < texts.size(); ++i) {
        body += std::to_string(i + 1) + "=" + texts[i] + "\n";
    }
    return Text(body);
}

// Made-up font data: a label and a byte pattern of the given length.
std::vector<uint8_t> FontBody(const std::string& label, size_t length) {
    std::vector<uint8_t> bytes = Text("MORVANE EXAMPLE " + label + "\n");
    for (size_t i = 0; i < length; ++i) {
        bytes.push_back(static_cast<uint8_t>((i * 7 + 3) & 0xFF));
    }
    return bytes;
}

struct ExampleFile {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<ExampleFile> ExampleFiles() {
    const std::vector<std::string> english = {"Report",  "Serial number", "Start", "Stop",
                                              "Minimum", "Maximum",       "Alarm"};
    const std::vector<std::string> german = {"Bericht", "Seriennummer", "Start", "Stopp",
                                             "Minimum", "Maximum",      "Alarm"};
    const std::vector<std::string> chinese = {"[zh] Report", "[zh] Serial number", "[zh] Start",
                                              "[zh] Stop",   "[zh] Minimum",       "[zh] Maximum",
                                              "[zh] Alarm"};

    std::vector<ExampleFile> files;
    // Packages of the oldest format (100): no font flag.
    files.push_back(
        {"English.lng", BuildLanguagePackage({100, 2, 9, {0, 0}, {}, PackageBody(english)})});
    files.push_back(
        {"German.lng", BuildLanguagePackage({100, 3, 7, {0, 0}, {}, PackageBody(german)})});
    // Format 101: English without fonts, Chinese with its two font files.
    files.push_back(
        {"English_101.lng", BuildLanguagePackage({101, 1, 9, {0, 0}, 0, PackageBody(english)})});
    files.push_back(
        {"Chinese_101.lng", BuildLanguagePackage({101, 1, 4, {0, 0}, 1, PackageBody(chinese)})});
    files.push_back({"Chinese_101.fnt", FontBody("FONT", 512)});
    files.push_back({"Chinese_101.crt", FontBody("FONT TABLE", 256)});

    // The standard layout (format 100, no name) and a named one (format 101).
    files.push_back({"Standard.lyt", BuildLayoutFile({100, 0, "",
                                                      Text("MORVANE EXAMPLE LAYOUT\n"
                                                           "page=A4\ncolumns=2\n")})});
    files.push_back(
        {"ColdChain_101.lyt", BuildLayoutFile({101, 0, "Cold chain",
                                               Text("MORVANE EXAMPLE LAYOUT\n"
                                                    "page=A4\ncolumns=1\nchart=large\n")})});

    // The report bundle's companion files.
    files.push_back({"Autorun.inf", Text("[autorun]\r\nlabel=Morvane example logger\r\n")});
    files.push_back({"Settings.ini", Text("; Example settings for the logger's report delivery\r\n"
                                          "[Report]\r\nOpenAfterCreate=1\r\n")});
    files.push_back({"SendPDF.exe",
                     Text("MORVANE EXAMPLE PLACEHOLDER\r\n"
                          "Not a program: stands in for the report sender a logger carries.\r\n")});
    return files;
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    int failures = 0;
    for (const auto& file : morvane::ExampleFiles()) {
        std::string path = morvane::JoinFolderPath(argv[1], file.name);
        if (!morvane::WriteWholeFile(path, file.bytes)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
