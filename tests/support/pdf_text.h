#pragma once
// A PDF's text as poppler's pdftotext reads it back, in reading order.
#include <cstdio>
#include <string>

namespace morvane::testing {

inline std::string PdfText(const std::string& path) {
    std::string command = "pdftotext -layout '" + path + "' - 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got = 0;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            text.append(buffer, got);
        }
        pclose(pipe);
    }
    return text;
}

}  // namespace morvane::testing
