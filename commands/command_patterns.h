#pragma once
// The four shapes every logger command takes over the packet layer:
//   Set           command with payload, acknowledge only
//   Get           command, acknowledge, then one data packet that is checked
//                 against a length rule and unpacked
//   Put           command with a short header, acknowledge, then the data in
//                 one data packet from the host
//   Variable get  like Get, the body handed to the caller as it came
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/byte_io.h"
#include "link/result_codes.h"

namespace morvane {

class CGimp;

// How a Get answer's length is checked before anything is unpacked.
struct AnswerLength {
    enum class Kind : uint8_t { kAny, kExact, kAtLeast };
    Kind kind = Kind::kAny;
    size_t length = 0;
    ResultCode error = kOk;

    // Any length, also none.
    static constexpr AnswerLength Any() { return {}; }
    // Exactly n bytes; any other length gives `error`.
    static constexpr AnswerLength Exact(size_t n, ResultCode error = kErrWrongAnswerLength) {
        return {Kind::kExact, n, error};
    }
    // At least n bytes; the first n are taken, a shorter body gives 0x8008000D.
    static constexpr AnswerLength AtLeast(size_t n, ResultCode error = kErrAnswerTooShort) {
        return {Kind::kAtLeast, n, error};
    }

    ResultCode Check(size_t size) const;
};

// n raw bytes from the answer (fewer when it ends first; in.ok() then turns false).
std::vector<uint8_t> TakeBytes(ByteReader& in, size_t n);
template <size_t N>
void TakeInto(ByteReader& in, std::array<uint8_t, N>& out) {
    for (uint8_t& b : out) {
        b = in.U8();
    }
}
// The rest of the answer.
inline std::vector<uint8_t> TakeRest(ByteReader& in) {
    return TakeBytes(in, in.Remaining());
}

// Unpacks a checked answer; returns kOk or the command's own answer code.
using AnswerUnpacker = std::function<ResultCode(ByteReader& answer)>;

class CommandPatterns {
public:
    explicit CommandPatterns(CGimp& gimp) : gimp_(gimp) {}

    // Set: the payload (at most 255 bytes), acknowledge only.
    ResultCode Set(uint16_t code, const ByteWriter& payload = {}) const;

    // Get: the acknowledged command, then one data packet whose body must
    // pass `rule`; then `unpack` reads it. A packet of another kind gives
    // 0x80010004. Nothing reaches the caller's variables on a failed check.
    ResultCode Get(uint16_t code, const ByteWriter& payload, AnswerLength rule,
                   const AnswerUnpacker& unpack) const;

    // Variable get: the acknowledged command, then one data packet whose
    // body (of any length) is handed over in `body`.
    ResultCode VariableGet(uint16_t code, const ByteWriter& payload,
                           std::vector<uint8_t>& body) const;

    // Put: the acknowledged command with `header`, then `data` in one data
    // packet. The logger's answer to the data is not waited for.
    ResultCode Put(uint16_t code, const ByteWriter& header, const uint8_t* data,
                   size_t length) const;
    // The same, taking `data` over: a large body is sent without a copy.
    ResultCode Put(uint16_t code, const ByteWriter& header, std::vector<uint8_t>&& data) const;

private:
    ResultCode SendChecked(uint16_t code, const ByteWriter& payload) const;
    ResultCode ReceiveBody(std::vector<uint8_t>& body) const;

    CGimp& gimp_;
};

}  // namespace morvane
