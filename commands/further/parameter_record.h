#pragma once
// The parameter record read with 0C90 and written one field at a time with 0C91:
//   @0 length 1  size of the fields that follow, in bytes
//   @1 length 4  field mask
//   @5           the fields present, lowest mask bit first
// Field sizes by mask bit: 0x001-0x010 4 bytes each, 0x020 2, 0x040 4,
// 0x080 1, 0x100 1, 0x200 2 (these three read-only), 0x400 4, 0x800 2.
#include <array>
#include <cstdint>
#include <optional>

#include "base/byte_io.h"
#include "link/result_codes.h"

namespace morvane {

struct ParameterRecord {
    static constexpr int kFieldCount = 12;
    static constexpr uint32_t kKnownFields = 0xFFF;
    static constexpr uint32_t kReadOnlyFields = 0x080 | 0x100 | 0x200;

    uint32_t mask = 0;
    // Field values by bit index (field 0x001 is fields[0], 0x800 is fields[11]);
    // only those in the mask are meaningful.
    std::array<uint32_t, kFieldCount> fields{};

    // Size in bytes of the field with this single mask bit; 0 for any other mask.
    static size_t FieldSize(uint32_t bit);
    // Sum of the sizes of the fields in the mask; nullopt when it holds an
    // unknown bit.
    static std::optional<size_t> FieldsSize(uint32_t mask);

    // Reads a whole record. 0x80030002 for a mask with an unknown bit,
    // 0x80030004 when the size byte differs from the fields of the mask,
    // 0x80080002 when the fields are not all there.
    static ResultCode Parse(ByteReader& in, ParameterRecord& record);
    // Writes a record of exactly one writable field: 0x80030002 when the mask
    // is not one of the twelve field bits, 0x80030003 for a read-only field.
    ResultCode PackSingle(ByteWriter& out) const;

    void Set(uint32_t bit, uint32_t value);
    uint32_t Get(uint32_t bit) const;
};

}  // namespace morvane
