// Channel and setting commands of the simulated logger.
#include <algorithm>

#include "base/byte_io.h"
#include "base/protocol_constants.h"
#include "sim/logger_model.h"

namespace morvane {

using namespace cmd;

namespace {

// Must stay equal to the size of the arrays in channel_records, since kSetChannelConfig copies a
// payload of this length into one.
constexpr size_t kChannelRecordSize = 25;
constexpr size_t kAlarmZoneBlockSize = 74;
constexpr uint8_t kMaxAlarmZones = 6;
constexpr size_t kTextLineSize = 32;
constexpr uint8_t kTextLines = 4;
constexpr size_t kActionEntrySize = 10;
constexpr uint8_t kTriggerReservedBit = 0x40;
constexpr uint8_t kNoName = 0xFF;

// Size of the value of a SetLoggerValue index; 0 for an index without value.
size_t LoggerValueSize(uint8_t index) {
    if (index >= 1 && index <= 5) {
        return 4;
    }
    switch (index) {
        case 6:
            return 2;
        case 7:
            return 4;
        case 8:
            return 1;
        default:
            return 0;
    }
}

SimAnswer Bad() {
    return SimAnswer::Status(kSimStatusBadPayload);
}
SimAnswer NotFound() {
    return SimAnswer::Status(kSimStatusNotFound);
}

}  // namespace

// Each case checks the payload's length before the channel, so a badly shaped request for a
// missing channel is answered as a bad payload. A channel number read before the length check is
// used only after it.
SimAnswer LoggerModel::HandleChannels(uint16_t code, const std::vector<uint8_t>& payload,
                                      bool& known) {
    ByteReader in(payload);
    auto channel_exists = [&](uint16_t channel) {
        // Channels count from 1. Refusing 0 keeps channel - 1 below from indexing outside the
        // vectors.
        return channel >= 1 && channel <= state_.channel_records.size();
    };
    switch (code) {
        case kSetChannelCount: {
            if (payload.size() != 4) {
                return Bad();
            }
            uint16_t a = in.U16();
            uint16_t b = in.U16();
            // The two counts are kept as sent and change nothing about which channels exist; that
            // follows from the configured hardware alone.
            state_.channel_count = std::array<uint16_t, 2>{a, b};
            return SimAnswer::Done();
        }
        case kGetChannelCount: {
            auto n = static_cast<uint16_t>(state_.channel_records.size());
            auto count = state_.channel_count.value_or(std::array<uint16_t, 2>{n, n});
            return SimAnswer::WithData(ByteWriter().U16(count[0]).U16(count[1]).Take());
        }
        case kGetChannelConfig: {
            uint16_t channel = in.U16();
            if (payload.size() != 2) {
                return Bad();
            }
            if (!channel_exists(channel)) {
                return NotFound();
            }
            // The record after its channel number, then how often it was written.
            const auto& record = state_.channel_records[channel - 1];
            ByteWriter out;
            // 23 record bytes and the 2-byte count make 25 bytes, with every record byte two
            // places earlier, so the kind at byte 6 is answered at byte 4.
            out.Bytes(record.data() + 2, kChannelRecordSize - 2);
            out.U16(state_.channel_writes[channel - 1]);
            return SimAnswer::WithData(out.Take());
        }
        case kSetChannelConfig: {
            uint16_t channel = in.U16();
            if (payload.size() != kChannelRecordSize) {
                return Bad();
            }
            if (!channel_exists(channel)) {
                return NotFound();
            }
            auto& record = state_.channel_records[channel - 1];
            std::copy(payload.begin(), payload.end(), record.begin());
            ++state_.channel_writes[channel - 1];
            // Bytes 2-5 are the logger's own: it counts the record's writes
            // there, whatever the host sent back.
            uint32_t writes = state_.channel_writes[channel - 1];
            // Low byte first: after 258 writes, 0x0102, the bytes are 02 01 00 00. This has to
            // follow the copy, which would otherwise overwrite them.
            for (size_t i = 0; i < 4; ++i) {
                record[2 + i] = static_cast<uint8_t>(writes >> (8 * i));
            }
            return SimAnswer::Done();
        }
        case kSetChannelLimits: {
            uint8_t channel = in.U8();
            if (payload.size() != 9) {
                return Bad();
            }
            if (!channel_exists(channel)) {
                return NotFound();
            }
            state_.channel_limits[channel].assign(payload.begin() + 1, payload.end());
            return SimAnswer::Done();
        }
        case kGetChannelLimits: {
            uint8_t channel = in.U8();
            if (payload.size() != 1) {
                return Bad();
            }
            if (!channel_exists(channel)) {
                return NotFound();
            }
            auto it = state_.channel_limits.find(channel);
            return SimAnswer::WithData(
                it != state_.channel_limits.end() ? it->second : std::vector<uint8_t>(8, 0));
        }
        case kSetChannelName: {
            uint8_t channel = in.U8();
            uint8_t n = in.U8();
            // The length byte must account for the rest: a 3-byte name makes 5 bytes. A length of
            // 0 is valid and keeps an empty name, which reads back as 0, whereas a channel never
            // named answers 0xFF.
            if (payload.size() < 2 || payload.size() != 2u + n) {
                return Bad();
            }
            if (!channel_exists(channel)) {
                return NotFound();
            }
            state_.channel_names[channel].assign(payload.begin() + 2, payload.end());
            return SimAnswer::Done();
        }
        case kGetChannelName: {
            uint8_t channel = in.U8();
            if (payload.size() != 1) {
                return Bad();
            }
            if (!channel_exists(channel)) {
                return NotFound();
            }
            auto it = state_.channel_names.find(channel);
            if (it == state_.channel_names.end()) {
                return SimAnswer::WithData({kNoName});
            }
            ByteWriter out;
            out.U8(static_cast<uint8_t>(it->second.size()));
            out.Bytes(it->second.data(), it->second.size());
            return SimAnswer::WithData(out.Take());
        }
        default:
            known = false;
            return {};
    }
}

// The last group Handle asks. Setters check the payload's shape before they touch state_, so a
// refused command leaves the earlier value; getters answer a default while the value is unset, and
// that default is not stored.
SimAnswer LoggerModel::HandleSettings(uint16_t code, const std::vector<uint8_t>& payload,
                                      bool& known) {
    ByteReader in(payload);
    switch (code) {
        case kSetAlarmDelay:
            if (payload.size() != 2) {
                return Bad();
            }
            state_.alarm_delay = in.U16();
            return SimAnswer::Done();
        case kGetAlarmDelay:
            return SimAnswer::WithData(ByteWriter().U16(state_.alarm_delay.value_or(0)).Take());
        case kSetAlarmLed:
            if (payload.size() != 1) {
                return Bad();
            }
            state_.alarm_led = payload[0];
            return SimAnswer::Done();
        case kGetAlarmLed:
            return SimAnswer::WithData({state_.alarm_led.value_or(0)});
        case kSetAlarmZones:
            // The length is tested first, so payload[1], the zone count, is there to be read. The
            // block is 74 bytes whatever the count.
            if (payload.size() != kAlarmZoneBlockSize || payload[1] > kMaxAlarmZones) {
                return Bad();
            }
            state_.alarm_zones = payload;
            return SimAnswer::Done();
        case kGetAlarmZones:
            if (payload.size() != 1) {
                return Bad();
            }
            return SimAnswer::WithData(
                state_.alarm_zones.value_or(std::vector<uint8_t>(kAlarmZoneBlockSize, 0)));
        case kSetDisplayEnabled:
            if (payload.size() != 1) {
                return Bad();
            }
            state_.display_enabled = payload[0];
            return SimAnswer::Done();
        case kGetDisplayEnabled:
            // The display counts as enabled until the host says otherwise, unlike the alarm
            // settings, which start at 0.
            return SimAnswer::WithData({state_.display_enabled.value_or(1)});
        case kSetTimeZoneOffset:
            if (payload.size() != 2) {
                return Bad();
            }
            state_.time_zone_offset = in.I16();
            return SimAnswer::Done();
        case kGetTimeZoneOffset:
            return SimAnswer::WithData(
                ByteWriter().I16(state_.time_zone_offset.value_or(0)).Take());
        case kSetDaylightSaving:
            if (payload.size() != 7) {
                return Bad();
            }
            // No command in this class answers these bytes; they can be seen through State().
            state_.daylight_saving = payload;
            return SimAnswer::Done();
        case kSetLoggerClock:
            if (payload.size() != 4) {
                return Bad();
            }
            // The clock does not run: kGetLoggerClock gives back the value last written, here or
            // through kSetLoggerValue.
            state_.clock = in.I32();
            return SimAnswer::Done();
        case kGetLoggerClock:
            return SimAnswer::WithData(ByteWriter().I32(state_.clock).Take());
        case kSetLoggerValue: {
            uint8_t index = in.U8();
            std::vector<uint8_t> sizes;
            if (index == kLoggerValueAll) {
                // The write of all values covers 1 to 7; index 8 is written only by itself.
                for (uint8_t i = 1; i <= 7; ++i) {
                    sizes.push_back(i);
                }
            } else if (LoggerValueSize(index) > 0) {
                sizes.push_back(index);
            }
            // One index byte plus the values: 1 + 5 * 4 + 2 + 4 = 27 for all, 3 for index 6 alone.
            // Checking the sum first keeps the slices below inside the payload and stores either
            // all values or none.
            size_t expected = 1;
            for (uint8_t i : sizes) {
                expected += LoggerValueSize(i);
            }
            if (payload.empty() || payload.size() != expected) {
                return Bad();
            }
            for (uint8_t i : sizes) {
                size_t n = LoggerValueSize(i);
                // The reader stands behind the index byte, at 1, and serves as the offset here. In
                // a write of all values, index 6 begins at 21 and index 7 at 23. Skip must come
                // after the slice, as it moves the position on.
                std::vector<uint8_t> value(payload.begin() + in.Position(),
                                           payload.begin() + in.Position() + n);
                in.Skip(n);
                // The clock value goes to state_.clock as well, where kGetLoggerClock finds it. It
                // has to be read before value is moved from below.
                if (i == kLoggerValueClock) {
                    state_.clock = ByteReader(value).I32();
                }
                state_.logger_values[i] = std::move(value);
            }
            return SimAnswer::Done();
        }
        case kSetStartParameters:
            if (payload.size() != 11) {
                return Bad();
            }
            state_.start_parameters = payload;
            state_.started = true;
            // Only a start of a single-use logger sets this flag; extended sub-id 5 reports it
            // from then on, as no command clears it.
            if (config_.single_use) {
                state_.programmed_once = true;
            }
            return SimAnswer::Done();
        case kSetTextLine: {
            uint8_t line = in.U8();
            if (payload.size() != 1 + kTextLineSize) {
                return Bad();
            }
            if (line < 1 || line > kTextLines) {
                return NotFound();
            }
            std::array<uint8_t, kTextLineSize> text{};
            std::copy(payload.begin() + 1, payload.end(), text.begin());
            state_.text_lines[line] = text;
            return SimAnswer::Done();
        }
        case kGetTextLine: {
            uint8_t line = in.U8();
            if (payload.size() != 1) {
                return Bad();
            }
            if (line < 1 || line > kTextLines) {
                return NotFound();
            }
            auto it = state_.text_lines.find(line);
            // A line that exists but was never written answers 32 zero bytes; not found is kept
            // for numbers outside 1 to 4.
            std::array<uint8_t, kTextLineSize> text{};
            if (it != state_.text_lines.end()) {
                text = it->second;
            }
            return SimAnswer::WithData(std::vector<uint8_t>(text.begin(), text.end()));
        }
        case kSetActionTable: {
            uint8_t n = in.U8();
            // A count byte and 10 bytes per entry: 3 entries make 31 bytes. A count of 0 is
            // accepted as a table without entries.
            if (payload.empty() || payload.size() != 1 + kActionEntrySize * n) {
                return Bad();
            }
            for (uint8_t i = 0; i < n; ++i) {
                // Tests the second byte of each entry, at payload offsets 2, 12, 22 and so on. The
                // table is stored only after the whole loop, so one refused entry leaves the old
                // table in place.
                if (payload[1 + i * kActionEntrySize + 1] & kTriggerReservedBit) {
                    return Bad();
                }
            }
            state_.action_table = payload;
            return SimAnswer::Done();
        }
        case kGetActionTable:
            // A single 0 is the same form as a written table with no entries, so the host cannot
            // tell the two apart.
            return SimAnswer::WithData(state_.action_table.value_or(std::vector<uint8_t>{0}));
        default:
            known = false;
            return {};
    }
}

}  // namespace morvane
