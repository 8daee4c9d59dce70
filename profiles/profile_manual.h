#pragma once
// The manual page's list of profile keys, written from the key table: one
// subsection per group of the form, one entry per key (a numbered key once,
// with N for the number).
#include <iosfwd>
#include <string>

namespace morvane {

// The troff source of the key entries (".SS Measurement", ".TP", ".B Name", ...).
void WriteManualKeyEntries(std::ostream& out);

// `page` with its line `marker` replaced by the key entries; false when the
// page has no such line.
bool InsertManualKeyEntries(const std::string& page, const std::string& marker, std::string& out);

}  // namespace morvane
