/*
 * Turns output reports from the host into packets, and packets into timed input reports.
 * OnOutputReport joins report contents in incoming_ until the size told by the header is reached;
 * OnPacket then gives the body to the handler and builds whatever the settings and the handler's
 * answer call for, which Send cuts into reports. Ready times are offsets from the triggering
 * report, and nothing here waits. One mutex guards the half-joined packet, the settings and the
 * counters. It is held while the handler runs, so a handler must not call back into the locking
 * methods of its logger.
 */
#include "sim/simulated_logger.h"

#include <algorithm>

#include "base/byte_io.h"

namespace morvane {
namespace {

// The logger does not take a data packet longer than this from the host.
constexpr uint32_t kMaxIncomingBody = 16u * 1024 * 1024;

}  // namespace

SimulatedLogger::SimulatedLogger(std::shared_ptr<ISimCommandHandler> handler,
                                 SimLoggerConfig config)
    : handler_(std::move(handler)), config_(config) {}

SimLoggerConfig SimulatedLogger::Config() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return config_;
}

// Takes effect with the next packet that is completed; a packet half joined at this moment is
// kept, and answers already handed out do not change.
void SimulatedLogger::SetConfig(const SimLoggerConfig& config) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = config;
}

void SimulatedLogger::Attach() {
    std::lock_guard<std::mutex> lock(mutex_);
    incoming_.clear();
    incoming_expected_ = 0;
}

SimLoggerCounters SimulatedLogger::Counters() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counters_;
}

std::vector<std::vector<uint8_t>> SimulatedLogger::CutIntoReports(
    const std::vector<uint8_t>& packet, uint32_t report_length, uint8_t report_id) {
    std::vector<std::vector<uint8_t>> reports;
    // A 65-byte report has room for 64 bytes after the report ID, so a 100-byte packet gives two
    // reports: 64 bytes, then 36 and 28 zeros. Lengths 0 and 1 are handled as 2, which keeps the
    // loop step above zero.
    const size_t room = report_length > 1 ? report_length - 1 : 1;
    for (size_t off = 0; off < packet.size(); off += room) {
        std::vector<uint8_t> report(std::max<uint32_t>(report_length, 2), 0);
        report[0] = report_id;
        size_t n = std::min(room, packet.size() - off);
        std::copy_n(packet.begin() + static_cast<ptrdiff_t>(off), n, report.begin() + 1);
        reports.push_back(std::move(report));
    }
    return reports;
}

void SimulatedLogger::OnOutputReport(const uint8_t* report, size_t length,
                                     std::vector<SimInputReport>& answers) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counters_.output_reports;
    // Without a byte after the report ID there is nothing to join, and content[0] below would lie
    // outside the report.
    if (length < 2) {
        return;
    }
    const uint8_t* content = report + 1;
    const size_t n = length - 1;
    // The kind byte is tested only while nothing is buffered; later reports continue the packet
    // whatever their first byte is.
    if (incoming_.empty()) {
        if (PacketHeaderSize(content[0]) == 0) {
            ++counters_.ignored_reports;  // not the start of a packet
            return;
        }
        incoming_expected_ = 0;
    }
    incoming_.insert(incoming_.end(), content, content + n);
    if (incoming_expected_ == 0) {
        PacketHeader header;
        if (!ParsePacketHeader(incoming_.data(), incoming_.size(), header)) {
            return;  // header continues in the next report
        }
        // Tested as soon as the header is known, so a huge length field cannot make incoming_
        // grow. The next report is again tested as the start of a packet.
        if (header.kind == kDataPacket && header.length > kMaxIncomingBody) {
            ++counters_.ignored_reports;
            incoming_.clear();
            return;
        }
        incoming_expected_ =
            PacketHeaderSize(header.kind) + (header.kind == kAckPacket ? 0 : header.length);
    }
    if (incoming_.size() >= incoming_expected_) {
        incoming_.resize(incoming_expected_);  // the rest is padding
        OnPacket(answers);
        incoming_.clear();
        incoming_expected_ = 0;
    }
}

