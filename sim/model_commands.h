#pragma once
// Which commands each logger model has. Most of the command set is common to
// the KLV20 (type 10), KLV21 (11) and KLV23 (12, also 268); a few commands
// belong to one model's features:
//   KLV21 only   0149/0150 alarm zones; 12C0 sub-id 35, the core-temperature
//                simulation block
//   KLV23 only   12C0 sub-ids 5 and 8, the single-use and expiry marks
//   not KLV23    1057/1058 the key-action table (a KLV23 has no key actions)
// A logger answers a command its model does not have as it answers one it
// does not know at all: with an error status, keeping nothing of it.
#include <cstdint>
#include <optional>

namespace morvane {

// `sub_id`: for the extended command (12C0), the sub-id of its payload; none
// when the payload is too short to hold one.
bool ModelHasCommand(uint16_t model, uint16_t code, std::optional<uint16_t> sub_id);

}  // namespace morvane
