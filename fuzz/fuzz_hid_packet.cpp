// Packet assembly from whatever input reports a device sends. A device of
// this target delivers the fuzzer's bytes as its input reports:
//   @0 len 1  input report length, 2 + (byte % 130)
//   @1 len 1  most reports per read, 1 + (byte % 16)
//   @2 ...    the input reports back to back; a partial last report is
//             completed with zeros, as the driver always hands whole reports
// The link reads packets until the device has nothing more to say, and every
// packet goes through the wire trace.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/hid_layer.h"
#include "link/wire_trace.h"
#include "sim/virtual_clock.h"

namespace {

using namespace morvane;

class InputOnlyDevice final : public IHidDevice {
public:
    InputOnlyDevice(const uint8_t* data, size_t size, uint32_t report_length, size_t per_read)
        : data_(data), size_(size), report_length_(report_length), per_read_(per_read) {}

    ResultCode WriteReport(const uint8_t*, size_t length) override {
        return length == 0 ? EINVAL : kOk;
    }
    ResultCode ReadReports(uint8_t* buffer, size_t max_bytes, size_t report_length, uint32_t,
                           size_t& received) override {
        received = 0;
        if (report_length != report_length_ || max_bytes % report_length != 0) {
            std::abort();  // the link must ask for whole reports of the device's length
        }
        if (position_ >= size_) {
            return ETIMEDOUT;
        }
        size_t reports = std::min(max_bytes / report_length, per_read_);
        for (size_t i = 0; i < reports && position_ < size_; ++i) {
            size_t take = std::min(report_length, size_ - position_);
            std::memcpy(buffer + received, data_ + position_, take);
            std::memset(buffer + received + take, 0, report_length - take);
            position_ += take;
            received += report_length;
        }
        return kOk;
    }
    void FlushInput() override {}
    void SetInputBuffers(uint32_t) override {}

private:
    const uint8_t* data_;
    size_t size_;
    uint32_t report_length_;
    size_t per_read_;
    size_t position_ = 0;
};

class OneDevicePlatform final : public IHidPlatform {
public:
    OneDevicePlatform(const uint8_t* data, size_t size, uint32_t report_length, size_t per_read)
        : data_(data), size_(size), report_length_(report_length), per_read_(per_read) {}

    ResultCode ListDevices(std::vector<std::string>& paths) override {
        paths = {"fuzz:hidraw0"};
        return kOk;
    }
    ResultCode QueryDevice(const std::string&, HidDeviceCaps& caps) override {
        caps.vendor_id = kLoggerVendorId;
        caps.product_id = 1;
        caps.input_report_length = report_length_;
        caps.output_report_length = 65;
        return kOk;
    }
    ResultCode OpenDevice(const std::string&, uint16_t,
                          std::unique_ptr<IHidDevice>& device) override {
        device = std::make_unique<InputOnlyDevice>(data_, size_, report_length_, per_read_);
        return kOk;
    }

private:
    const uint8_t* data_;
    size_t size_;
    uint32_t report_length_;
    size_t per_read_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint32_t report_length = 2 + data[0] % 130;
    const size_t per_read = 1 + data[1] % 16;
    OneDevicePlatform platform(data + 2, size - 2, report_length, per_read);
    VirtualClock clock;
    CHidLayer link(platform, clock);
    // The trace owns its file: one for the whole process.
    static JsonLinesWireTrace trace(std::fopen("/dev/null", "w"));
    link.SetWireTrace(&trace);

    std::vector<DeviceRecord> records;
    if (link.EnumerateDevices(records) != kOk || records.size() != 1 ||
        link.Open(records[0]) != kOk) {
        std::abort();
    }
    // Every packet read moves on through the device's bytes, so this ends.
    for (;;) {
        Packet packet;
        ResultCode rc = link.ReadPacket(packet);
        if (rc == kErrReadFailed || rc == kErrBodyTooLong) {
            break;
        }
        if (rc == kOk && packet.kind == kAckPacket && !packet.body.empty()) {
            std::abort();  // an acknowledge carries no body
        }
        (void)WireTraceLine(0, 0, WireDirection::kLogger, packet);
    }
    link.Close();
    return 0;
}
