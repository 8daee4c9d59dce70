#pragma once
// The records server's address as it may be shown: the connection password
// never appears in a message, a listing or a log.
#include <string>

namespace morvane {

// True for "postgresql://..." and "postgres://..." (the URI forms libpq reads).
bool IsPostgresAddress(const std::string& address);

// The address with every password replaced by "***": the one of
// "postgresql://user:secret@host/db", a "password=" query parameter and a
// "password=" key of the key=value form.
std::string MaskConnectionPassword(const std::string& address);

// A database client's message as one sentence: its first non-empty line,
// without a severity prefix ("FATAL:  ", "ERROR:  ", "WARNING:  ") and
// without the blanks and line breaks around it.
std::string OneSentence(const std::string& message);

}  // namespace morvane
