#include "records/row_seal.h"

#include <openssl/evp.h>

#include <ctime>
#include <memory>

#include "records/record_texts.h"

namespace morvane {

namespace {

constexpr char kRowMagic[] = "morvane row 1";    // with its terminating zero
constexpr char kSealMagic[] = "morvane seal 1";  // likewise
constexpr char kEventFieldPrefix[] = "field:";

void PutLength(std::string& out, uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out += static_cast<char>((value >> shift) & 0xFF);
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

CanonicalRow::CanonicalRow(std::string_view kind) {
    bytes_.assign(kRowMagic, sizeof kRowMagic);
    Text("kind", kind);
}

void CanonicalRow::Text(std::string_view name, std::string_view value) {
    PutLength(bytes_, name.size(), 2);
    bytes_ += name;
    PutLength(bytes_, value.size(), 4);
    bytes_ += value;
}

void CanonicalRow::Number(std::string_view name, int64_t value) {
    Text(name, std::to_string(value));
}

void CanonicalRow::Time(std::string_view name, const std::string& utc_text) {
    std::time_t seconds = 0;
    // "YYYY-MM-DDTHH:MM:SS.mmmZ": the milliseconds are its 21st to 23rd characters.
    if (utc_text.size() == 24 && ParseRecordTime(utc_text, seconds)) {
        int millis = std::stoi(utc_text.substr(20, 3));
        Number(name, static_cast<int64_t>(seconds) * 1000 + millis);
    } else {
        Text(name, "?" + utc_text);
    }
}

std::string CanonicalAttempt(const ProgrammingRecord& row) {
    CanonicalRow c("attempt");
    c.Text("station", row.station);
    c.Number("seq", row.seal.seq);
    c.Text("attempt_id", row.attempt_id);
    c.Time("started", row.started_utc);
    c.Time("ended", row.ended_utc);
    c.Text("operator", row.operator_name);
    c.Text("programmed_by", row.programmed_by);
    c.Text("model", row.model);
    c.Number("serial", row.serial);
    c.Text("firmware", row.firmware);
    c.Number("usb_position", row.usb_position);
    c.Text("profile", row.profile_name);
    c.Text("profile_sha256", row.profile_sha256);
    c.Number("result_code", row.result_code);
    c.Text("result_text", row.result_text);
    c.Text("step", row.step);
    c.Text("command", row.command);
    c.Text("verified", row.verified);
    c.Number("attempts", row.attempts);
    c.Number("clock_synced", row.clock_synced);
    // Fields added after rows were first sealed are in the form only when
    // they hold something, so that a row sealed before them (where they were
    // empty) keeps its link.
    if (!row.operator_login.empty()) {
        c.Text("operator_login", row.operator_login);
    }
    return c.Bytes();
}

std::string CanonicalProfileChange(const ProfileChangeRow& row) {
    CanonicalRow c("profile change");
    c.Text("station", row.station);
    c.Number("seq", row.seal.seq);
    c.Text("change_id", row.change_id);
    c.Time("time", row.time_utc);
    c.Text("operator", row.operator_name);
    c.Text("operator_login", row.operator_login);
    c.Text("profile", row.profile_name);
    c.Text("previous_name", row.previous_name);
    c.Text("action", row.action);
    c.Text("keys", KeyChangesJson(row.keys));
    c.Text("reason", row.reason);
    c.Text("fingerprint_before", row.fingerprint_before);
    c.Text("fingerprint_after", row.fingerprint_after);
    c.Text("element_after", row.element_after);
    return c.Bytes();
}

std::string CanonicalEvent(const RecordEvent& event) {
    CanonicalRow c("event");
    c.Text("station", event.station);
    c.Number("seq", event.seal.seq);
    c.Text("event_id", event.event_id);
    c.Time("time", event.time_utc);
    c.Text("event", event.kind);
    c.Text("login", event.login);
    c.Text("full_name", event.full_name);
    for (const auto& [name, value] : event.fields) {
        c.Text(std::string(kEventFieldPrefix) + name, value);
    }
    return c.Bytes();
}

SealLink ChainLink(std::string_view canonical, const SealLink& previous_link,
                   const SealSignature& previous_signature) {
    SealLink link{};
    // Fetched once, and a context per thread: a fetch per row would cost
    // more than the digest of a row.
    static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    thread_local std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> owned(EVP_MD_CTX_new(),
                                                                               &EVP_MD_CTX_free);
    EVP_MD_CTX* context = owned.get();
    unsigned int size = 0;
    if (context != nullptr && kSha256 != nullptr &&
        EVP_DigestInit_ex(context, kSha256, nullptr) == 1 &&
        EVP_DigestUpdate(context, canonical.data(), canonical.size()) == 1 &&
        EVP_DigestUpdate(context, previous_link.data(), previous_link.size()) == 1 &&
        EVP_DigestUpdate(context, previous_signature.data(), previous_signature.size()) == 1) {
        EVP_DigestFinal_ex(context, link.data(), &size);
    }
    return link;
}

std::string SignedMessage(const SealLink& link) {
    std::string message(kSealMagic, sizeof kSealMagic);
    message.append(reinterpret_cast<const char*>(link.data()), link.size());
    return message;
}

std::string HexOf(const uint8_t* bytes, size_t count) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 0xF];
    }
    return hex;
}

template <size_t N>
bool FromHex(std::string_view hex, std::array<uint8_t, N>& bytes) {
    if (hex.size() != N * 2) {
        return false;
    }
    for (size_t i = 0; i < N; ++i) {
        int high = HexValue(hex[2 * i]);
        int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

template bool FromHex<32>(std::string_view, std::array<uint8_t, 32>&);
template bool FromHex<64>(std::string_view, std::array<uint8_t, 64>&);

}  // namespace morvane
