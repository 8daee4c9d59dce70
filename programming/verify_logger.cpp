#include "programming/verify_logger.h"

#include <algorithm>
#include <cstring>

#include "base/byte_io.h"
#include "base/digest_hex.h"
#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"
#include "programming/logger_image.h"
#include "programming/programming_codes.h"

namespace morvane {

void WrittenItems::Note(uint8_t item, std::string_view bytes) {
    // A second Note for an item replaces the first, so the comparison uses the bytes noted last.
    fingerprints_[item] = FingerprintOf(bytes);
}

void WrittenItems::Note(uint8_t item, const std::vector<uint8_t>& bytes) {
    // An empty vector still leaves a fingerprint, so the item counts as written and is read back.
    Note(item, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> WrittenItems::Fingerprint(uint8_t item) const {
    auto it = fingerprints_.find(item);
    if (it == fingerprints_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string WrittenItems::FingerprintOf(std::string_view bytes) {
    // The size stands before the digest: 1200 bytes give "1200:" followed by the SHA-256 text.
    return std::to_string(bytes.size()) + ":" + Sha256Hex(bytes);
}

namespace {

constexpr size_t kTextLineSize = 32;

// Reads in order; a failure ends the reading. A logger's refusal does too,
// unless refusals are to be left out.
class Reader {
public:
    Reader(CGimpCommands& commands, std::optional<uint16_t>& command, ReadRefusals refusals)
        : commands_(commands), command_(command), refusals_(refusals) {}

    // True when the value was read (`rc` kOk); false when refused or failed.
    bool Took(ResultCode rc, uint16_t command) {
        // With kLeaveOut a logger's status code leaves the value missing and the reading goes on,
        // while other errors, such as a lost link, still end it.
        bool left_out = refusals_ == ReadRefusals::kLeaveOut && IsLoggerStatusCode(rc);
        // The first failure is kept, so command_ names the read that caused it and not a later
        // one.
        if (rc != kOk && !left_out && failure_ == kOk) {
            failure_ = rc;
            command_ = command;
        }
        return rc == kOk;
    }
    bool Failed() const { return failure_ != kOk; }
    ResultCode Failure() const { return failure_; }

    void Item(uint8_t item, Readback& out) {
        // Took sees a result only after its command was sent, so it cannot hold back a read; that
        // is why Failed is tested before each further command, here and in the callers.
        if (Failed()) {
            return;
        }
        std::vector<uint8_t> data;
        if (Took(commands_.ReadItem(item, data), cmd::kReadItem)) {
            out.items[item] = std::move(data);
        }
    }

private:
    CGimpCommands& commands_;
    std::optional<uint16_t>& command_;
    ReadRefusals refusals_;
    ResultCode failure_ = kOk;
};

void ReadChannels(Reader& r, CGimpCommands& commands, const LoggerImage& image, Readback& out) {
    uint16_t first = 0;
    uint16_t second = 0;
    if (r.Took(commands.GetChannelCount(first, second), cmd::kGetChannelCount)) {
        out.channel_count = std::array<uint16_t, 2>{first, second};
    }
    // Limits and name are asked for channel by channel; when the limits are refused and left out,
    // the name is still read.
    for (const ChannelImage& channel : image.channels) {
        if (r.Failed()) {
            return;
        }
        int32_t lower = 0;
        int32_t upper = 0;
        if (r.Took(commands.GetChannelLimits(channel.channel, lower, upper),
                   cmd::kGetChannelLimits)) {
            out.limits[channel.channel] = {lower, upper};
        }
        std::optional<std::string> name;
        // A successful read without a name is stored as an entry holding none, which differs from
        // no entry at all.
        if (!r.Failed() &&
            r.Took(commands.GetChannelName(channel.channel, name), cmd::kGetChannelName)) {
            out.names[channel.channel] = name;
        }
    }
    // The settings are a list of their own, so records are read for the channels named there and
    // not for those of image.channels.
    for (const ChannelSetting& setting : image.channel_settings) {
        ChannelRecord record;
        if (!r.Failed() &&
            r.Took(commands.GetChannelConfig(setting.channel, record), cmd::kGetChannelConfig)) {
            out.records[setting.channel] = record;
        }
    }
}

// The record bytes the host writes: the channel number, the kind when it is
// set, the probe word and the unit. The others are the logger's own.
bool SameHostBytes(const ChannelRecord& read, const ChannelSetting& sent) {
    // The kind is compared only when the host sets it; otherwise any kind in the logger's record
    // is accepted.
    return read.ChannelNumber() == sent.channel && (!sent.set_kind || read.Kind() == sent.kind) &&
           read.ProbeWord() == sent.probe_word && read.TempUnit() == sent.temp_unit;
}

// Both sides are packed before they are compared, so equality means equal bytes in the same order;
// the same entries in another order count as different.
std::vector<uint8_t> PackedActions(const std::vector<ActionEntry>& entries) {
    ByteWriter out;
    for (const ActionEntry& entry : entries) {
        entry.Pack(out);
    }
    return out.Take();
}

std::vector<uint8_t> PackedZones(const AlarmZoneBlock& block) {
    ByteWriter out;
    block.Pack(out);
    return out.Take();
}

// Gives the text as it is expected back: at most 32 bytes, and nothing from the first zero byte
// on. A text of 40 characters is cut to 32, and "AB", a zero byte and "CD" become "AB".
std::string SentTextLine(const std::string& text) {
    std::string cut = text.substr(0, std::min(text.size(), kTextLineSize));
    return std::string(cut.c_str(), strnlen(cut.c_str(), cut.size()));
}

// The pointer leads into the map and holds as long as its entry does; null means the key is
// missing, which the comparisons below treat as a difference.
template <typename Map, typename Key>
const typename Map::mapped_type* Find(const Map& map, const Key& key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

bool SameItem(const Readback& read, uint8_t item, const std::vector<uint8_t>& sent) {
    const std::vector<uint8_t>* got = Find(read.items, item);
    // A missing item differs even when the bytes sent were empty.
    return got != nullptr && *got == sent;
}

// The sent bytes are no longer at hand, so the bytes read are put through the same FingerprintOf
// and the two texts compared.
bool SameFingerprint(const Readback& read, uint8_t item, const std::string& fingerprint) {
    const std::vector<uint8_t>* got = Find(read.items, item);
    return got != nullptr &&
           WrittenItems::FingerprintOf(std::string_view(reinterpret_cast<const char*>(got->data()),
                                                        got->size())) == fingerprint;
}

struct FileItem {
    uint8_t item;
    VerifySetting setting;
};
// ReadBack and Differences both walk this table, so its order is the order of reading and of the
// reported codes.
constexpr FileItem kLargeFiles[] = {
    {kItemLanguagePackage, VerifySetting::kLanguagePackage},
    {kItemFontFnt, VerifySetting::kFontFnt},
    {kItemFontCrt, VerifySetting::kFontCrt},
    {kItemLayout, VerifySetting::kLayout},
};

void ChannelDifferences(const Readback& read, const LoggerImage& image, std::vector<int32_t>& out) {
    // Both numbers in the answer must match: with 2 channels in the image, an answer of 2 and 1 is
    // a difference.
    if (!read.channel_count || (*read.channel_count)[0] != image.channel_count ||
        (*read.channel_count)[1] != image.channel_count) {
        out.push_back(VerifyFailureCode(VerifySetting::kChannelCount));
    }
    for (const ChannelImage& channel : image.channels) {
        const std::array<int32_t, 2>* limits = Find(read.limits, channel.channel);
        if (limits == nullptr || (*limits)[0] != channel.lower || (*limits)[1] != channel.upper) {
            out.push_back(VerifyFailureCode(VerifySetting::kChannelLimits, channel.channel));
        }
        const std::optional<std::string>* name = Find(read.names, channel.channel);
        // Not read, no name held and another name all give the same code; an empty name in the
        // image does not match a logger that holds none.
        if (name == nullptr || !*name || **name != channel.name) {
            out.push_back(VerifyFailureCode(VerifySetting::kChannelName, channel.channel));
        }
    }
    for (const ChannelSetting& setting : image.channel_settings) {
        const ChannelRecord* record = Find(read.records, setting.channel);
        if (record == nullptr || !SameHostBytes(*record, setting)) {
            out.push_back(VerifyFailureCode(VerifySetting::kChannelRecord,
                                            static_cast<uint8_t>(setting.channel)));
        }
    }
}

}  // namespace

ResultCode ReadBack(CGimpCommands& commands, const LoggerImage& image, const WrittenItems* written,
                    VerifyLevel level, Readback& out, std::optional<uint16_t>& command,
                    ReadRefusals refusals) {
    Reader r(commands, command, refusals);
    // Without a WrittenItems each file item counts as written and is asked for, so such a caller
    // may meet refusals for items the logger does not hold.
    auto was_written = [written](uint8_t item) {
        return written == nullptr || written->Fingerprint(item).has_value();
    };
    if (level == VerifyLevel::kOff) {
        return kOk;
    }
    ReadChannels(r, commands, image, out);
    if (image.alarm_zones && !r.Failed()) {
        AlarmZoneBlock block;
        if (r.Took(commands.GetAlarmZones(image.alarm_zones->channel, block),
                   cmd::kGetAlarmZones)) {
            out.alarm_zones = block;
        }
    }
    for (size_t i = 0; i < image.text_lines.size() && !r.Failed(); ++i) {
        auto line = static_cast<uint8_t>(i + 1);
        std::string text;
        if (r.Took(commands.GetTextLine(line, text), cmd::kGetTextLine)) {
            out.text_lines[line] = text;
        }
    }
    if (image.actions && !r.Failed()) {
        std::vector<ActionEntry> actions;
        if (r.Took(commands.GetActionTable(actions), cmd::kGetActionTable)) {
            out.actions = actions;
        }
    }
    // These two items are read whatever the image holds, and Differences compares them
    // unconditionally as well.
    r.Item(kItemReportTexts, out);
    r.Item(kItemReportSettings, out);
    if (image.activation_energy) {
        r.Item(kItemActivationEnergy, out);
    }
    if (was_written(kItemFileBundle)) {
        r.Item(kItemFileBundle, out);
    }
    std::string password;
    if (!r.Failed() && r.Took(commands.GetPassword(password), cmd::kGetPassword)) {
        out.password = password;
    }
    if (level == VerifyLevel::kAll) {
        for (const FileItem& file : kLargeFiles) {
            if (was_written(file.item)) {
                r.Item(file.item, out);
            }
        }
    }
    // Still kOk when refusals were left out; the gaps then show only as values missing from `out`.
    return r.Failure();
}

std::vector<int32_t> Differences(const Readback& read, const LoggerImage& image,
                                 const WrittenItems& written, VerifyLevel level) {
    std::vector<int32_t> out;
    if (level == VerifyLevel::kOff) {
        return out;
    }
    ChannelDifferences(read, image, out);
    // An image without alarm zones skips the check, but one with them needs an answer: no block
    // read is as bad as a different one.
    if (image.alarm_zones &&
        (!read.alarm_zones || PackedZones(*read.alarm_zones) != PackedZones(*image.alarm_zones))) {
        out.push_back(VerifyFailureCode(VerifySetting::kAlarmZones));
    }
    for (size_t i = 0; i < image.text_lines.size(); ++i) {
        auto line = static_cast<uint8_t>(i + 1);
        const std::string* text = Find(read.text_lines, line);
        if (text == nullptr || *text != SentTextLine(image.text_lines[i])) {
            out.push_back(VerifyFailureCode(VerifySetting::kTextLine, line));
        }
    }
    // ActionEntries brings the image's actions into the list form that the logger's answer has, so
    // that both can be packed alike.
    if (image.actions && (!read.actions || PackedActions(*read.actions) !=
                                               PackedActions(ActionEntries(*image.actions)))) {
        out.push_back(VerifyFailureCode(VerifySetting::kActionTable));
    }
    if (!SameItem(read, kItemReportTexts, image.report_texts)) {
        out.push_back(VerifyFailureCode(VerifySetting::kReportTexts));
    }
    if (!SameItem(read, kItemReportSettings, image.report_settings)) {
        out.push_back(VerifyFailureCode(VerifySetting::kReportSettings));
    }
    if (image.activation_energy &&
        !SameItem(read, kItemActivationEnergy, *image.activation_energy)) {
        out.push_back(VerifyFailureCode(VerifySetting::kActivationEnergy));
    }
    // No fingerprint means the bundle was not noted as written, and then there is nothing to
    // compare.
    if (std::optional<std::string> bundle = written.Fingerprint(kItemFileBundle);
        bundle && !SameFingerprint(read, kItemFileBundle, *bundle)) {
        out.push_back(VerifyFailureCode(VerifySetting::kFileBundle));
    }
    // Empty matches empty here, so a logger without a password passes when the image has none; a
    // password that was not read does not.
    if (!read.password || *read.password != image.password) {
        out.push_back(VerifyFailureCode(VerifySetting::kPassword));
    }
    if (level == VerifyLevel::kAll) {
        for (const FileItem& file : kLargeFiles) {
            if (std::optional<std::string> sent = written.Fingerprint(file.item);
                sent && !SameFingerprint(read, file.item, *sent)) {
                out.push_back(VerifyFailureCode(file.setting));
            }
        }
    }
    return out;
}

uint16_t VerifyReadCommand(int32_t code) {
    std::optional<VerifyFailure> failure = ReadVerifyFailureCode(code);
    if (!failure) {
        return 0;
    }
    switch (failure->setting) {
        case VerifySetting::kChannelCount:
            return cmd::kGetChannelCount;
        case VerifySetting::kChannelLimits:
            return cmd::kGetChannelLimits;
        case VerifySetting::kChannelName:
            return cmd::kGetChannelName;
        case VerifySetting::kChannelRecord:
            return cmd::kGetChannelConfig;
        case VerifySetting::kAlarmZones:
            return cmd::kGetAlarmZones;
        case VerifySetting::kTextLine:
            return cmd::kGetTextLine;
        case VerifySetting::kActionTable:
            return cmd::kGetActionTable;
        case VerifySetting::kPassword:
            return cmd::kGetPassword;
        default:
            return cmd::kReadItem;
    }
}

VerifyResult VerifyLogger(CGimpCommands& commands, const LoggerImage& image,
                          const WrittenItems& written, VerifyLevel level) {
    VerifyResult result;
    Readback read;
    // A failed read returns before the comparison, because the values not reached would otherwise
    // be reported as differences and hide the real cause.
    if (ResultCode rc = ReadBack(commands, image, &written, level, read, result.command);
        rc != kOk) {
        result.code = static_cast<int32_t>(rc);
        return result;
    }
    std::vector<int32_t> differences = Differences(read, image, written, level);
    if (!differences.empty()) {
        // The codes are in reading order, so the front one is the earliest setting that differs.
        // With no difference the code stays 0 and no command is named.
        result.code = differences.front();
        result.command = VerifyReadCommand(result.code);
    }
    return result;
}

}  // namespace morvane
