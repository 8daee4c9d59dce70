#pragma once
// The seal of a record row: a hash chain per station and table (attempts,
// profile changes, events each have their own, each with its own seq) and the
// station's signature. Every row kind is turned into one canonical form, the same bytes whichever
// store it was read from:
//   "morvane row 1" 0x00, then for each field in the kind's fixed order
//   (the first is always "kind", so a row cannot be moved into the chain
//   of another table): the name's length as 2 bytes and the
//   value's as 4 bytes (big-endian), each followed by its bytes. Values are
//   UTF-8 text; numbers are decimal digits (a minus sign before a negative
//   one); times are milliseconds since 1970-01-01 UTC in decimal, or "?"
//   followed by the stored text when that is not a time. A field added to a
//   kind after its rows were first sealed comes after the others and is left
//   out while it is empty (as it is in every row written before it).
// A row's link is SHA-256 over its canonical form, the previous sealed row's
// link (32 bytes) and that row's signature (64 bytes); zeros before the
// station's first row. Its signature is Ed25519 over "morvane seal 1" 0x00
// followed by the link. Since each link covers the signature before it, a
// valid signature on one row vouches for every row of the chain before it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/profile_trail.h"
#include "records/programming_record.h"
#include "records/record_event.h"

namespace morvane {

using SealLink = std::array<uint8_t, 32>;
using SealSignature = std::array<uint8_t, 64>;

// A row's named fields in its kind's order, ready for the canonical form.
class CanonicalRow {
public:
    explicit CanonicalRow(std::string_view kind);
    void Text(std::string_view name, std::string_view value);
    void Number(std::string_view name, int64_t value);
    // A stored record time ("2026-12-15T11:40:20.123Z").
    void Time(std::string_view name, const std::string& utc_text);
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// The canonical form of an attempt row, seal fields aside.
std::string CanonicalAttempt(const ProgrammingRecord& row);
// Of a row of the trail of profile changes:
//   kind "profile change", station, seq, change_id, time, operator,
//   operator_login, profile, previous_name, action, keys (the JSON text
//   KeyChangesJson writes), reason, fingerprint_before, fingerprint_after,
//   element_after.
std::string CanonicalProfileChange(const ProfileChangeRow& row);
// Of an event:
//   kind "event", station, seq, event_id, time, event (the event's own kind),
//   login, full_name, then each of the event's fields in its order, named
//   "field:" and the field's name (no fixed name has a colon, so none can be
//   taken by a field).
std::string CanonicalEvent(const RecordEvent& event);

// The link of a row from its canonical form and the seal before it.
SealLink ChainLink(std::string_view canonical, const SealLink& previous_link,
                   const SealSignature& previous_signature);

// What the station signs for a link.
std::string SignedMessage(const SealLink& link);

std::string HexOf(const uint8_t* bytes, size_t count);
template <size_t N>
std::string HexOf(const std::array<uint8_t, N>& bytes) {
    return HexOf(bytes.data(), N);
}
// Exactly 2 * N hexadecimal digits; false for anything else.
template <size_t N>
bool FromHex(std::string_view hex, std::array<uint8_t, N>& bytes);

extern template bool FromHex<32>(std::string_view, std::array<uint8_t, 32>&);
extern template bool FromHex<64>(std::string_view, std::array<uint8_t, 64>&);

}  // namespace morvane
