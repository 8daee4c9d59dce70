#include "link/hid_layer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/debug_output.h"
#include "link/wire_trace.h"

namespace morvane {
namespace {

using Lock = std::unique_lock<std::timed_mutex>;

Lock TakeLink(std::timed_mutex& mutex) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer (GCC 12) does not see the timed lock (pthread_mutex_clocklock)
    // and reports its unlock as foreign; take the lock with try_lock, which it sees.
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kLinkMutexTimeoutMs);
    Lock lock(mutex, std::defer_lock);
    while (!lock.try_lock() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return lock;
#else
    return Lock(mutex, std::chrono::milliseconds(kLinkMutexTimeoutMs));
#endif
}

}  // namespace

CHidLayer::CHidLayer(IHidPlatform& platform, IClock& clock)
    : platform_(platform),
      clock_(&clock),
      raw_(kReceiveBufferSize),
      assembly_(kReceiveBufferSize) {}

CHidLayer::~CHidLayer() = default;

ResultCode CHidLayer::EnumerateDevices(std::vector<DeviceRecord>& records) {
    Lock lock = TakeLink(mutex_);
    if (!lock.owns_lock()) {
        return kErrLinkBusy;
    }
    table_.clear();
    std::vector<std::string> paths;
    if (platform_.ListDevices(paths) != kOk) {
        return kErrEnumerationFailed;
    }
    for (const std::string& path : paths) {
        HidDeviceCaps caps;
        if (platform_.QueryDevice(path, caps) != kOk) {
            // The table keeps the entries found so far.
            return kErrEnumerationFailed;
        }
        if (caps.vendor_id != vendor_filter_) {
            continue;
        }
        // A record addresses the table with one byte.
        if (table_.size() > 0xFF) {
            break;
        }
        records.push_back(DeviceRecord::ForIndex(static_cast<uint8_t>(table_.size())));
        table_.push_back(HidDeviceEntry{path, caps});
    }
    return kOk;
}

void CHidLayer::SetDeviceTable(std::vector<HidDeviceEntry> table) {
    Lock lock = TakeLink(mutex_);
    table_ = std::move(table);
}

ResultCode CHidLayer::Open(const DeviceRecord& record) {
    Lock lock = TakeLink(mutex_);
    if (!lock.owns_lock()) {
        return kErrLinkBusy;
    }
    size_t index = record.address[0];
    if (index >= table_.size()) {
        return kErrNoSuchDevice;
    }
    device_.reset();
    open_index_ = -1;
    const HidDeviceEntry& entry = table_[index];
    // A packet needs at least one byte after the report ID each way, and a
    // burst must fit the receive buffer.
    if (entry.caps.input_report_length < 2 || entry.caps.input_report_length > kReceiveBufferSize ||
        entry.caps.output_report_length < 2) {
        return kErrUnusableReports;
    }
    ResultCode rc =
        platform_.OpenDevice(entry.device_path, static_cast<uint16_t>(vendor_filter_), device_);
    if (rc != kOk) {
        device_.reset();
        return rc;
    }
    caps_ = entry.caps;
    open_index_ = static_cast<int>(index);
    report_.assign(caps_.output_report_length, 0);
    device_->SetInputBuffers(kInputBufferCount);
    uint32_t depth = device_->InputQueueDepth();
    // The burst doubles up to half the buffers given to the driver, and never
    // past what the platform really queues for this reader.
    max_burst_ = std::min(kInputBufferCount / 2, depth == 0 ? kInputBufferCount : depth);
    return kOk;
}

ResultCode CHidLayer::OpenDefault() {
    return kErrOpenDefaultNotSupported;
}

ResultCode CHidLayer::Close() {
    Lock lock = TakeLink(mutex_);
    if (!lock.owns_lock()) {
        return kErrLinkBusy;
    }
    device_.reset();
    open_index_ = -1;
    return kOk;
}

ResultCode CHidLayer::Connect() {
    return owner_ == nullptr ? kErrNoLink : kOk;
}

