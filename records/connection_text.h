#pragma once
// The records server's address as it may be shown: the connection password
// never appears in a message, a listing or a log. The address is parsed in
// one place (ParseConnectionText); everything that shows it or a message of
// the database library about it goes through what that returns.
#include <string>
#include <vector>

namespace morvane {

struct ConnectionText {
    std::string shown;  // the address with every password replaced by "***"
    // Each password as written in the address and as the library decodes it,
    // so that a message that repeats one in any form can be masked.
    std::vector<std::string> secrets;
};

// True for "postgresql://..." and "postgres://..." (the URI forms libpq reads).
bool IsPostgresAddress(const std::string& address);

// Finds the passwords of a postgresql:// URI (or one of any other scheme) (the user part, whatever
// its characters, unencoded '#', '?', '/' and '@' included, and a "password=" parameter) or of
// libpq's key=value text ("password=", quoted or not).
ConnectionText ParseConnectionText(const std::string& address);

// ParseConnectionText(address).shown.
std::string MaskConnectionPassword(const std::string& address);

// A message of the database library, as it may be shown: every secret of
// `connection` and the password of any address or "password=" it repeats
// are masked.
std::string MaskLibraryMessage(const std::string& message, const ConnectionText& connection);

// A library's message (which may run over several lines, with "DETAIL:" and
// "HINT:" lines and a severity word) as one line for an operator: its first
// line, without the severity word and without control characters.
std::string OneSentence(const std::string& message);

}  // namespace morvane
