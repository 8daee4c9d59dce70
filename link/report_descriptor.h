#pragma once
// Report lengths from a HID report descriptor: the longest input and output
// report, each counting the one-byte report ID (also for devices without
// numbered reports, where the link adds a 0 byte).
#include <cstddef>
#include <cstdint>

namespace morvane {

struct ReportLengths {
    uint32_t input = 0;     // 0: no input report
    uint32_t output = 0;    // 0: no output report
    bool numbered = false;  // the descriptor uses report IDs
};

// Parses short and long items; global state follows Push/Pop. Returns false
// for a descriptor that ends inside an item, pops an empty stack or declares
// a report over 64 KiB.
bool ParseReportDescriptor(const uint8_t* descriptor, size_t size, ReportLengths& lengths);

}  // namespace morvane
