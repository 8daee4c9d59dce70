#pragma once
// A file the operator chose, written whole or not at all.
#include <functional>
#include <string>

namespace morvane {

// `write` fills "PATH.part" beside `path`, which takes the chosen name only
// when `write` succeeded; otherwise the part is removed and the chosen file
// stays as it was. False with the reason: `write`'s own, else "PATH cannot be
// written.".
bool SaveThroughPartFile(
    const std::string& path,
    const std::function<bool(const std::string& part, std::string& error)>& write,
    std::string& error);

}  // namespace morvane
