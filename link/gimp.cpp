#include "link/gimp.h"

#include <utility>

namespace morvane {

CGimp::~CGimp() {
    if (link_ != nullptr && link_->Owner() == this) {
        link_->SetOwner(nullptr);
    }
}

ResultCode CGimp::AttachLink(CLayer2Protocol* link) {
    if (link_ != nullptr && link_ != link && link_->Owner() == this) {
        link_->SetOwner(nullptr);
    }
    link_ = link;
    connected_ = false;
    open_ = false;
    if (link_ != nullptr) {
        link_->SetOwner(this);
    }
    return kOk;
}

ResultCode CGimp::Connect() {
    if (link_ == nullptr) {
        return kErrNoLink;
    }
    if (connected_) {
        Disconnect();
    }
    ResultCode rc = link_->Connect();
    if (rc == kOk) {
        connected_ = true;
    }
    return rc;
}

ResultCode CGimp::Disconnect() {
    if (link_ == nullptr) {
        return kErrNoLink;
    }
    if (!connected_) {
        return kOk;
    }
    if (open_) {
        Close();
    }
    connected_ = false;
    return link_->Disconnect();
}

ResultCode CGimp::Open(const DeviceRecord& record) {
    if (link_ == nullptr) {
        return kErrNoLink;
    }
    address_ = record.address;
    ResultCode rc = link_->Open(record);
    if (rc == kOk) {
        open_ = true;
    }
    return rc;
}

ResultCode CGimp::Close() {
    if (link_ == nullptr) {
        return kErrNoLink;
    }
    ResultCode rc = link_->Close();
    if (rc == kOk) {
        open_ = false;
    }
    return rc;
}

ResultCode CGimp::SendCommand(uint16_t code, const uint8_t* payload, size_t length) {
    last_command_ = code;
    if (link_ == nullptr) {
        return kErrNoLink;
    }
    if (!connected_) {
        return kErrNotConnected;
    }
    // The length byte cannot say more than 255; refuse rather than send a
    // cut payload the logger would misread.
    if (length > kMaxCommandPayload) {
        return kErrPayloadTooLong;
    }
    if (link_->StopRequested()) {
        return kErrCancelled;  // stopping: nothing more goes to the logger
    }
    Packet command = Packet::Command(code);
    command.station = station_;
    command.address = address_;
    if (payload != nullptr && length > 0) {
        command.body.assign(payload, payload + length);
    }
    ResultCode rc = link_->WritePacket(command);
    if (rc != kOk) {
        return rc;
    }
    // Wait for the acknowledge; a busy logger restarts the time-out.
    uint32_t start = clock_->NowMs();
    ResultCode last = kErrReadFailed;
    for (;;) {
        if (link_->StopRequested()) {
            return kErrCancelled;  // a logger busy for ever holds no shutdown
        }
        if (static_cast<uint32_t>(clock_->NowMs() - start) >= transaction_timeout_ms_) {
            return last;
        }
        Packet answer;
        last = link_->ReadPacket(answer);
        // A failed read is tried again after a pause until the time runs out.
        // That includes a command packet from the logger (the link reports it
        // as kErrNotSupported): a logger may send one before its acknowledge.
        if (last != kOk) {
            clock_->SleepMs(kAckRetryPauseMs);
            continue;
        }
        if (answer.kind != kAckPacket) {
            return kErrUnexpectedPacket;
        }
        if (answer.status == kAckBusy) {
            start = clock_->NowMs();
            continue;
        }
        return answer.status == kAckDone ? kOk : LoggerStatusCode(answer.status);
    }
}

ResultCode CGimp::SendData(const uint8_t* body, size_t length) {
    std::vector<uint8_t> copy;
    if (body != nullptr && length > 0) {
        copy.assign(body, body + length);
    }
    return SendData(std::move(copy));
}

ResultCode CGimp::SendData(std::vector<uint8_t>&& body) {
    if (link_ == nullptr) {
        return kErrNoLink;
    }
    if (!connected_) {
        return kErrNotConnected;
    }
    if (link_->StopRequested()) {
        return kErrCancelled;
    }
    Packet data = Packet::Data(std::move(body));
    data.station = station_;
    data.address = address_;
    return link_->WritePacket(data);
}

ResultCode CGimp::ReceivePacket(Packet& packet) {
    if (link_ == nullptr) {
        return kErrNoLink;
    }
    ResultCode rc = link_->ReadPacket(packet);
    // The link's own failures, a command packet from the logger
    // (kErrNotSupported) included, pass through unchanged.
    if (rc == kOk && packet.kind != kAckPacket && packet.kind != kDataPacket) {
        return kErrUnexpectedPacket;
    }
    return rc;
}

void PumpMessages(uint32_t max_ms) {
    SystemClock::Instance().SleepMs(max_ms);
}

}  // namespace morvane
