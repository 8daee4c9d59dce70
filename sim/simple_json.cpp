/*
 * Reads JSON text by recursive descent: one position moves forward through the text, and the first
 * character of each value picks the method that reads it. Objects and arrays call back into the
 * value reader for their contents, building the tree in place as they go. A failing method records
 * a message and returns false, and its callers pass that false straight up, so parsing stops at
 * the first error. The position is then still where reading stopped, which gives the line number
 * for the message.
 */
#include "sim/simple_json.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace morvane {

namespace {

// Bounds the recursion, and so the stack a hostile or broken text can use. The outermost value has
// depth 0, so a value at depth 32 is still read and one at depth 33 is refused.
constexpr int kMaxDepth = 32;

// Serves one parse: the position and error are not reset. It keeps a reference to the text, which
// must outlive it.
class Parser {
public:
    explicit Parser(const std::string& text) : text_(text) {}

    bool Document(JsonValue& value, std::string& error) {
        // The comma operator skips trailing white space before the end test. Anything left over,
        // such as the second value in "1 2", is an error.
        bool ok = Value(value, 0) && (SkipSpace(), pos_ == text_.size() || Fail("extra text"));
        if (!ok) {
            error = "line " + std::to_string(Line()) + ": " + error_;
        }
        return ok;
    }

private:
    // Keeps the first message, which is the most exact: when a bad second escape of a surrogate
    // pair fails in Hex4, the caller's "lone surrogate" does not replace it. Returns false so
    // callers can return it directly.
    bool Fail(const char* what) {
        if (error_.empty()) {
            error_ = what;
        }
        return false;
    }
    int Line() const {
        int line = 1;
        for (size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            line += text_[i] == '\n';
        }
        return line;
    }
    void SkipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                       text_[pos_] == '\n' || text_[pos_] == '\r')) {
            ++pos_;
        }
    }
    bool Literal(const char* word) {
        size_t n = std::char_traits<char>::length(word);
        // A text that ends early compares unequal, so "tru" needs no length check of its own. What
        // follows the word is left to the caller, which refuses "truex" for the extra "x".
        if (text_.compare(pos_, n, word) != 0) {
            return Fail("unknown word");
        }
        pos_ += n;
        return true;
    }

    // Expects a fresh `value`: "false" leaves `boolean` at its default, and strings and containers
    // append to what is there.
    bool Value(JsonValue& value, int depth) {
        if (depth > kMaxDepth) {
            return Fail("nested too deeply");
        }
        SkipSpace();
        if (pos_ >= text_.size()) {
            return Fail("unexpected end");
        }
        char c = text_[pos_];
        switch (c) {
            case '{':
                return Object(value, depth);
            case '[':
                return Array(value, depth);
            case '"':
                value.kind = JsonValue::Kind::kString;
                return String(value.text);
            case 't':
                value.kind = JsonValue::Kind::kBool;
                value.boolean = true;
                return Literal("true");
            case 'f':
                value.kind = JsonValue::Kind::kBool;
                return Literal("false");
            case 'n':
                value.kind = JsonValue::Kind::kNull;
                return Literal("null");
            default:
                // Any other character lands here, so a stray one is reported as a bad number.
                return Number(value);
        }
    }

    bool Object(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::kObject;
        ++pos_;
        SkipSpace();
        if (pos_ < text_.size() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            SkipSpace();
            std::string name;
            // Checked after each comma too, so a trailing comma as in {"a":1,} fails here.
            if (pos_ >= text_.size() || text_[pos_] != '"') {
                return Fail("expected a member name");
            }
            if (!String(name)) {
                return false;
            }
            if (value.Find(name) != nullptr) {
                return Fail("a member name is given twice");
            }
            SkipSpace();
            if (pos_ >= text_.size() || text_[pos_] != ':') {
                return Fail("expected ':'");
            }
            ++pos_;
            JsonValue member;
            if (!Value(member, depth + 1)) {
                return false;
            }
            value.members.emplace_back(std::move(name), std::move(member));
            SkipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == '}') {
                ++pos_;
                return true;
            }
            return Fail("expected ',' or '}'");
        }
    }

    bool Array(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::kArray;
        ++pos_;
        SkipSpace();
        // Only an empty array may close here. After a comma the loop demands a value, which
        // refuses [1,].
        if (pos_ < text_.size() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            JsonValue item;
            if (!Value(item, depth + 1)) {
                return false;
            }
            value.items.push_back(std::move(item));
            SkipSpace();
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size() && text_[pos_] == ']') {
                ++pos_;
                return true;
            }
            return Fail("expected ',' or ']'");
        }
    }

    bool Hex4(uint32_t& code) {
        // One check covers all four digits, so the loop can read without testing the end.
        if (pos_ + 4 > text_.size()) {
            return Fail("short \\u escape");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            char h = text_[pos_++];
            code <<= 4;
            if (h >= '0' && h <= '9') {
                code |= static_cast<uint32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                code |= static_cast<uint32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                code |= static_cast<uint32_t>(h - 'A' + 10);
            } else {
                return Fail("bad \\u escape");
            }
        }
        return true;
    }

    // Spreads the code over one to four bytes, six bits in each byte after the first. For example
    // 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC.
    static void AppendUtf8(std::string& out, uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    bool String(std::string& out) {
        ++pos_;  // the opening quote
        while (pos_ < text_.size()) {
            // Unsigned, because where char is signed the bytes of UTF-8 text from 0x80 up would be
            // negative and fail the control character test below. As it is, they are copied
            // unchanged.
            auto c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"') {
                return true;
            }
            if (c < 0x20) {
                return Fail("control character in a string");
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (pos_ >= text_.size()) {
                // Leaves the loop, not a switch: a text ending in a backslash is an unterminated
                // string.
                break;
            }
            char e = text_[pos_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    uint32_t code = 0;
                    if (!Hex4(code)) {
                        return false;
                    }
                    // Codes above 0xFFFF are written as two escapes, a high surrogate and then a
                    // low one. Neither half is a character alone, so each must have its partner.
                    if (code >= 0xD800 && code < 0xDC00) {
                        uint32_t low = 0;
                        if (text_.compare(pos_, 2, "\\u") != 0) {
                            return Fail("lone surrogate");
                        }
                        pos_ += 2;
                        if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                            return Fail("lone surrogate");
                        }
                        // Each half carries ten bits. For D83D and DE00: 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600.
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return Fail("lone surrogate");
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    return Fail("bad escape");
            }
        }
        return Fail("unterminated string");
    }

    // Checks the JSON grammar by hand before converting, since from_chars alone would also take
    // forms JSON forbids, such as "inf" or "1.".
    bool Number(JsonValue& value) {
        size_t start = pos_;
        auto digits = [&] {
            size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                ++pos_;
            }
            return pos_ - from;
        };
        if (pos_ < text_.size() && text_[pos_] == '-') {
            ++pos_;
        }
        size_t first = pos_;
        size_t n = digits();
        // At least one digit is needed, and a leading zero must stand alone: "0" and "-0.5" pass,
        // "007" and "-" do not.
        if (n == 0 || (n > 1 && text_[first] == '0')) {
            return Fail("bad number");
        }
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (digits() == 0) {
                return Fail("bad number");
            }
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) {
                ++pos_;
            }
            if (digits() == 0) {
                return Fail("bad number");
            }
        }
        // Read without the locale: a German LC_NUMERIC must not change "1.5".
        value.kind = JsonValue::Kind::kNumber;
        auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value.number);
        // Well-formed text can still exceed a double, as 1e999 does. The conversion must also have
        // used every character scanned.
        if (ec != std::errc() || end != text_.data() + pos_ || !std::isfinite(value.number)) {
            return Fail("number out of range");
        }
        return true;
    }

    const std::string& text_;
    // Never passes the end of the text, which the compare calls rely on, as they throw for a start
    // beyond it.
    size_t pos_ = 0;
    std::string error_;
};

}  // namespace

// Returns null for a missing name and for a value that is not an object, as that has no members.
// The pointer leads into `members` and is good only until that vector changes.
const JsonValue* JsonValue::Find(const std::string& name) const {
    for (const auto& member : members) {
        if (member.first == name) {
            return &member.second;
        }
    }
    return nullptr;
}

bool ParseJson(const std::string& text, JsonValue& value, std::string& error) {
    // Clears what an earlier parse left. After a failure `value` may hold the part read so far, so
    // use it only when the result is true; `error` is written only on failure.
    value = JsonValue();
    return Parser(text).Document(value, error);
}

}  // namespace morvane
