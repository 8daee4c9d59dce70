// Identification, access, stored items and extended values of the simulated
// logger. Channel and setting commands are in logger_model_settings.cpp.
#include "sim/logger_model.h"

#include "base/byte_io.h"
#include "base/protocol_constants.h"
#include "sim/model_commands.h"

namespace morvane {

using namespace cmd;

namespace {

constexpr size_t kPasswordSize = 32;
constexpr uint8_t kErasedByte = 0xFF;
constexpr size_t kDeviceInfoSize = 30;
constexpr size_t kLanguageHeaderSize = 16;
constexpr size_t kLayoutHeaderSize = 10;
constexpr size_t kLayoutNameSize = 20;
constexpr uint16_t kLayoutStandardFormat = 100;

// Only a full 32-byte payload of zeros clears the password; a shorter run of zeros is kept as a
// password of zero bytes.
bool IsClearedPassword(const std::vector<uint8_t>& payload) {
    if (payload.size() != kPasswordSize) {
        return false;
    }
    for (uint8_t b : payload) {
        if (b != 0) {
            return false;
        }
    }
    return true;
}

// The header of a stored file: its first `size` bytes, if it has them.
std::optional<std::vector<uint8_t>> HeaderOf(const std::map<uint8_t, std::vector<uint8_t>>& items,
                                             uint8_t item, size_t size) {
    // An item shorter than the header counts as absent, so ReadItem falls back to the header built
    // from the configuration instead of copying past the item's end.
    auto it = items.find(item);
    if (it == items.end() || it->second.size() < size) {
        return std::nullopt;
    }
    return std::vector<uint8_t>(it->second.begin(), it->second.begin() + size);
}

}  // namespace

// config_ stays as given once the channels are filled in, while commands change only state_; the
// password and the programmed-once flag are therefore copied over as starting values.
LoggerModel::LoggerModel(LoggerModelConfig config) : config_(std::move(config)) {
    if (config_.channels.empty()) {
        config_.channels.push_back(SimChannel{1, 0});
        if (config_.model == kLoggerTypeKlv21) {
            // 0x8000 | 164 is 0x80A4: external probe, type 164. The loop below stores it low byte
            // first, as A4 at byte 15 and 80 at byte 16.
            config_.channels.push_back(SimChannel{3, 0x8000 | 164});
        }
    }
    state_.password = config_.password;
    state_.programmed_once = config_.programmed_once;
    for (size_t i = 0; i < config_.channels.size(); ++i) {
        // @0 u16 channel, @6 kind, @15 u16 probe word, @17 unit (1 Celsius).
        std::array<uint8_t, 25> record{};
        record[0] = static_cast<uint8_t>(i + 1);
        record[6] = config_.channels[i].kind;
        record[15] = static_cast<uint8_t>(config_.channels[i].probe_word);
        record[16] = static_cast<uint8_t>(config_.channels[i].probe_word >> 8);
        record[17] = 1;
        state_.channel_records.push_back(record);
        // Grown together with channel_records: the channel commands check the number against the
        // records alone and then index both.
        state_.channel_writes.push_back(0);
    }
}

LoggerModelConfig LoggerModel::Config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

LoggerModelState LoggerModel::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::vector<uint8_t> LoggerModel::FormatsItem(uint16_t language_format, uint16_t layout_format) {
    ByteWriter out;
    out.I16(2).I16(0).U16(language_format).I16(1).U16(layout_format);
    return out.Take();
}

SimAnswer LoggerModel::OnCommand(uint16_t code, const std::vector<uint8_t>& payload) {
    std::lock_guard lock(mutex_);
    // Any command withdraws an announced item, so its data has to arrive before the next command.
    // This must precede Handle, where kWriteItem sets a new announcement.
    pending_.reset();
    // Both faults come before the model check and the handlers, so nothing in state_ changes. When
    // both name the same command, the error status wins over forgetting.
    if (config_.fault_command && *config_.fault_command == code) {
        return SimAnswer::Status(config_.fault_status);
    }
    if (config_.forget_command && *config_.forget_command == code) {
        // Only kWriteItem announces a data body; the flag lets OnData drop that body without
        // counting it as rejected.
        forgetting_data_ = code == kWriteItem;
        return SimAnswer::Done();
    }
    forgetting_data_ = false;
    std::optional<uint16_t> sub_id;
    if (code == kExtended && payload.size() >= 2) {
        sub_id = static_cast<uint16_t>(payload[0] | payload[1] << 8);
    }
    if (!ModelHasCommand(config_.model, code, sub_id)) {
        return SimAnswer::Status(kSimStatusUnknownCommand);
    }
    SimAnswer answer = Handle(code, payload);
    // The command has already taken effect; only its answer is cut. The cut is limited to the
    // answer's length, as the unsigned subtraction would wrap otherwise: 5 bytes off a 2-byte
    // answer leave an empty one.
    if (answer.data && config_.short_answer_command && *config_.short_answer_command == code) {
        size_t cut = std::min<size_t>(config_.short_answer_by, answer.data->size());
        answer.data->resize(answer.data->size() - cut);
    }
    return answer;
}

// Offers the command to each group in turn. A group clears known only in its default case, so an
// error status with known still true is final and no later group is asked. known is set back to
// true each time because the groups never do so themselves.
SimAnswer LoggerModel::Handle(uint16_t code, const std::vector<uint8_t>& payload) {
    bool known = true;
    SimAnswer answer = HandleIdentity(code, payload, known);
    if (known) {
        return answer;
    }
    known = true;
    answer = HandleStorage(code, payload, known);
    if (known) {
        return answer;
    }
    known = true;
    answer = HandleChannels(code, payload, known);
    if (known) {
        return answer;
    }
    known = true;
    answer = HandleSettings(code, payload, known);
    if (known) {
        return answer;
    }
    return SimAnswer::Status(kSimStatusUnknownCommand);
}

SimAnswer LoggerModel::HandleIdentity(uint16_t code, const std::vector<uint8_t>& payload,
                                      bool& known) {
    switch (code) {
        case kGetDeviceType:
            return SimAnswer::WithData(ByteWriter().U16(config_.model).Take());
        case kGetDeviceInfo: {
            ByteWriter out(kDeviceInfoSize);
            out.U32(config_.serial).U16(config_.model).U16(config_.firmware_version);
            out.U8(config_.firmware_build);
            out.Zeros(kDeviceInfoSize - out.Size());
            return SimAnswer::WithData(out.Take());
        }
        case kGetFirmwareVersion:
            return SimAnswer::WithData(ByteWriter()
                                           .U32(config_.firmware_build_time)
                                           .U16(config_.firmware_version)
                                           .U8(config_.firmware_build)
                                           .Take());
        case kGetPassword: {
            ByteWriter out(kPasswordSize);
            // A password cleared with 32 zeros is stored as an empty string, so it reads back as
            // 32 bytes of 0xFF, not as the zeros sent.
            if (state_.password.empty()) {
                out.Bytes(std::vector<uint8_t>(kPasswordSize, kErasedByte));
            } else {
                out.Fixed(state_.password, kPasswordSize);
            }
            return SimAnswer::WithData(out.Take());
        }
        case kSetPassword:
            if (payload.empty() || payload.size() > kPasswordSize) {
                return SimAnswer::Status(kSimStatusBadPayload);
            }
            state_.password = IsClearedPassword(payload)
                                  ? std::string()
                                  : std::string(payload.begin(), payload.end());
            return SimAnswer::Done();
        default:
            known = false;
            return {};
    }
}

uint16_t LoggerModel::ItemMask() const {
    // Worked out on each call, so a written item shows up at once. Bits are only added, and an
    // item kept with an empty body counts too.
    uint16_t mask = config_.item_mask;
    for (const auto& [item, data] : state_.items) {
        mask |= ItemMaskBit(item);
    }
    return mask;
}

SimAnswer LoggerModel::ReadItem(uint8_t item) const {
    // Writes to the three computed items are kept in state_.items but not read back from there:
    // the stored headers come from the package or layout item, the format list from the
    // configuration.
    switch (item) {
        case kItemFormatList:
            // With item_mask 0 the list is not found until item 18 has been written, as that write
            // sets the bit.
            if ((ItemMask() & ItemMaskBit(kItemFormatList)) == 0) {
                return SimAnswer::Status(kSimStatusNotFound);
            }
            return SimAnswer::WithData(config_.formats_answer.value_or(
                FormatsItem(config_.language_format, config_.layout_format)));
        case kItemStoredLanguage: {
            // The header of the language package the logger holds.
            if (auto header = HeaderOf(state_.items, kItemLanguagePackage, kLanguageHeaderSize)) {
                return SimAnswer::WithData(*header);
            }
            ByteWriter out(kLanguageHeaderSize);
            out.U16('L').U16('N').U16('G').U16(config_.language_format);
            out.U16(config_.language_package_version).U16(config_.language_id).Zeros(4);
            return SimAnswer::WithData(out.Take());
        }
        case kItemStoredLayout: {
            // The header of the layout the logger holds (with its name when it has one).
            auto stored = state_.items.find(kItemLayout);
            if (stored != state_.items.end()) {
                // At most 10 + 20 = 30 bytes. A shorter stored layout is answered whole, with no
                // fallback to the configuration.
                size_t size = std::min(stored->second.size(), kLayoutHeaderSize + kLayoutNameSize);
                return SimAnswer::WithData(
                    std::vector<uint8_t>(stored->second.begin(), stored->second.begin() + size));
            }
            ByteWriter out;
            out.U16('L').U16('Y').U16('T').U16(config_.layout_format).U16(0);
            if (config_.layout_format > kLayoutStandardFormat) {
                out.Zeros(kLayoutNameSize);
            }
            return SimAnswer::WithData(out.Take());
        }
        default: {
            auto it = state_.items.find(item);
            if (it == state_.items.end()) {
                return SimAnswer::Status(kSimStatusNotFound);
            }
            return SimAnswer::WithData(it->second);
        }
    }
}

SimAnswer LoggerModel::ReadExtended(uint16_t sub_id) const {
    if (sub_id == kExtProgrammedOnce) {
        return SimAnswer::WithData(
            ByteWriter().U8(config_.single_use ? 1 : 0).U8(state_.programmed_once ? 1 : 0).Take());
    }
    return SimAnswer::WithData(ByteWriter().I32(config_.expiry_time).Take());
}

SimAnswer LoggerModel::HandleStorage(uint16_t code, const std::vector<uint8_t>& payload,
                                     bool& known) {
    ByteReader in(payload);
    switch (code) {
        case kGetItemMask:
            return SimAnswer::WithData(ByteWriter().U16(ItemMask()).Take());
        case kReadItem:
            if (payload.size() != 1) {
                return SimAnswer::Status(kSimStatusBadPayload);
            }
            return ReadItem(payload[0]);
        case kWriteItem: {
            if (payload.size() != 5) {
                return SimAnswer::Status(kSimStatusBadPayload);
            }
            // Only the announcement is kept; the item itself changes in OnData. The bytes 03 00 01
            // 00 00 announce item 3 with 256 bytes.
            PendingItem p;
            p.item = in.U8();
            p.length = in.U32();
            pending_ = p;
            return SimAnswer::Done();
        }
        case kExtended: {
            if (payload.size() < 2) {
                return SimAnswer::Status(kSimStatusBadPayload);
            }
            // Sub-ids 5 and 8 are read (any request bytes are not needed);
            // every other sub-id is written with the bytes after it.
            uint16_t sub_id = in.U16();
            if (sub_id == kExtProgrammedOnce || sub_id == kExtExpiryTime) {
                return ReadExtended(sub_id);
            }
            state_.extended[sub_id].assign(payload.begin() + 2, payload.end());
            return SimAnswer::Done();
        }
        default:
            known = false;
            return {};
    }
}

void LoggerModel::OnData(const std::vector<uint8_t>& body) {
    std::lock_guard lock(mutex_);
    if (forgetting_data_) {
        forgetting_data_ = false;  // the forgotten write's data: dropped as well
        return;
    }
    // The body must match the announced length exactly. A mismatch also drops the announcement, so
    // the host has to send kWriteItem again, and the item's earlier bytes stay.
    if (!pending_ || pending_->length != body.size()) {
        ++state_.rejected_data;
        pending_.reset();
        return;
    }
    std::vector<uint8_t>& kept = state_.items[pending_->item];
    kept = body;
    if (config_.corrupt_item && *config_.corrupt_item == pending_->item && !kept.empty()) {
        // Flipping all bits makes the byte differ whatever it was; in a 5-byte item it is the byte
        // at index 2. An empty item has no byte to change.
        kept[kept.size() / 2] ^= 0xFF;
    }
    pending_.reset();
}

}  // namespace morvane