ResultCode CHidLayer::Disconnect() {
    return kOk;
}

ResultCode CHidLayer::Reserved1() {
    return kErrNotSupported;
}

ResultCode CHidLayer::Reserved2() {
    return kErrNotSupported;
}

bool CHidLayer::IsOpen() const {
    return device_ != nullptr;
}

ResultCode CHidLayer::WritePacket(const Packet& packet) {
    Lock lock = TakeLink(mutex_);
    if (!lock.owns_lock()) {
        return kErrLinkBusy;
    }
    if (packet.kind != kCommandPacket && packet.kind != kDataPacket) {
        return kOk;  // the host sends no other kinds
    }
    if (packet.kind == kCommandPacket && packet.body.size() > kMaxCommandPayload) {
        return kErrPayloadTooLong;
    }
    if (device_ == nullptr) {
        return kErrNoDevice;
    }
    // Answers still queued belong to earlier requests.
    device_->FlushInput();
    // The stream is the head, then a data packet's body straight from the
    // packet: a body of many MiB is never copied whole.
    const std::vector<uint8_t> head = SerializePacketHead(packet);
    const uint8_t* body = packet.kind == kDataPacket ? packet.body.data() : nullptr;
    const size_t body_size = packet.kind == kDataPacket ? packet.body.size() : 0;
    const size_t stream_size = head.size() + body_size;
    Trace(true, packet);
    // Each report: @0 report ID 0, @1 the next R-1 stream bytes, zero padding.
    const size_t r = caps_.output_report_length;
    for (size_t off = 0; off < stream_size; off += r - 1) {
        size_t n = std::min(r - 1, stream_size - off);
        report_[0] = 0;
        size_t from_head = off < head.size() ? std::min(n, head.size() - off) : 0;
        if (from_head > 0) {
            std::memcpy(report_.data() + 1, head.data() + off, from_head);
        }
        if (n > from_head) {
            std::memcpy(report_.data() + 1 + from_head, body + (off + from_head - head.size()),
                        n - from_head);
        }
        std::memset(report_.data() + 1 + n, 0, r - 1 - n);
        if (StopRequested()) {
            return kErrCancelled;  // stopping: not one report more
        }
        ResultCode rc = device_->WriteReport(report_.data(), r);
        if (rc != kOk) {
            return rc;
        }
        if (report_counter_ != nullptr) {
            report_counter_->fetch_add(1, std::memory_order_relaxed);
        }
        if (send_progress_ && packet.kind == kDataPacket) {
            send_progress_(off + n, stream_size);
        }
    }
    return kOk;
}

ResultCode CHidLayer::ReadRaw(size_t request, uint8_t* dest, size_t& stripped) {
    stripped = 0;
    const size_t in = caps_.input_report_length;
    size_t received = 0;
    ResultCode rc = ReadReportsStoppable(request, received);
    if (rc != kOk) {
        return rc;
    }
    if (received == 0) {
        return kErrReadFailed;
    }
    DebugOutput("Hid.receivesize : %d\n", static_cast<int>(received));
    if (in < request) {
        // A full read doubles the burst up to the cap and holds it there; only
        // a short read halves it.
        if (received == request) {
            if (2 * burst_ <= max_burst_) {
                burst_ *= 2;
            }
        } else if (burst_ > 2) {
            burst_ /= 2;
        }
    }
    // Drop each report's ID byte; a trailing partial report is dropped too.
    size_t count = received / in;
    if (report_counter_ != nullptr) {
        report_counter_->fetch_add(count, std::memory_order_relaxed);
    }
    for (size_t i = 0; i < count; ++i) {
        std::memcpy(dest + i * (in - 1), raw_.data() + i * in + 1, in - 1);
    }
    stripped = count * (in - 1);
    return kOk;
}

