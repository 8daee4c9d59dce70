#pragma once
// Result codes (family 0x8005xxxx) for profiles whose data does not fit what the logger stores,
// and for resource files that fail while being read. The programming sequence
// ends with one of these codes; they are checked before anything is written,
// so a logger never gets a block cut short.
#include <cstdint>
#include <string_view>

namespace morvane {

// (0x80050001 to 0x80050004 were the simulation block's and the report
// settings' faults; those are the profile faults kCodeSimulationBlockTooLarge,
// kCodeSimulationEntriesMissing, kCodeProfileIdTooLong and
// kCodeReportFileNameTooLong now, one code for each fault.)
// A resource or companion file failed while being read.
inline constexpr uint32_t kErrFileReadFailed = 0x80050005;
// A resource or companion file is too large for a 32-bit length.
inline constexpr uint32_t kErrFileTooLarge = 0x80050006;

// The constant's name for a code above, or an empty view for any other code.
std::string_view ProfileFaultName(uint32_t code);

}  // namespace morvane
