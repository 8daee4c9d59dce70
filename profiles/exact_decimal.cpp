#include "profiles/exact_decimal.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "profiles/c_number.h"

namespace morvane {

namespace {

// value = (negative ? -1 : 1) * digits * 10^exponent
struct Decimal {
    bool negative = false;
    uint64_t digits = 0;
    int exponent = 0;
};

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits beyond these are dropped (truncated toward zero): they lie far
// below the tenths of any value a logger field holds.
constexpr int kMaxDigits = 18;
// A value of 10^18 or more is beyond every field; refusing it keeps the
// arithmetic inside 128 bits.
constexpr int kMaxExponent = 18;

std::optional<Decimal> Parse(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) {
        ++i;
    }
    Decimal d;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        d.negative = text[i] == '-';
        ++i;
    }
    // Forms atof reads that are not plain decimals.
    if (i < text.size() && (text[i] == 'i' || text[i] == 'I' || text[i] == 'n' || text[i] == 'N')) {
        // The C library decides what such a word is: "inf" and "nan" are refused, "none" counts as
        // 0. The copy gives strtod the terminating null that a string_view may lack.
        double value = ParseCDouble(std::string(text));
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
        return Decimal{};  // a word atof does not read: no digits, 0
    }
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        // Going on would stop at the x and report 0 for "0x1F".
        return std::nullopt;
    }
    int kept = 0;
    int dropped_whole = 0;  // whole-part digits beyond kMaxDigits: each one a factor of 10
    bool any = false;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        any = true;
        // Leading zeros take none of the 18 places.
        if (d.digits == 0 && text[i] == '0') {
            continue;
        }
        if (kept < kMaxDigits) {
            d.digits = d.digits * 10 + static_cast<uint64_t>(text[i] - '0');
            ++kept;
        } else {
            ++dropped_whole;
        }
    }
    int fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i) {
            any = true;
            if (d.digits == 0 && text[i] == '0') {
                // A zero right after the point still shifts the value: "0.05" gives digits 5 and
                // fraction 2, so exponent -2.
                ++fraction;
                continue;
            }
            if (kept < kMaxDigits) {
                d.digits = d.digits * 10 + static_cast<uint64_t>(text[i] - '0');
                ++kept;
                ++fraction;
            }
        }
    }
    if (!any) {
        // A lone sign or point gives a plain 0, and an exponent after it is not read.
        return Decimal{};
    }
    int exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        bool negative_exponent = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            negative_exponent = text[j] == '-';
            ++j;
        }
        // "5e" and "5e+" have no exponent digits and stay 5.
        if (j < text.size() && IsDigit(text[j])) {
            for (; j < text.size() && IsDigit(text[j]); ++j) {
                // Stops growing at six digits, so a long exponent cannot overflow the int.
                if (exponent < 100000) {
                    exponent = exponent * 10 + (text[j] - '0');
                }
            }
            exponent = negative_exponent ? -exponent : exponent;
        }
    }
    d.exponent = exponent + dropped_whole - fraction;
    // Zero stays zero under any exponent; without this "0e99" would be refused below.
    if (d.digits == 0) {
        d.exponent = 0;
    }
    if (d.exponent > kMaxExponent) {
        return std::nullopt;
    }
    return d;
}

__int128 Pow10(int n) {
    __int128 p = 1;
    for (int k = 0; k < n; ++k) {
        p *= 10;
    }
    return p;
}

// trunc(numerator / denominator) for a positive denominator.
__int128 TruncDiv(__int128 numerator, __int128 denominator) {
    return numerator / denominator;  // C++ division truncates toward zero
}

std::optional<int32_t> ToInt32(__int128 value) {
    if (value > std::numeric_limits<int32_t>::max() ||
        value < std::numeric_limits<int32_t>::min()) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

// digits * 10^exponent as numerator / 10^scale with scale >= 0, keeping the
// numbers inside 128 bits: digits below 10^-20 are dropped toward zero.
void AsFraction(const Decimal& d, __int128& numerator, int& scale) {
    uint64_t digits = d.digits;
    int exponent = d.exponent;
    // Ends as soon as no digits remain: "1e-999" takes one step instead of 979.
    while (exponent < -20 && digits != 0) {
        digits /= 10;
        ++exponent;
    }
    // Left at -998, the exponent would make Pow10(scale) overflow.
    if (digits == 0) {
        exponent = 0;
    }
    numerator = static_cast<__int128>(digits);
    scale = 0;
    if (exponent >= 0) {
        numerator *= Pow10(exponent);
    } else {
        scale = -exponent;
    }
    if (d.negative) {
        numerator = -numerator;
    }
}

}  // namespace

// Very large or small values come out with an exponent, such as "1e+10", which Parse reads as
// well.
std::string ShortestDecimalText(float value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) {
        return "0";
    }
    return std::string(buffer, end);
}

std::string DecimalSource(const std::string& text, float value) {
    return text.empty() ? ShortestDecimalText(value) : text;
}

std::optional<int32_t> ExactTenths(std::string_view text, bool fahrenheit) {
    std::optional<Decimal> d = Parse(text);
    if (!d) {
        return std::nullopt;
    }
    __int128 numerator = 0;
    int scale = 0;
    AsFraction(*d, numerator, scale);
    __int128 denominator = Pow10(scale);
    // For "2.3" the numerator is 23 over 10, and 230 / 10 gives 23.
    if (!fahrenheit) {
        return ToInt32(TruncDiv(numerator * 10, denominator));
    }
    // (value - 32) * 5 / 9 * 10 = (numerator - 32 * denominator) * 50 / (9 * denominator)
    return ToInt32(TruncDiv((numerator - 32 * denominator) * 50, 9 * denominator));
}

bool IsWholeTenths(std::string_view text) {
    std::optional<Decimal> d = Parse(text);
    if (!d) {
        return true;
    }
    __int128 numerator = 0;
    int scale = 0;
    AsFraction(*d, numerator, scale);
    return (numerator * 10) % Pow10(scale) == 0;
}

std::optional<int64_t> ExactWholePart(std::string_view text) {
    std::optional<Decimal> d = Parse(text);
    if (!d) {
        return std::nullopt;
    }
    __int128 numerator = 0;
    int scale = 0;
    AsFraction(*d, numerator, scale);
    __int128 whole = TruncDiv(numerator, Pow10(scale));
    // Parse lets through values up to about 10^36, far past int64_t.
    if (whole > std::numeric_limits<int64_t>::max() ||
        whole < std::numeric_limits<int64_t>::min()) {
        return std::nullopt;
    }
    return static_cast<int64_t>(whole);
}

}  // namespace morvane
