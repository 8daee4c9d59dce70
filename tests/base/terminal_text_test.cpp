// Text on its way to a terminal: nothing in it may move the cursor, retitle
// the window or clear the screen; everything printable stays as it is.
#include "base/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace morvane {
namespace {

struct Case {
    const char* what;
    std::string text;
    std::string escaped;  // with line breaks escaped
    std::string kept;     // with the layout kept
};

TEST(TerminalSafe, EscapesWhatATerminalWouldObey) {
    const Case cases[] = {
        // Printable text, in any script, passes unchanged.
        {"plain",
         "Fridge 2-8 \xC2\xB0"
         "C",
         "Fridge 2-8 \xC2\xB0"
         "C",
         "Fridge 2-8 \xC2\xB0"
         "C"},
        {"euro sign and umlaut", "\xE2\x82\xAC K\xC3\xBChl", "\xE2\x82\xAC K\xC3\xBChl",
         "\xE2\x82\xAC K\xC3\xBChl"},
        {"four-byte character", "\xF0\x9F\x8C\xA1", "\xF0\x9F\x8C\xA1", "\xF0\x9F\x8C\xA1"},
        {"empty", "", "", ""},
        // C0 controls, ESC first of all.
        {"clear screen", "a\x1B[2Jb", "a\\x1B[2Jb", "a\\x1B[2Jb"},
        {"window title", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07", "\\x1B]0;owned\\x07"},
        {"NUL", std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
        {"DEL", "a\x7F", "a\\x7F", "a\\x7F"},
        {"carriage return rewrites the line", "ok\rFAILED", "ok\\x0DFAILED", "ok\\x0DFAILED"},
        {"backspace", "1\b2", "1\\x082", "1\\x082"},
        // Line feed and tab are layout only where the caller lays text out:
        // in a single field they would break its line or its columns.
        {"line feed", "a\nb", "a\\x0Ab", "a\nb"},
        {"tab", "a\tb", "a\\x09b", "a\tb"},
        // C1 controls in their UTF-8 form: U+009B is a one-character CSI.
        {"C1 CSI",
         "\xC2\x9B"
         "2J",
         "\\u009B2J", "\\u009B2J"},
        {"C1 first and last", "\xC2\x80\xC2\x9F", "\\u0080\\u009F", "\\u0080\\u009F"},
        {"U+00A0 is printable", "\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},
        // Bytes that are not UTF-8: a raw 0x9B is a CSI to an 8-bit terminal.
        {"raw C1 byte",
         "a\x9B"
         "2J",
         "a\\x9B2J", "a\\x9B2J"},
        {"Windows-1252 byte", "K\xFChl", "K\\xFChl", "K\\xFChl"},
        {"cut sequence at the end", "a\xE2\x82", "a\\xE2\\x82", "a\\xE2\\x82"},
        {"cut sequence before ESC", "\xE2\x1B[m", "\\xE2\\x1B[m", "\\xE2\\x1B[m"},
        {"overlong ESC", "\xC0\x9B", "\\xC0\\x9B", "\\xC0\\x9B"},
        {"overlong three bytes", "\xE0\x80\x9B", "\\xE0\\x80\\x9B", "\\xE0\\x80\\x9B"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
        {"beyond Unicode", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", "\\xF4\\x90\\x80\\x80"},
        {"lone continuation byte", "\x80", "\\x80", "\\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TerminalSafe(c.text), c.escaped);
        EXPECT_EQ(TerminalSafe(c.text, LineBreaks::kEscape), c.escaped);
        EXPECT_EQ(TerminalSafe(c.text, LineBreaks::kKeep), c.kept);
    }
}

// Whatever the input, the result holds no byte a terminal acts on and is
// valid UTF-8: every byte value, alone and behind a lead byte.
TEST(TerminalSafe, NoControlByteSurvivesAnyInput) {
    for (int first = 0; first < 256; ++first) {
        for (int second : {-1, 0x1B, 0x80, 0x9B, 0xBF}) {
            std::string text(1, static_cast<char>(first));
            if (second >= 0) {
                text += static_cast<char>(second);
            }
            const std::string safe = TerminalSafe(text);
            for (size_t i = 0; i < safe.size(); ++i) {
                const auto byte = static_cast<unsigned char>(safe[i]);
                ASSERT_FALSE(byte < 0x20 || byte == 0x7F) << first << " " << second;
                // C1 controls may only appear escaped, never as U+0080..U+009F.
                if (byte == 0xC2 && i + 1 < safe.size()) {
                    const auto next = static_cast<unsigned char>(safe[i + 1]);
                    ASSERT_FALSE(next >= 0x80 && next <= 0x9F) << first << " " << second;
                }
            }
        }
    }
}

}  // namespace
}  // namespace morvane
