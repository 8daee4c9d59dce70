// Windows-1252 and UTF-8: the one pair of conversions and the one decoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/utf8.h"
#include "base/windows1252.h"

namespace morvane {
namespace {

TEST(TextEncoding, EveryByteSurvivesTheRoundTripThroughUtf8) {
    std::string all;
    for (int b = 1; b < 256; ++b) {
        all += static_cast<char>(b);
    }
    bool complete = false;
    EXPECT_EQ(Utf8ToWindows1252(Windows1252ToUtf8(all), &complete), all);
    EXPECT_TRUE(complete);
    EXPECT_EQ(Windows1252ToUtf8("\xB0"
                                "C \x80"),
              "\xC2\xB0"
              "C \xE2\x82\xAC");
    EXPECT_EQ(Utf8ToWindows1252("M\xC3\xBCller \xE2\x82\xAC"), "M\xFCller \x80");
    EXPECT_EQ(Utf8Length("M\xC3\xBCller"), 6u);
}

TEST(TextEncoding, WhatTheCodePageLacksBecomesAQuestionMarkAndIsReported) {
    const struct {
        const char* what;
        std::string utf8;
        std::string cp1252;
    } cases[] = {
        {"a character outside the code page", "\xE6\x97\xA5", "?"},
        {"one beyond the basic plane", "a\xF0\x9F\x98\x80z", "a?z"},
        {"a cut sequence, byte by byte", "\xE2\x82", "??"},
        {"both in one text", "\xE6\x97\xA5 \xC3", "? ?"},
        {"a stray continuation byte", "x\x80", "x?"},
        {"an overlong slash", "\xC0\xAF", "??"},
        {"a surrogate", "\xED\xA0\x80", "???"},
    };
    for (const auto& c : cases) {
        bool complete = true;
        EXPECT_EQ(Utf8ToWindows1252(c.utf8, &complete), c.cp1252) << c.what;
        EXPECT_FALSE(complete) << c.what;
    }
}

TEST(Utf8, EncodedCodePointsDecodeToThemselves) {
    for (uint32_t code_point :
         {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0x20ACu, 0xFFFDu, 0x10000u, 0x1F600u, 0x10FFFFu}) {
        std::string text = "a";
        AppendUtf8(text, code_point);
        uint32_t decoded = 0;
        EXPECT_EQ(DecodeUtf8(text, 1, decoded), text.size() - 1) << std::hex << code_point;
        EXPECT_EQ(decoded, code_point);
        EXPECT_EQ(Utf8Length(text), 2u);
    }
}

}  // namespace
}  // namespace morvane
