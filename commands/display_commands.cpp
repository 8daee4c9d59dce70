// The logger's display: switched on or off, and its text lines.
#include "base/protocol_constants.h"
#include "commands/gimp_commands.h"

namespace morvane {

namespace {

constexpr size_t kTextLineSize = 32;

}  // namespace

ResultCode CGimpCommands::SetDisplayEnabled(uint8_t enabled) {
    return patterns_.Set(cmd::kSetDisplayEnabled, ByteWriter().U8(enabled));
}

// @0 line number, @1 32 bytes of text, zero-filled. A longer text is refused.
ResultCode CGimpCommands::SetTextLine(uint8_t line, const std::string& text) {
    if (text.size() > kTextLineSize) {
        return kErrArgumentOutOfRange;
    }
    return patterns_.Set(cmd::kSetTextLine, ByteWriter(33).U8(line).Fixed(text, kTextLineSize));
}

ResultCode CGimpCommands::GetTextLine(uint8_t line, std::string& text) {
    return patterns_.Get(cmd::kGetTextLine, ByteWriter().U8(line),
                         AnswerLength::AtLeast(kTextLineSize), [&](ByteReader& in) {
                             text = in.Text(kTextLineSize);
                             return kOk;
                         });
}

}  // namespace morvane
