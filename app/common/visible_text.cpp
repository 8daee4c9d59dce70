#include "app/common/visible_text.h"

#include "base/terminal_text.h"
#include "base/windows1252.h"

namespace morvane {

std::string VisibleText(const std::string& cp1252, bool keep_layout) {
    return TerminalSafe(Windows1252ToUtf8(cp1252),
                        keep_layout ? LineBreaks::kKeep : LineBreaks::kEscape);
}

}  // namespace morvane
