#include "commands/further/parameter_record.h"

#include <bit>

namespace morvane {

namespace {

constexpr std::array<uint8_t, ParameterRecord::kFieldCount> kFieldSizes = {4, 4, 4, 4, 4, 2,
                                                                           4, 1, 1, 2, 4, 2};

bool IsSingleKnownBit(uint32_t bit) {
    return std::has_single_bit(bit) && (bit & ParameterRecord::kKnownFields) != 0;
}

int BitIndex(uint32_t bit) {
    return std::countr_zero(bit);
}

uint32_t ReadField(ByteReader& in, size_t size) {
    switch (size) {
        case 1:
            return in.U8();
        case 2:
            return in.U16();
        default:
            return in.U32();
    }
}

void WriteField(ByteWriter& out, size_t size, uint32_t value) {
    switch (size) {
        case 1:
            out.U8(static_cast<uint8_t>(value));
            break;
        case 2:
            out.U16(static_cast<uint16_t>(value));
            break;
        default:
            out.U32(value);
            break;
    }
}

}  // namespace

size_t ParameterRecord::FieldSize(uint32_t bit) {
    return IsSingleKnownBit(bit) ? kFieldSizes[BitIndex(bit)] : 0;
}

std::optional<size_t> ParameterRecord::FieldsSize(uint32_t mask) {
    if ((mask & ~kKnownFields) != 0) {
        return std::nullopt;
    }
    size_t total = 0;
    for (int i = 0; i < kFieldCount; ++i) {
        if (mask & (1u << i)) {
            total += kFieldSizes[i];
        }
    }
    return total;
}

ResultCode ParameterRecord::Parse(ByteReader& in, ParameterRecord& record) {
    uint8_t declared = in.U8();
    uint32_t mask = in.U32();
    if (!in.Ok()) {
        return kErrWrongAnswerLength;
    }
    std::optional<size_t> size = FieldsSize(mask);
    if (!size) {
        return kErrUnknownField;
    }
    if (*size != declared) {
        return kErrFieldCountMismatch;
    }
    if (in.Remaining() < *size) {
        return kErrBadAnswerLength;
    }
    ParameterRecord parsed;
    parsed.mask = mask;
    for (int i = 0; i < kFieldCount; ++i) {
        if (mask & (1u << i)) {
            parsed.fields[i] = ReadField(in, kFieldSizes[i]);
        }
    }
    record = parsed;
    return kOk;
}

ResultCode ParameterRecord::PackSingle(ByteWriter& out) const {
    if (!IsSingleKnownBit(mask)) {
        return kErrUnknownField;
    }
    if (mask & kReadOnlyFields) {
        return kErrFieldNotWritable;
    }
    size_t size = FieldSize(mask);
    out.U8(static_cast<uint8_t>(size)).U32(mask);
    WriteField(out, size, fields[BitIndex(mask)]);
    return kOk;
}

void ParameterRecord::Set(uint32_t bit, uint32_t value) {
    if (IsSingleKnownBit(bit)) {
        mask |= bit;
        fields[BitIndex(bit)] = value;
    }
}

uint32_t ParameterRecord::Get(uint32_t bit) const {
    return IsSingleKnownBit(bit) ? fields[BitIndex(bit)] : 0;
}

}  // namespace morvane
