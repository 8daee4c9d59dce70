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
//                       u16 count of how often the record was written; record
//                       bytes 2-5 are the logger's own (a u32 count of writes)
//   read counterparts   0DC0, 0DC6, 0DC9, 1047, 1058, 0150, 0144, 0146, 0289,
//                       03C0, 03C4 answer what the host wrote
// Statuses: a command the logger does not know, or one its model does not have
// (sim/model_commands.h), is answered with status 0x01;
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
    uint8_t kind = 1;         // 1 temperature, 3 humidity
    uint16_t probe_word = 0;  // bit 15 external probe, low byte the probe type
};

struct LoggerModelConfig {
    uint16_t model = 10;  // 10 KLV20, 11 KLV21, 12 or 268 KLV23
    uint32_t serial = 1000001;
    uint16_t firmware_version = 126;  // hundredths: 126 is 1.26
    uint8_t firmware_build = 1;
    uint32_t firmware_build_time = 1577836800;  // 2020-01-01 00:00 UTC
    // The stored password (the MD5 digest text the host writes); empty: none.
    std::string password;
    bool single_use = false;       // extended sub-id 5, byte 0
    bool programmed_once = false;  // extended sub-id 5, byte 1
    int32_t expiry_time = 0;       // extended sub-id 8; 0: none
    // The mask the logger reports before anything is written (0x8000: item 18).
    uint16_t item_mask = 0x8000;
    // Item 18: the format list; nullopt: built from the two formats below.
    std::optional<std::vector<uint8_t>> formats_answer;
    uint16_t language_format = 101;
    uint16_t language_package_version = 1;
    uint16_t language_id = 9;
    uint16_t layout_format = 100;
    // The hardware channels; empty: the model's own (one temperature channel;
    // a KLV21 adds a humidity channel on probe 164).
    std::vector<SimChannel> channels;

    // Faults of the command set. A command answered with an error status
    // changes nothing the logger keeps.
    std::optional<uint16_t> fault_command;  // this command is answered with fault_status
    uint8_t fault_status = 0xA0;
    std::optional<uint16_t> short_answer_command;  // this command's data answer is cut ...
    uint32_t short_answer_by = 2;                  // ... by this many bytes
    // Dropped writes: this command is acknowledged as done and nothing of it
    // is kept (a written item's data packet is dropped with it).
    std::optional<uint16_t> forget_command;
    // This item is kept with one byte changed (a flash page that did not take).
    std::optional<uint8_t> corrupt_item;
};

// Everything the host has written, as the logger keeps it.
struct LoggerModelState {
    std::string password;  // empty: none
    std::map<uint8_t, std::vector<uint8_t>> items;
    std::map<uint16_t, std::vector<uint8_t>> extended;
    std::vector<std::array<uint8_t, 25>> channel_records;    // by channel - 1
    std::vector<uint16_t> channel_writes;                    // by channel - 1
    std::map<uint8_t, std::vector<uint8_t>> channel_limits;  // 8 bytes by channel
    std::map<uint8_t, std::string> channel_names;
    std::optional<std::array<uint16_t, 2>> channel_count;
    std::map<uint8_t, std::array<uint8_t, 32>> text_lines;
    std::optional<std::vector<uint8_t>> action_table;  // count and entries as sent
    std::optional<std::vector<uint8_t>> alarm_zones;   // 74 bytes
    std::optional<uint16_t> alarm_delay;
    std::optional<uint8_t> alarm_led;
    std::optional<uint8_t> display_enabled;
    std::optional<int16_t> time_zone_offset;
    std::optional<std::vector<uint8_t>> daylight_saving;    // 7 bytes
    std::optional<std::vector<uint8_t>> start_parameters;   // 11 bytes
    std::map<uint8_t, std::vector<uint8_t>> logger_values;  // value bytes by index
    int32_t clock = 0;
    bool started = false;
    bool programmed_once = false;
    uint32_t rejected_data = 0;  // data bodies that did not match their announcement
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
    static std::vector<uint8_t> FormatsItem(uint16_t language_format, uint16_t layout_format);

private:
    SimAnswer Handle(uint16_t code, const std::vector<uint8_t>& payload);
    SimAnswer HandleIdentity(uint16_t code, const std::vector<uint8_t>& payload, bool& known);
    SimAnswer HandleStorage(uint16_t code, const std::vector<uint8_t>& payload, bool& known);
    SimAnswer HandleChannels(uint16_t code, const std::vector<uint8_t>& payload, bool& known);
    SimAnswer HandleSettings(uint16_t code, const std::vector<uint8_t>& payload, bool& known);
    SimAnswer ReadItem(uint8_t item) const;
    SimAnswer ReadExtended(uint16_t sub_id) const;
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
    // The last command was a forgotten WriteItem: its data packet is dropped.
    bool forgetting_data_ = false;
};

}  // namespace morvane
