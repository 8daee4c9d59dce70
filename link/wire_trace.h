#pragma once
// The wire trace: every packet that crosses the link, as one JSON object per
// line, e.g.
// {"t_ms":12,"slot":0,"dir":"host","kind":"command","code":"0c84","length":0,"hex":""}
// {"t_ms":13,"slot":0,"dir":"logger","kind":"ack","status":"00","length":0,"hex":""}
// {"t_ms":14,"slot":0,"dir":"logger","kind":"data","length":3,"hex":"0a0b0c"}
// t_ms: milliseconds of the link's clock; slot: device-table index of the
// opened logger; dir: "host" or "logger"; kind: "command", "ack", "data"
// (or "unknown" with the first report's bytes); code: four hex digits
// (commands); status: two hex digits (acknowledges); length: payload or body
// length; hex: the payload or body bytes in lower-case hex.
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "link/packet.h"

namespace morvane {

enum class WireDirection { kHost, kLogger };

// Receives every packet the link writes or reads.
class IWireTrace {
public:
    virtual ~IWireTrace() = default;
    virtual void OnPacket(uint32_t t_ms, int slot, WireDirection dir, const Packet& packet) = 0;
    // A report whose first byte is no known packet kind.
    virtual void OnUnknown(uint32_t t_ms, int slot, const uint8_t* bytes, size_t size) = 0;
};

// The JSON line for one packet (without the newline). Redacted: the bytes are
// left out ("hex":"", "redacted":true), the length stays.
std::string WireTraceLine(uint32_t t_ms, int slot, WireDirection dir, const Packet& packet,
                          bool redacted = false);
std::string WireTraceUnknownLine(uint32_t t_ms, int slot, const uint8_t* bytes, size_t size);

// Writes the JSON lines to a file, flushed after each line; safe to share
// between threads. The password commands and the data that goes with them are
// written redacted: a trace file never holds the logger's password digest.
class JsonLinesWireTrace final : public IWireTrace {
public:
    explicit JsonLinesWireTrace(std::FILE* file) : file_(file) {}
    ~JsonLinesWireTrace() override;
    void OnPacket(uint32_t t_ms, int slot, WireDirection dir, const Packet& packet) override;
    void OnUnknown(uint32_t t_ms, int slot, const uint8_t* bytes, size_t size) override;

private:
    void Write(const std::string& line);
    std::mutex mutex_;
    std::map<int, uint16_t> last_command_;  // per slot
    std::FILE* file_;
};

// Opens (creates or truncates) a trace file; nullptr and `error` set when
// the file cannot be opened.
std::unique_ptr<JsonLinesWireTrace> OpenWireTraceFile(const std::string& path, std::string* error);

}  // namespace morvane
