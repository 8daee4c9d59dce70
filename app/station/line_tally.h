#pragma once
// The count over the status lines ("6 of 8 programmed · 1 failed · 1 other
// model"): one rule for the window and the terminal. It reads nothing but
// the state last shown on each line.
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

struct LineTally {
    int loggers = 0;      // lines that hold a logger (every state but searching)
    int programmed = 0;   // state 2
    int failed = 0;       // state 1
    int other_model = 0;  // state 3
    int programming = 0;  // state 4, being programmed now
};

// Counts the states of the lines shown so far, one entry per line; a line
// not shown yet is -1 and counts as no logger, like a searching line.
LineTally TallyLines(const std::vector<int32_t>& states);

// The count as one line of Windows-1252 text, like every text the page is
// given: "6 of 8 programmed · 2 being programmed · 1 failed · 1 other model";
// parts that are 0 are left out; no logger gives "No logger connected".
std::string TallyText(const LineTally& tally);

}  // namespace morvane
