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

// Writes the JSON lines to a file, a pipe or a terminal; safe to share between
// threads. The password commands and the data that goes with them are written
// redacted: a trace file never holds the logger's password digest.
//
// Writing never holds up programming or stop: the descriptor is non-blocking,
// lines that a slow reader has not taken yet wait in a bounded buffer, and
// when the buffer is full or a write fails (a full disk, a reader that went
// away) the trace says so once on standard error and ends; programming goes on.
class JsonLinesWireTrace final : public IWireTrace {
public:
    // Takes ownership of `fd`, which is made non-blocking; `name` names it in
    // the message when the trace ends early.
    JsonLinesWireTrace(int fd, std::string name, size_t buffer_limit = kDefaultBufferLimit);
    // For tests and tools: takes ownership of `file` (nullptr traces nothing).
    explicit JsonLinesWireTrace(std::FILE* file);
    ~JsonLinesWireTrace() override;
    void OnPacket(uint32_t t_ms, int slot, WireDirection dir, const Packet& packet) override;
    void OnUnknown(uint32_t t_ms, int slot, const uint8_t* bytes, size_t size) override;

    // True once the trace ended early (its reason went to standard error).
    bool Lost() const;

    static constexpr size_t kDefaultBufferLimit = size_t{4} << 20;

private:
    void Write(const std::string& line);
    void Flush();                          // with mutex_ held
    void Lose(const std::string& reason);  // with mutex_ held
    mutable std::mutex mutex_;
    std::map<int, uint16_t> last_command_;  // per slot
    int fd_ = -1;
    std::string name_;
    std::string pending_;  // lines not yet taken by the reader
    size_t buffer_limit_ = kDefaultBufferLimit;
    bool lost_ = false;
};

// Opens a trace file. It is created when missing; an existing file is only
// reused (and emptied) when it is a trace of ours, so a typo such as
// "--trace config.xml" destroys nothing. A symbolic link is never followed,
// and a file or FIFO of another user is never written into. A FIFO or a
// terminal is written as it is. Anything else (a folder, a device) is
// refused. nullptr and `error` set ("<path>: <reason>") on refusal.
std::unique_ptr<JsonLinesWireTrace> OpenWireTraceFile(const std::string& path, std::string* error);

}  // namespace morvane
