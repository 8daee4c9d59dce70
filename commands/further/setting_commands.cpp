// Device list, counters, service time, descriptor and owner records, hardware
// revision, the parameter record.
#include "base/protocol_constants.h"
#include "commands/further/further_commands.h"

namespace morvane {

// Answer @0 u16 count n, @2 n x 9-byte device address; length 9n + 2.
ResultCode CFurtherCommands::GetDeviceList(std::vector<DeviceRecord>& list) {
    return patterns_.Get(cmd::kListDevices, {}, AnswerLength::AtLeast(2, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             uint16_t n = in.U16();
                             if (in.Remaining() != kAddressSize * n) {
                                 return kErrBadAnswerLength;
                             }
                             for (uint16_t i = 0; i < n; ++i) {
                                 DeviceRecord record;
                                 TakeInto(in, record.address);
                                 list.push_back(record);
                             }
                             return kOk;
                         });
}

ResultCode CFurtherCommands::GetCounter(uint32_t& value) {
    return patterns_.Get(cmd::kGetCounter, {}, AnswerLength::AtLeast(4), [&](ByteReader& in) {
        value = in.U32();
        return kOk;
    });
}

ResultCode CFurtherCommands::SetCounter(uint32_t value) {
    return patterns_.Set(cmd::kSetCounter, ByteWriter().U32(value));
}

ResultCode CFurtherCommands::GetServiceTime(UnixTime& time) {
    return patterns_.Get(cmd::kGetServiceTime, {}, AnswerLength::AtLeast(4), [&](ByteReader& in) {
        time = in.I32();
        return kOk;
    });
}

ResultCode CFurtherCommands::SetServiceTime(UnixTime time) {
    return patterns_.Set(cmd::kSetServiceTime, ByteWriter().I32(time));
}

ResultCode CFurtherCommands::SetDeviceWord(uint16_t word) {
    return patterns_.Set(cmd::kSetDeviceWord, ByteWriter().U16(word));
}

// Answer @0 82-byte head whose byte 81 is the length n of the part that
// follows, @82 n bytes; the length must be 82 + n.
ResultCode CFurtherCommands::GetDescriptor(DescriptorRecord& record) {
    return patterns_.Get(cmd::kGetDescriptor, {},
                         AnswerLength::AtLeast(DescriptorRecord::kHeadSize, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             DescriptorRecord got;
                             TakeInto(in, got.head);
                             size_t n = got.head[DescriptorRecord::kTailLengthOffset];
                             if (in.Remaining() != n) {
                                 return kErrBadAnswerLength;
                             }
                             got.tail = TakeRest(in);
                             record = std::move(got);
                             return kOk;
                         });
}

// The head with byte 81 set to the length of the part that follows, then that part.
ResultCode CFurtherCommands::SetDescriptor(const DescriptorRecord& record) {
    ByteWriter payload;
    payload.Bytes(record.head.data(), DescriptorRecord::kTailLengthOffset);
    payload.U8(static_cast<uint8_t>(record.tail.size())).Bytes(record.tail);
    return patterns_.Set(cmd::kSetDescriptor, payload);
}

// @0 3 bytes, @3 length n, @4 n bytes of text, then length m and m bytes;
// an answer must be exactly that long.
ResultCode CFurtherCommands::GetOwnerTexts(OwnerTexts& texts) {
    return patterns_.Get(cmd::kGetOwnerTexts, {}, AnswerLength::AtLeast(5, kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             OwnerTexts got;
                             TakeInto(in, got.head);
                             uint8_t n = in.U8();
                             std::vector<uint8_t> first = TakeBytes(in, n);
                             uint8_t m = in.U8();
                             std::vector<uint8_t> second = TakeBytes(in, m);
                             if (!in.Ok() || in.Remaining() != 0) {
                                 return kErrBadAnswerLength;
                             }
                             got.first.assign(first.begin(), first.end());
                             got.second.assign(second.begin(), second.end());
                             texts = std::move(got);
                             return kOk;
                         });
}

ResultCode CFurtherCommands::SetOwnerTexts(const OwnerTexts& texts) {
    ByteWriter payload;
    payload.Bytes(texts.head.data(), texts.head.size());
    payload.U8(static_cast<uint8_t>(texts.first.size()));
    payload.Bytes(texts.first.data(), texts.first.size());
    payload.U8(static_cast<uint8_t>(texts.second.size()));
    payload.Bytes(texts.second.data(), texts.second.size());
    return patterns_.Set(cmd::kSetOwnerTexts, payload);
}

ResultCode CFurtherCommands::GetHardwareRevision(std::array<uint8_t, 3>& revision) {
    return patterns_.Get(cmd::kGetHardwareRevision, {},
                         AnswerLength::Exact(revision.size(), kErrBadAnswerLength),
                         [&](ByteReader& in) {
                             TakeInto(in, revision);
                             return kOk;
                         });
}

ResultCode CFurtherCommands::GetParameters(uint8_t set, ParameterRecord& record) {
    return patterns_.Get(cmd::kGetParameters, ByteWriter().U8(set),
                         AnswerLength::AtLeast(5, kErrWrongAnswerLength),
                         [&](ByteReader& in) { return ParameterRecord::Parse(in, record); });
}

ResultCode CFurtherCommands::SetParameter(const ParameterRecord* record,
                                          std::optional<uint8_t> extra) {
    if (record == nullptr) {
        return kErrMissingParameter;
    }
    ByteWriter payload;
    ResultCode rc = record->PackSingle(payload);
    if (rc != kOk) {
        return rc;
    }
    if (extra) {
        payload.U8(*extra);
    }
    return patterns_.Set(cmd::kSetParameter, payload);
}

}  // namespace morvane
