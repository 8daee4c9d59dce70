#include "link/wire_trace.h"

#include <cerrno>
#include <cstring>

namespace morvane {
namespace {

void AppendHex(std::string& out, const uint8_t* bytes, size_t size) {
    static const char kDigits[] = "0123456789abcdef";
    out.reserve(out.size() + 2 * size);
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
}

std::string Head(uint32_t t_ms, int slot, const char* dir, const char* kind) {
    std::string line = "{\"t_ms\":" + std::to_string(t_ms) + ",\"slot\":" + std::to_string(slot) +
                       ",\"dir\":\"" + dir + "\",\"kind\":\"" + kind + "\"";
    return line;
}

void AppendBytes(std::string& line, const uint8_t* bytes, size_t size, bool redacted = false) {
    line += ",\"length\":" + std::to_string(size) + ",\"hex\":\"";
    if (redacted) {
        line += "\",\"redacted\":true}";
        return;
    }
    AppendHex(line, bytes, size);
    line += "\"}";
}

// The logger's password commands (get 0x1065, set 0x1066) carry its password
// digest, which must not reach a trace file in the clear.
bool CarriesPassword(uint16_t code) {
    return code == 0x1065 || code == 0x1066;
}

}  // namespace

std::string WireTraceLine(uint32_t t_ms, int slot, WireDirection dir, const Packet& packet,
                          bool redacted) {
    const char* d = dir == WireDirection::kHost ? "host" : "logger";
    std::string line;
    switch (packet.kind) {
        case kCommandPacket: {
            line = Head(t_ms, slot, d, "command");
            uint8_t code[2] = {static_cast<uint8_t>(packet.code >> 8),
                               static_cast<uint8_t>(packet.code)};
            line += ",\"code\":\"";
            AppendHex(line, code, 2);
            line += "\"";
            break;
        }
        case kAckPacket:
            line = Head(t_ms, slot, d, "ack");
            line += ",\"status\":\"";
            AppendHex(line, &packet.status, 1);
            line += "\"";
            break;
        case kDataPacket:
            line = Head(t_ms, slot, d, "data");
            break;
        default:
            line = Head(t_ms, slot, d, "unknown");
            break;
    }
    AppendBytes(line, packet.body.data(), packet.body.size(), redacted);
    return line;
}

std::string WireTraceUnknownLine(uint32_t t_ms, int slot, const uint8_t* bytes, size_t size) {
    std::string line = Head(t_ms, slot, "logger", "unknown");
    AppendBytes(line, bytes, size);
    return line;
}

JsonLinesWireTrace::~JsonLinesWireTrace() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

void JsonLinesWireTrace::OnPacket(uint32_t t_ms, int slot, WireDirection dir,
                                  const Packet& packet) {
    bool redacted = false;
    {
        // A data packet belongs to the slot's last command (its answer or its body).
        std::lock_guard<std::mutex> lock(mutex_);
        if (packet.kind == kCommandPacket) {
            last_command_[slot] = packet.code;
            redacted = CarriesPassword(packet.code);
        } else if (packet.kind == kDataPacket) {
            auto it = last_command_.find(slot);
            redacted = it != last_command_.end() && CarriesPassword(it->second);
        }
    }
    Write(WireTraceLine(t_ms, slot, dir, packet, redacted));
}

void JsonLinesWireTrace::OnUnknown(uint32_t t_ms, int slot, const uint8_t* bytes, size_t size) {
    Write(WireTraceUnknownLine(t_ms, slot, bytes, size));
}

void JsonLinesWireTrace::Write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == nullptr) {
        return;
    }
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    std::fflush(file_);
}

std::unique_ptr<JsonLinesWireTrace> OpenWireTraceFile(const std::string& path, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "we");
    if (f == nullptr) {
        if (error != nullptr) {
            *error = path + ": " + std::strerror(errno);
        }
        return nullptr;
    }
    return std::make_unique<JsonLinesWireTrace>(f);
}

}  // namespace morvane