// The receive time-out in slices, so that a stop request ends the wait.
ResultCode CHidLayer::ReadReportsStoppable(size_t request, size_t& received) {
    const size_t in = caps_.input_report_length;
    uint32_t waited = 0;
    for (;;) {
        if (StopRequested()) {
            return kErrCancelled;
        }
        uint32_t slice = std::min(kReadSliceMs, receive_timeout_ms_ - waited);
        ResultCode rc = device_->ReadReports(raw_.data(), request, in, slice, received);
        waited += slice;
        if (rc != ETIMEDOUT || waited >= receive_timeout_ms_) {
            return rc;
        }
    }
}

ResultCode CHidLayer::ReadPacket(Packet& packet) {
    Lock lock = TakeLink(mutex_);
    if (!lock.owns_lock()) {
        return kErrLinkBusy;
    }
    packet = Packet{};
    if (device_ == nullptr) {
        return kErrReadFailed;
    }
    ResultCode rc = ReadPacketLocked(packet);
    if (rc != kOk) {
        packet = Packet{};
    }
    return rc;
}

ResultCode CHidLayer::ReadPacketLocked(Packet& packet) {
    const size_t in = caps_.input_report_length;
    burst_ = 1;
    size_t held = 0;
    if (ResultCode rc = ReadRaw(in, assembly_.data(), held); rc != kOk) {
        return rc == kErrCancelled ? kErrCancelled : kErrReadFailed;
    }
    const uint8_t kind = assembly_[0];
    if (kind == kCommandPacket) {
        TraceUnknown(assembly_.data(), held);
        return kErrNotSupported;
    }
    const size_t header_size = PacketHeaderSize(kind);
    if (header_size == 0) {
        // Not a packet this link knows; the caller sees the kind byte only.
        TraceUnknown(assembly_.data(), held);
        packet.kind = kind;
        return kOk;
    }
    std::vector<uint8_t> first(assembly_.begin(), assembly_.begin() + held);
    // With very short reports the header itself spans several reports.
    while (first.size() < header_size) {
        if (ReadRaw(in, assembly_.data(), held) != kOk) {
            return kErrReadFailed;
        }
        first.insert(first.end(), assembly_.begin(), assembly_.begin() + held);
    }
    PacketHeader header;
    ParsePacketHeader(first.data(), first.size(), header);
    packet.kind = header.kind;
    packet.station = header.station;
    packet.address = header.address;
    if (kind == kAckPacket) {
        packet.status = header.status;
        Trace(false, packet);
        return kOk;
    }
    // Data packet: the length is the logger's word; check it before use.
    const uint32_t total = header.length;
    if (total > kMaxBodyLength) {
        return kErrBodyTooLong;
    }
    packet.body.reserve(total);
    size_t first_part = std::min<size_t>(total, first.size() - header_size);
    packet.body.assign(first.begin() + header_size, first.begin() + header_size + first_part);
    burst_ = std::min(kInitialBurst, max_burst_);
    const size_t max_request = (raw_.size() / in) * in;
    while (packet.body.size() < total) {
        size_t missing = total - packet.body.size();
        size_t request = missing < in * burst_ ? in : std::min(in * burst_, max_request);
        if (ResultCode rc = ReadRaw(request, assembly_.data(), held); rc != kOk) {
            return rc == kErrCancelled ? kErrCancelled : kErrReadFailed;
        }
        size_t take = std::min(held, missing);
        packet.body.insert(packet.body.end(), assembly_.begin(), assembly_.begin() + take);
        if (StopRequested() || (progress_ && total > 32 &&
                                !progress_(static_cast<uint32_t>(packet.body.size()), total))) {
            return kErrCancelled;
        }
    }
    Trace(false, packet);
    return kOk;
}

void CHidLayer::Trace(bool from_host, const Packet& packet) {
    if (trace_ != nullptr) {
        trace_->OnPacket(clock_->NowMs(), open_index_,
                         from_host ? WireDirection::kHost : WireDirection::kLogger, packet);
    }
}

void CHidLayer::TraceUnknown(const uint8_t* bytes, size_t size) {
    if (trace_ != nullptr) {
        trace_->OnUnknown(clock_->NowMs(), open_index_, bytes, size);
    }
}

}  // namespace morvane
