#pragma once
// Profile texts on the terminal: control characters are shown escaped, so an
// escape sequence in a profile name cannot move the cursor, clear the screen
// or change the window title.
#include <string>

namespace morvane {

// A Windows-1252 text as UTF-8, made safe by TerminalSafe: C0 controls and
// DEL shown as "\x1B", C1 controls as "\u0085". With `keep_layout` (messages
// and the summary, which are laid out in lines) line feeds and tabs stay.
std::string VisibleText(const std::string& cp1252, bool keep_layout = false);

}  // namespace morvane
