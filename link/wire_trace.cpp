/*
 * Writes the packets crossing the link as JSON lines to a file, pipe or terminal, without making
 * the caller wait for a slow reader. Each line is appended to a pending buffer, and as much of it
 * as the non-blocking descriptor takes is written at once. A write error or a full buffer ends the
 * trace for good, while the program goes on. One mutex guards the descriptor, the buffer and the
 * last command of each slot; Flush and Lose expect it to be held already. Opening by path first
 * checks what is there before anything is overwritten.
 */
#include "link/wire_trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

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

// Returns the object still open; AppendBytes has to follow and close it. "t_ms" must stay the
// first key, because OpenWireTraceFile recognises an earlier trace by it. dir and kind are
// inserted without escaping, so they must be plain words.
std::string Head(uint32_t t_ms, int slot, const char* dir, const char* kind) {
    std::string line = "{\"t_ms\":" + std::to_string(t_ms) + ",\"slot\":" + std::to_string(slot) +
                       ",\"dir\":\"" + dir + "\",\"kind\":\"" + kind + "\"";
    return line;
}

// A redacted body keeps its true length but has an empty "hex", so the line has the usual keys and
// remains valid JSON.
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

// The caller decides on redaction, since a data packet does not itself tell which command it
// belongs to.
std::string WireTraceLine(uint32_t t_ms, int slot, WireDirection dir, const Packet& packet,
                          bool redacted) {
    const char* d = dir == WireDirection::kHost ? "host" : "logger";
    std::string line;
    switch (packet.kind) {
        case kCommandPacket: {
            line = Head(t_ms, slot, d, "command");
            // High byte first, so that code 0x1065 reads "1065" in the trace, unlike its byte
            // order on the wire.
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

// Takes over the descriptor, which Lose or the destructor closes. The name serves only for
// messages.
JsonLinesWireTrace::JsonLinesWireTrace(int fd, std::string name, size_t buffer_limit)
    : fd_(fd), name_(std::move(name)), buffer_limit_(buffer_limit) {
    if (fd_ >= 0) {
        // The present flags are read first, so that adding O_NONBLOCK does not clear the others.
        int flags = ::fcntl(fd_, F_GETFL);
        if (flags >= 0) {
            ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        }
    }
}

JsonLinesWireTrace::JsonLinesWireTrace(std::FILE* file) : name_("trace") {
    if (file != nullptr) {
        // The duplicate must be made before fclose, which closes the original descriptor. The FILE
        // is used up here and must not be touched by the caller again.
        fd_ = ::dup(::fileno(file));
        std::fclose(file);
        int flags = fd_ >= 0 ? ::fcntl(fd_, F_GETFL) : -1;
        if (flags >= 0) {
            ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
        }
    }
}

JsonLinesWireTrace::~JsonLinesWireTrace() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0) {
        Flush();  // one last non-blocking attempt; what a stalled reader leaves is dropped
        if (!pending_.empty()) {
            Lose("the reader did not take the last " + std::to_string(pending_.size()) + " bytes");
        }
        // Lose may have closed the descriptor in the meantime, either inside Flush or just above.
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
}

bool JsonLinesWireTrace::Lost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lost_;
}

// Ends the trace: fd_ becomes -1, which makes every later Write return at once. The caller holds
// mutex_. The message appears only once, however often this is called.
void JsonLinesWireTrace::Lose(const std::string& reason) {
    if (!lost_) {
        lost_ = true;
        std::string message =
            "morvane: trace " + name_ + ": " + reason + "; tracing stops, programming goes on\n";
        std::fputs(message.c_str(), stderr);
    }
    pending_.clear();
    pending_.shrink_to_fit();
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Writes until the buffer is empty, the descriptor takes no more or an error ends the trace. The
// caller holds mutex_.
void JsonLinesWireTrace::Flush() {
    while (!pending_.empty() && fd_ >= 0) {
        ssize_t n = ::write(fd_, pending_.data(), pending_.size());
        if (n > 0) {
            // A write may take only part of the buffer, even half a line; the rest stays in front
            // and goes out next.
            pending_.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;  // the reader is slow: the lines wait in the buffer
        }
        // A write of 0 bytes counts as a failure too, otherwise the loop might never end.
        Lose(n < 0 ? std::strerror(errno) : "nothing written");
        return;
    }
}

void JsonLinesWireTrace::OnPacket(uint32_t t_ms, int slot, WireDirection dir,
                                  const Packet& packet) {
    bool redacted = false;
    {
        // A data packet belongs to the slot's last command (its answer or its body).
        std::lock_guard<std::mutex> lock(mutex_);
        if (packet.kind == kCommandPacket) {
            // Kept per slot, because several loggers may take turns: after 0x1066 on slot 1, data
            // on slot 1 is redacted while data on slot 2 follows its own last command.
            last_command_[slot] = packet.code;
            redacted = CarriesPassword(packet.code);
        } else if (packet.kind == kDataPacket) {
            auto it = last_command_.find(slot);
            redacted = it != last_command_.end() && CarriesPassword(it->second);
        }
    }
    // Must stay outside the locked block: Write takes mutex_ itself, and a std::mutex cannot be
    // locked twice by one thread.
    Write(WireTraceLine(t_ms, slot, dir, packet, redacted));
}

void JsonLinesWireTrace::OnUnknown(uint32_t t_ms, int slot, const uint8_t* bytes, size_t size) {
    Write(WireTraceUnknownLine(t_ms, slot, bytes, size));
}

void JsonLinesWireTrace::Write(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0) {
        return;
    }
    // The 1 is for the newline. A line is buffered whole or not at all, and one that alone exceeds
    // the limit ends the trace even if nothing is waiting.
    if (pending_.size() + line.size() + 1 > buffer_limit_) {
        Lose("the reader does not keep up (" + std::to_string(buffer_limit_ >> 10) +
             " KiB waiting)");
        return;
    }
    pending_ += line;
    pending_ += '\n';
    // Bytes left from earlier lines go out first, since the new line was appended behind them.
    Flush();
}

namespace {

// Every line of our traces starts with this.
constexpr char kTraceStart[] = "{\"t_ms\":";

// Closes the descriptor if there is one and returns null, so callers can refuse in a single
// return. The reason is already a string by then, so close cannot change the errno it was made
// from.
std::unique_ptr<JsonLinesWireTrace> Refuse(const std::string& path, const std::string& reason,
                                           std::string* error, int fd = -1) {
    if (fd >= 0) {
        ::close(fd);
    }
    if (error != nullptr) {
        *error = path + ": " + reason;
    }
    return nullptr;
}

}  // namespace

// Tries to create a new file first and looks at an existing one only if that fails. The checks are
// made on the opened descriptor, not on the path, so what is checked is what gets written.
std::unique_ptr<JsonLinesWireTrace> OpenWireTraceFile(const std::string& path, std::string* error) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, O_NONBLOCK keeps the opening
    // of a pipe from waiting, and O_NOCTTY keeps a terminal from becoming the controlling one.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | kFlags, 0644);
    if (fd >= 0) {
        return std::make_unique<JsonLinesWireTrace>(fd, path);
    }
    if (errno == EISDIR) {
        return Refuse(path, "not a regular file, pipe or terminal (a folder)", error);
    }
    if (errno != EEXIST) {
        return Refuse(path, std::strerror(errno), error);
    }
    // Something is there already. Read access lets a file be checked (and a
    // FIFO opened without a reader of its own would fail with ENXIO).
    fd = ::open(path.c_str(), O_RDWR | kFlags);
    // Something writable but not readable can still serve, such as a pipe with mode 0200. A
    // regular file opened this way passes only if empty, because the pread below fails.
    if (fd < 0 && errno == EACCES) {
        fd = ::open(path.c_str(), O_WRONLY | kFlags);
    }
    if (fd < 0) {
        return Refuse(path,
                      errno == ELOOP   ? "a symbolic link; a trace is never written through one"
                      : errno == ENXIO ? "a pipe without a reader"
                                       : std::strerror(errno),
                      error);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        return Refuse(path, std::strerror(errno), error, fd);
    }
    // Another user's file or pipe (in a shared folder such as /tmp, planted
    // or not) is never written into, by root neither.
    if ((S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode)) && st.st_uid != ::geteuid()) {
        return Refuse(path,
                      "belongs to another user (uid " + std::to_string(st.st_uid) +
                          "); a trace is only written into a file or pipe of your own",
                      error, fd);
    }
    // Pipes and terminals hold no earlier content to check or cut. A character device that is no
    // terminal, such as /dev/null, is refused further down.
    if (S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && ::isatty(fd) == 1)) {
        // A reader that goes away must end the trace, not the program.
        std::signal(SIGPIPE, SIG_IGN);
        // With SIGPIPE ignored, which holds for the whole process, a write without a reader fails
        // with EPIPE and Flush ends the trace.
        return std::make_unique<JsonLinesWireTrace>(fd, path);
    }
    if (!S_ISREG(st.st_mode)) {
        return Refuse(path, "not a regular file, pipe or terminal", error, fd);
    }
    if (st.st_size > 0) {
        // Eight bytes, without the terminator of kTraceStart; a shorter file gives a short read
        // and is refused.
        char head[sizeof kTraceStart - 1] = {};
        ssize_t n = ::pread(fd, head, sizeof head, 0);
        if (n != static_cast<ssize_t>(sizeof head) ||
            std::memcmp(head, kTraceStart, sizeof head) != 0) {
            return Refuse(path, "exists and is not a trace file; it is left as it is", error, fd);
        }
    }
    // Only now is old content dropped, after every check has passed. pread did not move the file
    // offset, so the new trace starts at byte 0.
    if (::ftruncate(fd, 0) != 0) {
        return Refuse(path, std::strerror(errno), error, fd);
    }
    return std::make_unique<JsonLinesWireTrace>(fd, path);
}

}  // namespace morvane
