#pragma once
// Text from a profile, a record or a logger on its way to a terminal: the
// control characters that could move the cursor, retitle the window or
// rewrite what is shown (ESC and the rest of C0, DEL, the C1 range U+0080 to
// U+009F) are shown as visible escapes ("\x1B", "\u009B") instead. Line feed
// and tab are kept only where the caller lays text out in lines (a message, a
// summary): in a single field a tab would shift the columns of a listing and
// a line feed would start a line the reader takes for another record.
#include <string>
#include <string_view>

namespace morvane {

// kKeep: line feed and tab stay; kEscape: they are escaped as well.
enum class LineBreaks { kEscape, kKeep };

// `text` is UTF-8; bytes that are not valid UTF-8 are escaped as "\xHH".
std::string TerminalSafe(std::string_view text, LineBreaks breaks = LineBreaks::kEscape);

// A value echoed in an error message: its start when it is long ("aaaa...
// (102400 bytes)"), cut between UTF-8 characters; the rest says nothing more.
std::string EchoedValue(std::string_view text);

}  // namespace morvane
