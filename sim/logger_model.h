#pragma once
// The command set of a simulated logger: what a KLV20, KLV21 or KLV23 answers
// to each command of the programming flow and what it keeps of every write.
// It plugs into SimulatedLogger as its ISimCommandHandler and sees only the
// codes, payloads and data bodies that arrive over the simulated wire.
//
// Answers (all values little-endian):
//   0C84 type           u16 model code (10, 11, 12 or 268)
//   0C89 device info    30 bytes: @0 u32 serial, @4 u16 model, @6 u16 firmware
//                       version, @8 u8 build, @9 21 zero bytes
//   0A00 firmware       @0 u32 build time, @4 u16 version (hundredths), @6 u8 build
//   1065 password       32 bytes: the stored text zero-padded; 32 x 0xFF when none
//   1063 item mask      u16: the configured mask plus the bit of every item written
//   1062 read item      the item's bytes; items 15, 16 and 18 answer the headers
//                       of the stored layout and language and the format list
//   12C0 extended       sub-id 5: 2 bytes (single-use, programmed once); sub-id 8:
//                       i32 expiry time; any other sub-id is a write and is kept
//   0DC2 channel record the 23 record bytes after the channel number, then a
//                       u16 count of how often the record was written
//   read counterparts   0DC0, 0DC6, 0DC9, 1047, 1058, 0150, 0144, 0146, 0289,
//                       03C0, 03C4 answer what the host wrote
// Statuses: a command the logger does not know is answered with status 0x01;
// a payload of the wrong shape with 0x02; an item, channel, line or sub-id
// that does not exist with 0x03.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_command_handler.h"

namespace morvane {

constexpr uint8_t kSimStatusUnknownCommand = 0x01;
constexpr uint8_t kSimStatusBadPayload = 0x02;
constexpr uint8_t kSimStatusNotFound = 0x03;

// One channel as the logger's hardware has it.
struct SimChannel {
    uint8_t kind = 1;        // 1 temperature, 3 humidity
    uint16_t probeWord = 0;  // bit 15 external probe, low byte the probe type
};

struct LoggerModelConfig {
    uint16_t model = 10;  // 10 KLV20, 11 KLV21, 12 or 268 KLV23
    uint32_t serial = 1000001;
    uint16_t firmwareVersion = 126;  // hundredths: 126 is 1.26
    uint8_t firmwareBuild = 1;
    uint32_t firmwareBuildTime = 1577836800;  // 2020-01-01 00:00 UTC
    // The stored password (the MD5 digest text the host writes); empty: none.
    std::string password;
    bool singleUse = false;       // extended sub-id 5, byte 0
    bool programmedOnce = false;  // extended sub-id 5, byte 1
    int32_t expiryTime = 0;       // extended sub-id 8; 0: none
    // The mask the logger reports before anything is written (0x8000: item 18).
    uint16_t itemMask = 0x8000;
    // Item 18: the format list; nullopt: built from the two formats below.
    std::optional<std::vector<uint8_t>> formatsAnswer;
    uint16_t languageFormat = 101;
    uint16_t languagePackageVersion = 1;
    uint16_t languageId = 9;
    uint16_t layoutFormat = 100;
    // The hardware channels; empty: the model's own (one temperature channel;
    // a KLV21 adds a humidity channel on probe 164).
    std::vector<SimChannel> channels;

    // Faults of the command set.
    std::optional<uint16_t> faultCommand;  // this command is answered with faultStatus
    uint8_t faultStatus = 0xA0;
    std::optional<uint16_t> shortAnswerCommand;  // this command's data answer is cut ...
    uint32_t shortAnswerBy = 2;                  // ... by this many bytes
};

// Everything the host has written, as the logger keeps it.
struct LoggerModelState {
    std::string password;  // empty: none
    std::map<uint8_t, std::vector<uint8_t>> items;
    std::map<uint16_t, std::vector<uint8_t>> extended;
    std::vector<std::array<uint8_t, 25>> channelRecords;    // by channel - 1
    std::vector<uint16_t> channelWrites;                    // by channel - 1
    std::map<uint8_t, std::vector<uint8_t>> channelLimits;  // 8 bytes by channel
    std::map<uint8_t, std::string> channelNames;
    std::optional<std::array<uint16_t, 2>> channelCount;
    std::map<uint8_t, std::array<uint8_t, 32>> textLines;
    std::optional<std::vector<uint8_t>> actionTable;  // count and entries as sent
    std::optional<std::vector<uint8_t>> alarmZones;   // 74 bytes
    std::optional<uint16_t> alarmDelay;
    std::optional<uint8_t> alarmLed;
    std::optional<uint8_t> displayEnabled;
    std::optional<int16_t> timeZoneOffset;
    std::optional<std::vector<uint8_t>> daylightSaving;    // 7 bytes
    std::optional<std::vector<uint8_t>> startParameters;   // 11 bytes
    std::map<uint8_t, std::vector<uint8_t>> loggerValues;  // value bytes by index
    int32_t clock = 0;
    bool started = false;
    bool programmedOnce = false;
    uint32_t rejectedData = 0;  // data bodies that did not match their announcement
};

class LoggerModel final : public ISimCommandHandler {
public:
    explicit LoggerModel(LoggerModelConfig config = {});

    SimAnswer OnCommand(uint16_t code, const std::vector<uint8_t>& payload) override;
    void OnData(const std::vector<uint8_t>& body) override;

    LoggerModelConfig Config() const;
    // A copy of what the logger holds now.
    LoggerModelState State() const;

    // The item-18 format list: i16 count, then (i16 kind, u16 value) entries;
    // kind 0 the language format, kind 1 the layout format.
    static std::vector<uint8_t> FormatsItem(uint16_t languageFormat, uint16_t layoutFormat);

private:
    SimAnswer Handle(uint16_t code, const std::vector<uint8_t>& payload);
    SimAnswer HandleIdentity(uint16_t code, const std::vector<uint8_t>& payload, bool& known);
    SimAnswer HandleStorage(uint16_t code, const std::vector<uint8_t>& payload, bool& known);
    SimAnswer HandleChannels(uint16_t code, const std::vector<uint8_t>& payload, bool& known);
    SimAnswer HandleSettings(uint16_t code, const std::vector<uint8_t>& payload, bool& known);
    SimAnswer ReadItem(uint8_t item) const;
    SimAnswer ReadExtended(uint16_t subId) const;
    uint16_t ItemMask() const;

    mutable std::mutex mutex_;
    LoggerModelConfig config_;
    LoggerModelState state_;
    // The data body announced by the last WriteItem.
    struct PendingItem {
        uint8_t item = 0;
        uint32_t length = 0;
    };
    std::optional<PendingItem> pending_;
};

}  // namespace morvane
