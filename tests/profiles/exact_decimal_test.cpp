#include "profiles/exact_decimal.h"

#include <gtest/gtest.h>

#include <optional>

namespace morvane {
namespace {

TEST(ExactDecimal, TenthsAreWhatTheTextSays) {
    struct Case {
        const char* text;
        bool fahrenheit;
        std::optional<int32_t> tenths;
    };
    const Case cases[] = {
        {"2.3", false, 23},
        {"-2.3", false, -23},
        {"0.7", false, 7},
        {"4.35", false, 43},
        {"-4.35", false, -43},
        {"-0.05", false, 0},
        {"  +12.5xyz", false, 125},
        {"2,5", false, 20},
        {"", false, 0},
        {"abc", false, 0},
        {"1e2", false, 1000},
        {"1.5E-1", false, 1},
        {"0.00000000000000000000000001", false, 0},
        {"123456789012345678901234", false, std::nullopt},  // beyond int32_t
        {"214748364.7", false, 2147483647},
        {"214748364.8", false, std::nullopt},
        {"nan", false, std::nullopt},
        {"-inf", false, std::nullopt},
        {"1e999", false, std::nullopt},
        {"0x10", false, std::nullopt},  // left to atof by the caller
        {"33.8", true, 10},
        {"33.5", true, 8},
        {"50", true, 100},
        {"-4", true, -200},
        {"32", true, 0},
        {"31.9", true, 0},
        {"212", true, 1000},
        {"2.29999999999", false, 22},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExactTenths(c.text, c.fahrenheit), c.tenths) << c.text;
    }
    EXPECT_EQ(ExactWholePart("-0.9"), 0);
    EXPECT_EQ(ExactWholePart("12.9"), 12);
    EXPECT_EQ(ShortestDecimalText(2.3f), "2.3");
    EXPECT_EQ(DecimalSource("", 33.8f), "33.8");
    EXPECT_EQ(DecimalSource("33.80", 0.0f), "33.80");
}

}  // namespace
}  // namespace morvane
