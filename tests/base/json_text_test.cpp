// JSON texts the program prints (--records --format json, --inspect --json,
// --once --json) carry no control character a terminal would obey.
#include "base/json_text.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

TEST(JsonText, ControlCharactersOfC0AndC1AreEscaped) {
    struct Case {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"a\"b\\c\n\x01\x7F", "\"a\\\"b\\\\c\\n\\u0001\\u007f\""},
        {"\x1B[2J", "\"\\u001b[2J\""},
        // U+009B (CSI) and U+0085 (NEL) as UTF-8.
        {"x\xC2\x9B"
         "31m\xC2\x85",
         "\"x\\u009b31m\\u0085\""},
        // A C1 byte that is no part of a UTF-8 character.
        {"x\x9B"
         "q",
         "\"x\\u009bq\""},
        // Characters whose UTF-8 holds bytes 0x80 to 0x9F stay as they are.
        {"\xE2\x82\xAC \xC2\xA0 \xF0\x9F\x98\x80 \xE4\xB8\x80",
         "\"\xE2\x82\xAC \xC2\xA0 \xF0\x9F\x98\x80 \xE4\xB8\x80\""},
        {"\xE2\x80\xA8", "\"\\u2028\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JsonQuote(c.text), c.quoted) << c.text;
    }
}

}  // namespace
}  // namespace morvane
