// Answer decoding of every reading command. The link of this target answers
// each packet the command set reads with one the fuzzer describes:
//   selector byte s, then by s % 5:
//     0  acknowledge: status byte
//     1  data packet: u16 body length n, then n bytes (fewer when input ends)
//     2  nothing arrived (the read times out)
//     3  a command packet from the logger
//     4  a packet of an unknown kind: the kind byte
// Between commands one byte chooses the next command and one its argument.
// The commands run until the input is used up.
#include <cstdlib>

#include "commands/further/further_commands.h"
#include "link/layer2_protocol.h"
#include "sim/virtual_clock.h"

namespace {

using namespace morvane;

// A cursor over the fuzzer's bytes, which it points to and does not own. The command loop and the
// link read from the same object, so command choices and answers come from one stream in the order
// they are asked for.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return position_ >= size_; }
    // At the end of the input this gives 0 and does not move on, so decoding a packet description
    // can run past the end without a check at each step.
    uint8_t Byte() { return Empty() ? 0 : data_[position_++]; }
    uint16_t Word() {
        // The low byte is read in a statement of its own because the operands of | have no fixed
        // order of evaluation. The bytes 34 12 give 0x1234.
        uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    std::vector<uint8_t> Bytes(size_t n) {
        // Cuts the request to what is left: 500 asked with 3 left gives 3. The inner min keeps the
        // unsigned subtraction from wrapping.
        n = std::min(n, size_ - std::min(position_, size_));
        std::vector<uint8_t> out(data_ + position_, data_ + position_ + n);
        position_ += n;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Plays the logger's side of the connection. Opening, closing and writing need no device, and each
// read builds a packet from the input without regard to the command that was sent, so the decoders
// meet answers of any length and content. It keeps a reference to the Input, which must outlive
// it.
class AnsweringLink final : public CLayer2Protocol {
public:
    explicit AnsweringLink(Input& input) : input_(input) {}
    ResultCode Open(const DeviceRecord&) override { return kOk; }
    ResultCode OpenDefault() override { return kErrOpenDefaultNotSupported; }
    ResultCode Close() override { return kOk; }
    // Depends on owner_ from the base class, so connecting fails as long as the link belongs to
    // nobody.
    ResultCode Connect() override { return owner_ == nullptr ? kErrNoLink : kOk; }
    ResultCode Disconnect() override { return kOk; }
    ResultCode Reserved1() override { return kOk; }
    ResultCode Reserved2() override { return kOk; }
    ResultCode WritePacket(const Packet& packet) override {
        // What the command set sends must be a packet the wire can carry.
        if (packet.kind == kCommandPacket && packet.body.size() > kMaxCommandPayload) {
            // An error code would only be returned to the command and then dropped by RunCommand;
            // the abort makes the fuzzer report the input. Only command packets are measured, not
            // data packets.
            std::abort();
        }
        return kOk;
    }
    ResultCode ReadPacket(Packet& packet) override {
        // Clears what the caller's packet held, so no status or body from an earlier read shows up
        // in this answer.
        packet = Packet{};
        // Without this check an empty input would read as selector 0 and status 0, an endless
        // supply of acknowledge packets. Failing instead lets a command that waits for more data
        // come to an end.
        if (input_.Empty()) {
            return kErrReadFailed;
        }
        switch (input_.Byte() % 5) {
            case 0:
                packet.kind = kAckPacket;
                // The status byte is used as it comes, so refusals with any code are tried as well
                // as success.
                packet.status = input_.Byte();
                return kOk;
            case 1:
                packet.kind = kDataPacket;
                // The length is only a wish: 01 03 00 AA BB at the end of the input selects a data
                // packet of 3 bytes but gives a body of 2.
                packet.body = input_.Bytes(input_.Word());
                return kOk;
            case 2:
                return kErrReadFailed;
            case 3:
                // A command packet from the logger is reported as an error code; the packet itself
                // stays empty.
                return kErrNotSupported;
            default:
                // Only the kind is filled in; status and body keep their defaults.
                packet.kind = input_.Byte();
                return kOk;
        }
    }
    ResultCode EnumerateDevices(std::vector<DeviceRecord>& records) override {
        records.push_back(DeviceRecord::ForIndex(0));
        return kOk;
    }

private:
    Input& input_;
};

// Runs reading command number `which` with argument byte `arg`.
void RunCommand(CFurtherCommands& c, uint8_t which, uint8_t arg) {
    switch (which % 58) {
        case 0: {
            uint16_t v;
            c.GetDeviceType(v);
            break;
        }
        case 1: {
            DeviceInfo v;
            if (c.GetDeviceInfo(v) == kOk)
                (void)v.SerialNumber();
            break;
        }
        case 2: {
            std::string t;
            uint32_t n;
            c.GetFirmwareVersion(t, n);
            break;
        }
        case 3: {
            std::string v;
            c.GetPassword(v);
            break;
        }
        case 4: {
            uint16_t v;
            c.GetItemMask(v);
            break;
        }
        case 5: {
            std::vector<uint8_t> v;
            c.ReadItem(arg, v);
            break;
        }
        case 6: {
            std::vector<uint8_t> v;
            c.ReadExtended(arg, {arg}, v);
            break;
        }
        case 7: {
            ChannelRecord r;
            if (c.GetChannelConfig(arg, r) == kOk) {
                (void)r.ProbeWord();
            }
            break;
        }
        case 8: {
            std::vector<DeviceRecord> v;
            c.GetDeviceList(v);
            break;
        }
        case 9: {
            uint8_t v;
            c.GetAlarmStatus(v);
            break;
        }
        case 10: {
            uint16_t v;
            c.GetAlarmDelay(v);
            break;
        }
        case 11: {
            uint8_t v;
            c.GetAlarmLed(v);
            break;
        }
        case 12: {
            std::vector<AlarmRecord> r;
            std::vector<uint32_t> v;
            c.GetAlarmRecords(r, v);
            break;
        }
        case 13: {
            AlarmZoneBlock b;
            if (c.GetAlarmZones(arg, b) == kOk) {
                ByteWriter out;
                if (!b.Pack(out))
                    std::abort();  // a block that was read packs again
            }
            break;
        }
        case 14: {
            uint8_t v;
            c.GetDisplayMode(v);
            break;
        }
        case 15: {
            uint8_t v;
            c.GetDisplayEnabled(v);
            break;
        }
        case 16: {
            Timestamp t;
            c.GetLoggerClock(t);
            break;
        }
        case 17: {
            int16_t v;
            c.GetTimeZoneOffset(v);
            break;
        }
        case 18: {
            std::vector<uint8_t> v;
            c.ReadMeasurementBlock(v);
            break;
        }
        case 19: {
            std::vector<uint8_t> v;
            c.ReadEventLog(v);
            break;
        }
        case 20: {
            uint16_t v;
            c.GetIndexedValue(arg, arg, v);
            break;
        }
        case 21: {
            UnixTime t;
            c.GetMarkTime(t);
            break;
        }
        case 22: {
            uint8_t v;
            std::vector<uint8_t> d;
            c.GetSelectorData(arg, arg & 1, arg & 2, v, d);
            break;
        }
        case 23: {
            uint32_t v;
            c.GetRecordCount(v, arg & 1);
            break;
        }
        case 24: {
            uint8_t v;
            c.GetRecordState(v);
            break;
        }
        case 25: {
            uint16_t v;
            c.GetRecordWord(v);
            break;
        }
        case 26: {
            std::array<uint8_t, 24> v;
            c.GetRecordSummary(v);
            break;
        }
        case 27: {
            std::array<uint8_t, 14> v;
            c.GetRecordHeader(v);
            break;
        }
        case 28: {
            uint32_t v;
            c.GetRecordValue(arg, v);
            break;
        }
        case 29: {
            std::vector<std::pair<uint32_t, uint32_t>> v;
            c.GetRecordPairs(arg, v);
            break;
        }
        case 30: {
            FirmwareVersionRaw v;
            c.GetFirmwareVersionRaw(v);
            break;
        }
        case 31: {
            std::vector<uint8_t> v;
            c.ReadMemory(arg, arg, v);
            break;
        }
        case 32: {
            uint32_t v;
            c.GetCounter(v);
            break;
        }
        case 33: {
            UnixTime t;
            c.GetServiceTime(t);
            break;
        }
        case 34: {
            DescriptorRecord r;
            if (c.GetDescriptor(r) == kOk)
                c.SetDescriptor(r);
            break;
        }
        case 35: {
            OwnerTexts t;
            if (c.GetOwnerTexts(t) == kOk)
                c.SetOwnerTexts(t);
            break;
        }
        case 36: {
            std::array<uint8_t, 3> v;
            c.GetHardwareRevision(v);
            break;
        }
        case 37: {
            ParameterRecord r;
            if (c.GetParameters(arg, r) == kOk)
                c.SetParameter(&r, arg);
            break;
        }
        case 38: {
            uint16_t a, b;
            c.GetChannelCount(a, b);
            break;
        }
        case 39: {
            int32_t a, b;
            c.GetChannelLimits(arg, a, b);
            break;
        }
        case 40: {
            std::optional<std::string> n;
            c.GetChannelName(arg, n);
            break;
        }
        case 41: {
            uint16_t v;
            c.GetStartState(v);
            break;
        }
        case 42: {
            std::array<uint8_t, 15> v;
            c.GetStartStatus(v);
            break;
        }
        case 43: {
            std::array<uint8_t, 16> h;
            std::vector<uint8_t> r;
            c.GetStatusLog(h, r);
            break;
        }
        case 44: {
            std::array<uint8_t, 16> h;
            std::vector<uint8_t> r;
            c.GetStatusLogRange(arg, arg, h, r);
            break;
        }
        case 45: {
            std::string t;
            c.GetTextLine(arg, t);
            break;
        }
        case 46: {
            uint8_t r, k;
            std::vector<uint8_t> v;
            c.GetKeyMatrix(r, k, v);
            break;
        }
        case 47: {
            uint8_t v;
            c.GetKeyState(v);
            break;
        }
        case 48: {
            uint16_t a, b;
            c.GetKeyTimes(a, b);
            break;
        }
        case 49: {
            std::vector<ActionEntry> v;
            if (c.GetActionTable(v) == kOk)
                c.SetActionTable(v);
            break;
        }
        case 50: {
            std::vector<ScheduleEntry> v;
            c.GetScheduleTable(v);
            break;
        }
        case 51: {
            uint8_t x;
            std::vector<ThresholdEntry> v;
            c.GetThresholdTable(x, v);
            break;
        }
        case 52: {
            uint8_t a, b;
            c.ReadFlagPair(arg, arg, a, b);
            break;
        }
        case 53: {
            uint8_t v;
            c.GetModuleState(v);
            break;
        }
        case 54: {
            uint8_t v;
            c.GetModuleChannel(v);
            break;
        }
        case 55: {
            bool v;
            c.GetExtendedFlag(v);
            break;
        }
        case 56: {
            std::vector<uint8_t> d(arg, arg);
            c.WriteItem(arg, d);
            break;
        }
        default: {
            std::vector<uint8_t> d(arg, arg);
            c.WriteExtended(arg, d);
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input input(data, size);
    VirtualClock clock;
    AnsweringLink link(input);  // outlives the packet layer that points to it
    CFurtherCommands commands(clock);
    commands.SetWallClock([] { return UnixTime{1700000000}; });
    commands.Gimp().AttachLink(&link);
    if (commands.OpenDevice(DeviceRecord::ForIndex(0)) != kOk) {
        std::abort();
    }
    while (!input.Empty()) {
        uint8_t which = input.Byte();
        uint8_t arg = input.Byte();
        RunCommand(commands, which, arg);
    }
    commands.CloseDevice();
    return 0;
}
