#pragma once
// Result codes (family 0x8005xxxx) for profiles whose data does not fit what the logger stores,
// and for resource files that fail while being read. The programming sequence
// ends with one of these codes; they are checked before anything is written,
// so a logger never gets a block cut short.
#include <cstdint>
#include <string_view>

namespace morvane {

// The simulation block has 16 or more entries: more than the 253 bytes that
// one extended write carries.
inline constexpr uint32_t kErrSimulationBlockTooLarge = 0x80050001;
// SimulationEntries states more entries than the profile lists.
inline constexpr uint32_t kErrSimulationEntriesMissing = 0x80050002;
// The profile ID is longer than the 4 bytes of its field.
inline constexpr uint32_t kErrProfileIdTooLong = 0x80050003;
// The logger form of FileNameTemplate is longer than its 255-byte field.
inline constexpr uint32_t kErrReportFileNameTooLong = 0x80050004;
// A resource or companion file failed while being read.
inline constexpr uint32_t kErrFileReadFailed = 0x80050005;
// A resource or companion file is too large for a 32-bit length.
inline constexpr uint32_t kErrFileTooLarge = 0x80050006;

// The constant's name for a code above, or an empty view for any other code.
std::string_view ProfileFaultName(uint32_t code);

}  // namespace morvane
