#pragma once
// One error value for every layer: where it came from (its domain), its code
// in that domain, the step and command under way, the system's own text when
// an errno gave it, and the context each layer adds as it passes it up
// ("failed to open the logger: failed to read its serial number: ...").
// Result<T> holds the value of a step or its Error, never both.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace morvane {

enum class ErrorDomain : uint8_t {
    kLink,  // conditions of the USB link and its packets (0x5000000x, 0x8001xxxx, 0x8008xxxx)
    kLoggerStatus,  // the logger answered with its own error status (a byte)
    kCommand,       // a command's arguments or parameter record (0x8003xxxx)
    kProgramming,   // this program's own codes: profile faults, refusals, verification
    kFile,          // a file the profile names does not fit or cannot be read (0x8005xxxx)
    kNetwork,       // a download
    kSystem,        // an errno from the operating system
};

// A stable name of each domain, for diagnostics and tests.
const char* ErrorDomainName(ErrorDomain domain);

class Error {
public:
    Error() = default;
    Error(ErrorDomain domain, int32_t code) : domain_(domain), code_(code) {}

    // An errno, with the system's text for it.
    static Error System(int errno_value);
    // The logger's own status byte.
    static Error LoggerStatus(uint8_t status) {
        return {ErrorDomain::kLoggerStatus, static_cast<int32_t>(status)};
    }

    ErrorDomain Domain() const { return domain_; }
    // The code within the domain: the link's 32-bit code as its bits, the
    // status byte, the program's own negative code, the errno.
    int32_t Code() const { return code_; }
    const std::string& Step() const { return step_; }
    const std::optional<uint16_t>& Command() const { return command_; }
    const std::string& SystemText() const { return system_text_; }
    // Outermost first, as a reader reads them.
    const std::vector<std::string>& Context() const { return context_; }

    // Where it happened; the first layer that knows says so, later ones keep it.
    Error& At(std::string step, std::optional<uint16_t> command = std::nullopt);
    // What the passing layer was doing: "open the logger" reads
    // "failed to open the logger: ...".
    Error& Failed(std::string what);

    // "failed to open the logger: failed to read: <reason>", the reason being
    // the system's text, or the code's domain and number.
    std::string Describe() const;

    bool operator==(const Error&) const = default;

private:
    ErrorDomain domain_ = ErrorDomain::kProgramming;
    int32_t code_ = 0;
    std::string step_;
    std::optional<uint16_t> command_;
    std::string system_text_;
    std::vector<std::string> context_;
};

// The value of a step, or the failure that ended it; never both, never
// neither. E is Error everywhere but where a layer's own failure carries more
// (a download's address and HTTP status).
template <typename Value, typename E = Error>
class [[nodiscard]] Result {
public:
    // Implicit, so that a function returns either the value or the error.
    Result(Value value) : outcome_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Result(E error) : outcome_(std::move(error)) {}      // NOLINT(google-explicit-constructor)

    bool Ok() const { return outcome_.index() == 0; }
    explicit operator bool() const { return Ok(); }
    // Only when Ok().
    Value& operator*() { return std::get<0>(outcome_); }
    const Value& operator*() const { return std::get<0>(outcome_); }
    Value* operator->() { return &std::get<0>(outcome_); }
    const Value* operator->() const { return &std::get<0>(outcome_); }
    // Only when !Ok().
    const E& Error() const { return std::get<1>(outcome_); }
    E& Error() { return std::get<1>(outcome_); }

private:
    std::variant<Value, E> outcome_;
};

// A step that gives nothing but its success.
template <typename E>
class [[nodiscard]] Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

    bool Ok() const { return !error_.has_value(); }
    explicit operator bool() const { return Ok(); }
    const E& Error() const { return *error_; }
    E& Error() { return *error_; }

private:
    std::optional<E> error_;
};

}  // namespace morvane
