/*
 * Turns bytes into lower-case hexadecimal digests through OpenSSL's EVP interface, and hexadecimal
 * text back into bytes. The two digest functions differ only in the algorithm they hand to one
 * shared helper.
 */
#include "base/digest_hex.h"

#include <openssl/evp.h>

#include "base/hex_digit.h"

namespace morvane {
namespace {

std::string DigestHex(std::string_view bytes, const EVP_MD* type) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, type, nullptr) != 1) {
        return {};
    }
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0xF];
    }
    return hex;
}

}  // namespace

std::string Md5Hex(std::string_view bytes) {
    return DigestHex(bytes, EVP_md5());
}

std::string Sha256Hex(std::string_view bytes) {
    return DigestHex(bytes, EVP_sha256());
}

std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view hex, size_t count) {
    size_t begin = hex.find_first_not_of(" \t");
    size_t end = hex.find_last_not_of(" \t");
    // With count 2, " 0aFF" has begin 1 and end 4, so 4 digits, as needed. A blank text is refused
    // by the npos test, which matters for count 0: there end + 1 - begin would wrap to 0 and
    // match.
    if (begin == std::string_view::npos || end + 1 - begin != 2 * count) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        int high = HexDigitValue(hex[begin + 2 * i]);
        int low = HexDigitValue(hex[begin + 2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return bytes;
}

}  // namespace morvane
