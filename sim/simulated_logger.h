#pragma once
// A simulated logger at the level of HID reports. It never sees the host's
// objects: it takes output reports (byte 0 the report ID), joins their
// contents into packets, and answers with input reports of its own report
// length that carry acknowledges and data packets.
//
// Plugging in a command set: implement ISimCommandHandler
// (sim/sim_command_handler.h) and hand it to the logger:
//
//   auto model = std::make_shared<MyHandler>();   // OnCommand / OnData
//   auto logger = std::make_shared<SimulatedLogger>(model, SimLoggerConfig{});
//   SimulatedHidPlatform platform(clock);
//   platform.Plug(logger);                         // now listed and openable
//
// For every complete command packet the logger calls OnCommand(code,
// payload) and sends what the SimAnswer says: busy acknowledges while
// busy_ms runs, then the status, then the data packet if there is one.
// Every complete data packet from the host goes to OnData. Faults
// (SimLoggerConfig) are applied by the logger on top of the handler's
// answers, so every handler gets them for free.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/sim_command_handler.h"

namespace morvane {

struct SimLoggerConfig {
    // Report lengths, report-ID byte included (65: full-speed, 64 data bytes).
    uint32_t input_report_length = 65;
    uint32_t output_report_length = 65;
    uint8_t report_id = 0;
    // Interval between busy acknowledges.
    uint32_t busy_interval_ms = 600;
    // Wire time per report in either direction; 1000 models a full-speed
    // link (one 64-byte report per 1 ms frame). 0: no latency.
    uint32_t report_latency_us = 0;

    // Faults.
    bool no_answer = false;  // commands get no answer at all
    uint32_t busy_acks = 0;  // each command answered busy this often first
    // This command is answered with error_status and not handed to the
    // handler: the logger keeps nothing of it.
    std::optional<uint16_t> error_command;
    uint8_t error_status = 0xA0;
    // Answer commands with a packet of this kind byte instead of the
    // acknowledge (0x80: a data packet with an empty body; 0x00: a command
    // packet; anything else: a 12-byte header with that first byte).
    std::optional<uint8_t> answer_kind;
    // Unsolicited command packets sent before the answer, stray_interval_ms
    // apart from the command on; the answer follows one interval after the
    // last of them.
    uint32_t stray_packets = 0;
    uint32_t stray_interval_ms = 200;
    // Data answers sent this many bytes longer (or, negative, shorter) than
    // the handler gives; the length field tells the changed length.
    int32_t answer_length_delta = 0;
    // Unplugged once this many reports (both directions) crossed; -1 never.
    int64_t unplug_after_reports = -1;
};

// One input report and how long after the triggering output report the
// logger has it ready (processing time, busy intervals).
struct SimInputReport {
    uint64_t ready_after_us = 0;
    std::vector<uint8_t> bytes;
};

struct SimLoggerCounters {
    uint32_t output_reports = 0;
    uint32_t commands = 0;
    uint32_t data_packets = 0;
    uint32_t ignored_reports = 0;  // reports outside any packet with an unknown kind
    uint16_t last_code = 0;
    std::vector<uint8_t> last_payload;
    std::vector<uint8_t> last_data;
    std::vector<uint8_t> last_command_packet;  // header + payload as received
};

class SimulatedLogger {
public:
    explicit SimulatedLogger(std::shared_ptr<ISimCommandHandler> handler,
                             SimLoggerConfig config = {});

    // One output report from the host. Appends the input reports the logger
    // sends in answer, in order.
    void OnOutputReport(const uint8_t* report, size_t length, std::vector<SimInputReport>& answers);

    SimLoggerConfig Config() const;
    void SetConfig(const SimLoggerConfig& config);
    SimLoggerCounters Counters() const;
    // The logger was plugged in (again). Its USB side starts afresh: a packet
    // that an unplug cut off half-way is gone, and the next report must start
    // a new packet. What the logger stores is kept.
    void Attach();
    ISimCommandHandler& Handler() const { return *handler_; }

    // The input reports that carry one packet, cut at the logger's input
    // report length (byte 0 the report ID, zero padding).
    static std::vector<std::vector<uint8_t>> CutIntoReports(const std::vector<uint8_t>& packet,
                                                            uint32_t report_length,
                                                            uint8_t report_id);

private:
    void OnPacket(std::vector<SimInputReport>& answers);
    void Answer(const SimAnswer& answer, std::vector<SimInputReport>& answers);
    void Send(const std::vector<uint8_t>& packet, uint64_t ready_after_us,
              std::vector<SimInputReport>& answers);

    mutable std::mutex mutex_;
    std::shared_ptr<ISimCommandHandler> handler_;
    SimLoggerConfig config_;
    SimLoggerCounters counters_;
    // The packet being joined from output reports.
    std::vector<uint8_t> incoming_;
    size_t incoming_expected_ = 0;  // total packet size once the header is known
};

}  // namespace morvane
