#pragma once
// Read-back verification: after the last write of the programming sequence
// and before the start, every written value that the command set can read
// back is read and compared with what was sent. Only the read counterparts
// the command set names are used: 0DC0 channel count, 0DC6 limits, 0DC9
// names, 0DC2 channel records (only the bytes the host writes), 0150 alarm
// zones, 1047 text lines, 1058 action table, 1062 items, 1065 password.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_records.h"
#include "link/result_codes.h"

namespace morvane {

class CGimpCommands;
struct LoggerImage;

// How much is read back: nothing; every setting except the language package,
// its font files and the layout (large files); or those as well.
enum class VerifyLevel {
    kOff,
    kSettings,
    kAll,
};

// What is written but not readable: no read counterpart in the command set,
// or (the simulation block) a read that is the same packet as writing an
// empty block. Listed for the operator, never read.
inline constexpr const char* kNotVerifiable[] = {
    "start parameters", "clock",   "time zone",   "daylight saving",
    "alarm LED",        "display", "alarm delay", "simulation block",
};

// The items written by their whole bytes (the companion files, the language
// package, its fonts, the layout): a fingerprint of each, kept while the
// bytes go to the logger without a copy.
class WrittenItems {
public:
    void Note(uint8_t item, std::string_view bytes);
    void Note(uint8_t item, const std::vector<uint8_t>& bytes);
    // The fingerprint of the item last written; none when it was not.
    std::optional<std::string> Fingerprint(uint8_t item) const;
    static std::string FingerprintOf(std::string_view bytes);

private:
    std::map<uint8_t, std::string> fingerprints_;
};

// What a logger answered to the read counterparts. A value missing here was
// not read, or the logger refused it (it holds no such item, channel or line).
struct Readback {
    std::optional<std::array<uint16_t, 2>> channel_count;
    std::map<uint8_t, std::array<int32_t, 2>> limits;     // lower, upper tenths
    std::map<uint8_t, std::optional<std::string>> names;  // none: the logger holds no name
    std::map<uint16_t, ChannelRecord> records;
    std::optional<AlarmZoneBlock> alarm_zones;
    std::map<uint8_t, std::string> text_lines;
    std::optional<std::vector<ActionEntry>> actions;
    std::map<uint8_t, std::vector<uint8_t>> items;
    std::optional<std::string> password;  // the stored digest text; empty: none
};

// What a read the logger answers with an error status means: a failure like
// any other (verification: the logger is not started with that code), or a
// value the logger does not hold (inspection).
enum class ReadRefusals { kFail, kLeaveOut };

// Reads what `image` and `written` say was written, as much as `level` asks,
// in the order of the list at the top; `written` none: every file item. kOk,
// or the code of the read that failed (`command` then names it).
ResultCode ReadBack(CGimpCommands& commands, const LoggerImage& image, const WrittenItems* written,
                    VerifyLevel level, Readback& out, std::optional<uint16_t>& command,
                    ReadRefusals refusals = ReadRefusals::kFail);

// The settings of `image` (and, as `level` asks, the items of `written`) that
// `read` does not hold as sent, as verification codes (programming_codes.h),
// in reading order.
std::vector<int32_t> Differences(const Readback& read, const LoggerImage& image,
                                 const WrittenItems& written, VerifyLevel level);

// The read counterpart that shows a verification code's setting.
uint16_t VerifyReadCommand(int32_t code);

struct VerifyResult {
    // 0 when everything read back as sent; a verification code
    // (programming_codes.h) naming the first setting that differs; or the
    // code of a read that failed.
    int32_t code = 0;
    // The read whose answer differed or failed.
    std::optional<uint16_t> command;
};

// Reads back what `image` and `written` say was sent, as much as `level` asks,
// and names the first difference.
VerifyResult VerifyLogger(CGimpCommands& commands, const LoggerImage& image,
                          const WrittenItems& written, VerifyLevel level);

}  // namespace morvane
