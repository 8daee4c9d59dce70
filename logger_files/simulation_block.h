#pragma once
// The core-temperature simulation block that a KLV21 logger gets with one
// extended write (sub-id 35), built from a profile's Cts record.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "profiles/profile.h"

namespace morvane {

// Block layout (little-endian):
//   @0  len 3   "SIM", one byte per letter
//   @3  len 1   Version
//   @4  len 1   ProductId
//   @5  len 1   0 (no key in config.xml)
//   @6  len 1   n = SimulationEntries
//   @7  len 1   ChannelCount
//   @8  len 32  ProductString, cut to 32 bytes, zero-filled when shorter
//   @40 len 2   Interval
//   @42 len 14n entries in list order, each:
//               @0 f32 SimulationCoeffient, @4 i16 SimulationOffset,
//               @6 4 bytes Display, @10 i16 MinTemp, @12 i16 MaxTemp
inline constexpr size_t kSimulationBlockHeaderSize = 42;
inline constexpr size_t kSimulationEntrySize = 14;
inline constexpr size_t kSimulationProductNameSize = 32;
// One extended write carries at most 253 bytes after its sub-id, so a block
// holds at most 15 entries.
inline constexpr size_t kMaxSimulationBlockSize = 253;

// 42 + 14 x SimulationEntries.
size_t SimulationBlockSize(const Cts& cts);

// 0 when the block of `cts` can be built and sent whole; otherwise the
// profile fault kCodeSimulationEntriesMissing (SimulationEntries is more than
// the entries listed) or kCodeSimulationBlockTooLarge (16 or more entries).
int32_t CheckSimulationBlock(const Cts& cts);

// The block, exactly SimulationBlockSize bytes. Never reads an entry beyond
// the list: when SimulationEntries is more than the entries listed the result
// is empty. A block too large to send is still built; CheckSimulationBlock
// says so before it is sent.
std::vector<uint8_t> BuildSimulationBlock(const Cts& cts);

}  // namespace morvane
