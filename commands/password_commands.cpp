// The logger's password: read (to verify it) and set.
#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

namespace {

constexpr size_t kPasswordAnswerSize = 32;
constexpr uint8_t kNoPasswordMark = 0xFF;
// An empty password is sent as this many zero bytes.
constexpr size_t kClearedPasswordSize = 32;

}  // namespace

ResultCode CGimpCommands::GetPassword(std::string& password) {
    return patterns_.Get(
        cmd::kGetPassword, {}, AnswerLength::Exact(kPasswordAnswerSize, kErrBadAnswerLength),
        [&](ByteReader& in) {
            std::string stored = in.Text(kPasswordAnswerSize);
            bool none = !stored.empty() && static_cast<uint8_t>(stored[0]) == kNoPasswordMark;
            password = none ? std::string() : stored;
            return kOk;
        });
}

ResultCode CGimpCommands::SetPassword(const std::string& password) {
    ByteWriter payload;
    if (password.empty()) {
        payload.Zeros(kClearedPasswordSize);
    } else {
        payload.Bytes(password.data(), password.size());
    }
    return patterns_.Set(cmd::kSetPassword, payload);
}

}  // namespace morvane
