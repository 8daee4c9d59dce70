/*
 * Both parsers hand the C library one shared "C" locale, made on first use and never freed.
 */
#include "profiles/c_number.h"

#include <locale.h>

#include <cstdlib>

namespace morvane {

namespace {

locale_t CLocale() {
    static const locale_t kLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return kLocale;
}

}  // namespace

int32_t ParseCInt(const std::string& text) {
    long long value = strtoll_l(text.c_str(), nullptr, 10, CLocale());
    // Numbers past 32 bits wrap: 4294967297 gives 1.
    return static_cast<int32_t>(static_cast<uint64_t>(value));
}

double ParseCDouble(const std::string& text) {
    return strtod_l(text.c_str(), nullptr, CLocale());
}

}  // namespace morvane
