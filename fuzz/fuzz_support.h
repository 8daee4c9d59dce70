#pragma once
// Helpers shared by the fuzz targets.
#include <cstddef>
#include <cstdint>
#include <string>

namespace morvane::fuzz {

// A file of this process in the temporary folder ($TMPDIR or /tmp) that
// holds `size` bytes of `data`; the same path is reused by every run of the
// process and removed at exit. `suffix` names the kind of file (".xml").
const std::string& WriteScratchFile(const char* suffix, const uint8_t* data, size_t size);

}  // namespace morvane::fuzz
