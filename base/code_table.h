#pragma once
// The one table of result codes: for every code of every family its name, the
// developer's line, the status line's text, the plain words the record shows
// and the detail line's sentence and advice. The status line, the detail
// line, the record, --once --json and the terminal all read it.
//
// A code is the 32-bit number the status lines and the record show: the
// program's own codes negative (-2, -205, -1000 - ...), the link's, the
// command set's and the logger's status (0x800200ss) as their bits, an errno
// as itself. ShownCode makes it from an Error, in this one place.
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace morvane {

struct CodeTexts {
    int32_t code = 0;
    ErrorDomain domain = ErrorDomain::kLink;
    std::string name;           // the constant's name: "kErrReadFailed"; empty when none
    std::string developer;      // what it means to a developer, as DescribeResultCode shows
    std::string operator_text;  // the status line's text (Windows-1252)
    std::string meaning;        // one plain sentence, UTF-8: the record and --once --json
    std::string what;           // the detail line's first sentence
    std::string advice;         // the detail line's advice
};

// The code's texts. An own code (negative, with a text of its own) is the
// program's; every other code is read as the link's, the logger's or the
// system's.
CodeTexts CodeTextsOf(int32_t code);
// The same of a code that came from the link (never one of the program's own:
// 0xFFFFFFFF is the link's "no device", not -1).
CodeTexts LinkCodeTextsOf(uint32_t code);

// The code as the operator sees it: own codes in decimal ("-2"), 0 as "0",
// every other code as eight hexadecimal digits ("0x80020005").
std::string ShownCodeText(int32_t code);

// The shown code of an error value, and the value a shown code stands for
// (its domain and code; no step or context).
int32_t ShownCode(const Error& error);
Error ErrorOfShownCode(int32_t code);
// The value of a code the link, the command set or a file step returned
// (never one of the program's own).
Error ErrorOfLinkCode(uint32_t bits);

// The texts of every row of the table, for walking it.
std::vector<CodeTexts> TabledCodes();

}  // namespace morvane
