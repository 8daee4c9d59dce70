/*
 * Walks a HID report descriptor item by item and adds up the bits of each report to find the
 * longest input and output report. Global items change a running state, and every Input or Output
 * item adds size times count of that state to the report ID in force. The byte lengths are worked
 * out only after the walk, since fields of one report may be scattered among those of others.
 */
#include "link/report_descriptor.h"

#include <algorithm>
#include <map>
#include <vector>

namespace morvane {
namespace {

// Item prefix: bits 1-0 size code (0, 1, 2, 4 bytes), bits 3-2 type, bits 7-4 tag.
constexpr uint8_t kTypeMain = 0;
constexpr uint8_t kTypeGlobal = 1;
constexpr uint8_t kMainInput = 0x8;
constexpr uint8_t kMainOutput = 0x9;
constexpr uint8_t kGlobalReportSize = 0x7;
constexpr uint8_t kGlobalReportId = 0x8;
constexpr uint8_t kGlobalReportCount = 0x9;
constexpr uint8_t kGlobalPush = 0xA;
constexpr uint8_t kGlobalPop = 0xB;
constexpr uint8_t kLongItem = 0xFE;
constexpr uint64_t kMaxReportBits = 64u * 1024 * 8;

// The state that Push saves and Pop restores; it stays in force for later main items until
// changed.
struct Globals {
    uint32_t report_size = 0;
    uint32_t report_count = 0;
    uint32_t report_id = 0;
};

struct Bits {
    uint64_t input = 0;
    uint64_t output = 0;
};

// Rounds up to whole bytes and adds the ID byte: 504 bits give 64, 9 bits give 3. Zero stays 0,
// which means no such report.
uint32_t BytesWithId(uint64_t bits) {
    return bits == 0 ? 0 : static_cast<uint32_t>((bits + 7) / 8 + 1);
}

}  // namespace

bool ParseReportDescriptor(const uint8_t* d, size_t size, ReportLengths& lengths) {
    lengths = ReportLengths{};
    Globals g;
    std::vector<Globals> stack;
    std::map<uint32_t, Bits> reports;
    size_t i = 0;
    while (i < size) {
        uint8_t prefix = d[i];
        if (prefix == kLongItem) {
            // A long item has three leading bytes, the second being its data length. The first
            // test must come first: it covers the read of d[i + 1] and keeps the subtraction from
            // wrapping.
            if (size - i < 3 || size - i - 3 < d[i + 1]) {
                return false;
            }
            i += 3 + d[i + 1];
            continue;
        }
        static constexpr size_t kSizes[] = {0, 1, 2, 4};
        size_t n = kSizes[prefix & 3];
        if (size - i - 1 < n) {
            return false;
        }
        uint32_t value = 0;
        for (size_t k = 0; k < n; ++k) {
            // Least significant byte first: 0x00 0x02 gives 512.
            value |= static_cast<uint32_t>(d[i + 1 + k]) << (8 * k);
        }
        uint8_t type = (prefix >> 2) & 3;
        uint8_t tag = prefix >> 4;
        i += 1 + n;
        if (type == kTypeGlobal) {
            switch (tag) {
                case kGlobalReportSize:
                    g.report_size = value;
                    break;
                case kGlobalReportCount:
                    g.report_count = value;
                    break;
                case kGlobalReportId:
                    g.report_id = value;
                    lengths.numbered = true;
                    break;
                case kGlobalPush:
                    stack.push_back(g);
                    break;
                case kGlobalPop:
                    if (stack.empty()) {
                        return false;
                    }
                    // The report ID goes back too, so later fields count towards the earlier
                    // report.
                    g = stack.back();
                    stack.pop_back();
                    break;
                default:
                    break;
            }
        } else if (type == kTypeMain && (tag == kMainInput || tag == kMainOutput)) {
            // Without report IDs everything gathers under key 0.
            Bits& r = reports[g.report_id];
            uint64_t& bits = tag == kMainInput ? r.input : r.output;
            // The 64-bit product cannot wrap, and the sum so far is at most kMaxReportBits, so the
            // addition cannot either.
            bits += static_cast<uint64_t>(g.report_size) * g.report_count;
            if (bits > kMaxReportBits) {
                return false;
            }
        }
    }
    for (const auto& [id, bits] : reports) {
        lengths.input = std::max(lengths.input, BytesWithId(bits.input));
        lengths.output = std::max(lengths.output, BytesWithId(bits.output));
    }
    return true;
}

}  // namespace morvane
