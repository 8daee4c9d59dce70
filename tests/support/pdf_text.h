#pragma once
// A PDF's text as poppler's pdftotext reads it back, in reading order.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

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

// The batch report's table rows in `text` (PdfText's): each row's serial and
// the first word of its profile ("4001 Fridge"), in the report's order. A
// row is a line that starts with a serial number and the model `model`.
inline std::vector<std::string> ReportTableRows(const std::string& text,
                                                const std::string& model = "KLV20") {
    std::vector<std::string> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string serial, row_model, firmware, profile;
        if (words >> serial >> row_model >> firmware >> profile && row_model == model &&
            serial.find_first_not_of("0123456789") == std::string::npos) {
            rows.push_back(serial + " " + profile);
        }
    }
    return rows;
}

}  // namespace morvane::testing