void SimulatedLogger::OnPacket(std::vector<SimInputReport>& answers) {
    PacketHeader header;
    ParsePacketHeader(incoming_.data(), incoming_.size(), header);
    const size_t header_size = PacketHeaderSize(header.kind);
    std::vector<uint8_t> body(incoming_.begin() + static_cast<ptrdiff_t>(header_size),
                              incoming_.end());
    // Data from the host gets no acknowledge; only commands go on to the answering code below.
    if (header.kind == kDataPacket) {
        ++counters_.data_packets;
        counters_.last_data = body;
        handler_->OnData(body);
        return;
    }
    if (header.kind != kCommandPacket) {
        return;  // a logger takes no acknowledges
    }
    ++counters_.commands;
    counters_.last_code = header.code;
    counters_.last_payload = body;
    counters_.last_command_packet = incoming_;
    // A command answered with an injected error status is refused as a whole:
    // the handler never sees it, so nothing of it is kept.
    const bool refused = config_.error_command && *config_.error_command == header.code;
    SimAnswer answer =
        refused ? SimAnswer::Status(config_.error_status) : handler_->OnCommand(header.code, body);
    // Tested after the handler has run: the command is counted and takes effect, and just the
    // reply is missing. The same holds for answer_kind below.
    if (config_.no_answer) {
        return;
    }
    // Answers carry the station and address the command came with.
    auto head = [&](uint8_t kind) {
        ByteWriter w;
        w.U8(kind).U8(header.station).Bytes(header.address.data(), kAddressSize);
        return w;
    };
    if (config_.answer_kind) {
        ByteWriter w = head(*config_.answer_kind);
        if (*config_.answer_kind == kDataPacket) {
            w.U32(0);  // @11 body length 0
        } else if (*config_.answer_kind == kCommandPacket) {
            w.U16(header.code).U8(0);  // @11 code, @13 payload length 0
        } else {
            w.U8(kAckDone);
        }
        Send(w.Take(), 0, answers);
        return;
    }
    // Unsolicited command packets first (@11 code, @13 payload length 0).
    const uint64_t stray_us = static_cast<uint64_t>(config_.stray_interval_ms) * 1000;
    // Running ready time of the next packet. Two strays 200 ms apart are ready at 0 and 200000 us,
    // and what follows them starts at 400000 us.
    uint64_t t = 0;
    for (uint32_t k = 0; k < config_.stray_packets; ++k, t += stray_us) {
        Send(head(kCommandPacket).U16(header.code).U8(0).Take(), t, answers);
    }
    const uint64_t interval_us = static_cast<uint64_t>(config_.busy_interval_ms) * 1000;
    uint64_t busy = config_.busy_acks;
    if (answer.busy_ms > 0 && config_.busy_interval_ms > 0) {
        // Rounded up so that the busy time is covered in full: 1500 ms at an interval of 600 ms
        // gives (1500 + 599) / 600 = 3 acknowledges, at 0, 600 and 1200 ms, and the status at 1800
        // ms. The injected busy_acks come on top.
        busy += (answer.busy_ms + config_.busy_interval_ms - 1) / config_.busy_interval_ms;
    }
    for (uint64_t k = 0; k < busy; ++k, t += interval_us) {
        Send(head(kAckPacket).U8(kAckBusy).Take(), t, answers);
    }
    Send(head(kAckPacket).U8(answer.status).Take(), t, answers);
    // Data goes out only behind a kAckDone status, with the same ready time, so order in `answers`
    // is what puts it after the acknowledge.
    if (answer.status == kAckDone && answer.data) {
        std::vector<uint8_t> data = std::move(*answer.data);
        if (config_.answer_length_delta < 0) {
            // The cut is capped at the data size: 10 bytes with a delta of -4 leave 6, and with
            // -20 leave none.
            size_t cut =
                std::min<size_t>(data.size(), -static_cast<int64_t>(config_.answer_length_delta));
            data.resize(data.size() - cut);
        } else {
            data.resize(data.size() + static_cast<size_t>(config_.answer_length_delta), 0);
        }
        // @11 body length (4), @15 body
        ByteWriter w = head(kDataPacket);
        w.U32(static_cast<uint32_t>(data.size())).Bytes(data);
        Send(w.Take(), t, answers);
    }
}

void SimulatedLogger::Send(const std::vector<uint8_t>& packet, uint64_t ready_after_us,
                           std::vector<SimInputReport>& answers) {
    for (auto& report : CutIntoReports(packet, config_.input_report_length, config_.report_id)) {
        answers.push_back(SimInputReport{ready_after_us, std::move(report)});
    }
}

}  // namespace morvane
