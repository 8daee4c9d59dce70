/*
 * Answers host commands from a device type, a serial and one stored byte body. OnData replaces
 * that body and OnCommand reads it back. Both take the same mutex as the two getters, which return
 * copies, so another thread can look while the link runs.
 */
#include "sim/basic_handler.h"

#include "base/byte_io.h"

namespace morvane {

SimAnswer BasicLoggerHandler::OnCommand(uint16_t code, const std::vector<uint8_t>& payload) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept before the switch, so LastPayload also shows the payload of a refused command.
    last_payload_ = payload;
    switch (code) {
        case cmd::kGetDeviceType:
            return SimAnswer::WithData(ByteWriter().U16(type_).Take());
        case cmd::kGetDeviceInfo:
            // @0 serial (4), the rest zero: 30 bytes.
            return SimAnswer::WithData(ByteWriter().U32(serial_).Zeros(26).Take());
        case kSimEchoCommand:
            return SimAnswer::WithData(payload);
        case kSimReadStoreCommand:
            return SimAnswer::WithData(store_);
        case kSimReadSizedCommand: {
            ByteReader r(payload);
            uint32_t n = r.U32();
            // Tested before the body is allocated: n = 16777216 is still served, one more is
            // refused.
            if (!r.Ok() || n > 16u * 1024 * 1024) {
                return SimAnswer::Status(0x81);  // a bad parameter
            }
            std::vector<uint8_t> body(n);
            for (uint32_t i = 0; i < n; ++i) {
                body[i] = static_cast<uint8_t>(i);
            }
            return SimAnswer::WithData(std::move(body));
        }
        default:
            return SimAnswer::Done();
    }
}

void BasicLoggerHandler::OnData(const std::vector<uint8_t>& body) {
    std::lock_guard<std::mutex> lock(mutex_);
    store_ = body;
}

std::vector<uint8_t> BasicLoggerHandler::Store() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return store_;
}

std::vector<uint8_t> BasicLoggerHandler::LastPayload() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_payload_;
}

}  // namespace morvane
