/*
 * Orders port paths with runs of digits compared as numbers and other characters by value, so
 * "1-2" comes before "1-10". Each string has its own index, because equal numbers may differ in
 * width ("02" and "2").
 */
#include <cctype>
#include <string>
#include <string_view>

#include "link/hid_platform.h"

namespace morvane {

namespace {

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

bool PortPathBefore(const std::string& a, const std::string& b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t end_a = i;
            size_t end_b = j;
            while (end_a < a.size() && IsDigit(a[end_a])) {
                ++end_a;
            }
            while (end_b < b.size() && IsDigit(b[end_b])) {
                ++end_b;
            }
            // Leading zeros aside, the longer run is the larger number.
            size_t start_a = i;
            size_t start_b = j;
            // Stops before the last digit, so "000" becomes "0" and not an empty run.
            while (start_a + 1 < end_a && a[start_a] == '0') {
                ++start_a;
            }
            while (start_b + 1 < end_b && b[start_b] == '0') {
                ++start_b;
            }
            std::string_view run_a(a.data() + start_a, end_a - start_a);
            std::string_view run_b(b.data() + start_b, end_b - start_b);
            if (run_a.size() != run_b.size()) {
                return run_a.size() < run_b.size();
            }
            // With equal lengths, text order is numeric order; nothing is converted, so long runs
            // cannot overflow.
            if (run_a != run_b) {
                return run_a < run_b;
            }
            i = end_a;
            j = end_b;
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    // The path with less left comes first: "1-2" before "1-2.1". Equal rests give false, as a
    // strict ordering needs.
    return a.size() - i < b.size() - j;
}

}  // namespace morvane
