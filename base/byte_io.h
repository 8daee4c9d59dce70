#pragma once
// Little-endian byte layouts: every logger payload and every file header is
// built with ByteWriter and read with ByteReader, never by casting structs.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

class ByteWriter {
public:
    ByteWriter() = default;
    explicit ByteWriter(size_t reserve) { bytes_.reserve(reserve); }

    ByteWriter& U8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    ByteWriter& U16(uint16_t v) { return Le(v, 2); }
    ByteWriter& U32(uint32_t v) { return Le(v, 4); }
    ByteWriter& I16(int16_t v) { return Le(static_cast<uint16_t>(v), 2); }
    ByteWriter& I32(int32_t v) { return Le(static_cast<uint32_t>(v), 4); }
    ByteWriter& F32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return Le(bits, 4);
    }
    ByteWriter& Bytes(const void* data, size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
        return *this;
    }
    ByteWriter& Bytes(const std::vector<uint8_t>& v) { return Bytes(v.data(), v.size()); }
    // A text in a fixed field of n bytes: cut at n, zero-filled when shorter.
    ByteWriter& Fixed(std::string_view text, size_t n) {
        size_t k = text.size() < n ? text.size() : n;
        Bytes(text.data(), k);
        return Zeros(n - k);
    }
    ByteWriter& Zeros(size_t n) {
        bytes_.insert(bytes_.end(), n, 0);
        return *this;
    }
    size_t Size() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

private:
    ByteWriter& Le(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
        return *this;
    }
    std::vector<uint8_t> bytes_;
};

// Reads fields in order; a read past the end sets ok() to false and yields 0,
// so a caller checks once after reading a whole record.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit ByteReader(const std::vector<uint8_t>& v) : ByteReader(v.data(), v.size()) {}

    uint8_t U8() { return static_cast<uint8_t>(Le(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Le(2)); }
    uint32_t U32() { return Le(4); }
    int16_t I16() { return static_cast<int16_t>(Le(2)); }
    int32_t I32() { return static_cast<int32_t>(Le(4)); }
    float F32() {
        uint32_t bits = Le(4);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // n bytes as a text, up to the first zero byte.
    std::string Text(size_t n) {
        if (!Need(n)) {
            return {};
        }
        const char* p = reinterpret_cast<const char*>(data_ + pos_);
        size_t len = strnlen(p, n);
        pos_ += n;
        return std::string(p, len);
    }
    bool Skip(size_t n) {
        if (!Need(n)) {
            return false;
        }
        pos_ += n;
        return true;
    }
    size_t Position() const { return pos_; }
    size_t Remaining() const { return ok_ ? size_ - pos_ : 0; }
    bool Ok() const { return ok_; }

private:
    bool Need(size_t n) {
        if (!ok_ || size_ - pos_ < n) {
            ok_ = false;
            return false;
        }
        return true;
    }
    uint32_t Le(int n) {
        if (!Need(static_cast<size_t>(n))) {
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v |= static_cast<uint32_t>(data_[pos_ + i]) << (8 * i);
        }
        pos_ += static_cast<size_t>(n);
        return v;
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace morvane
