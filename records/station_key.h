#pragma once
// The station's own Ed25519 key, which signs the rows it seals. It is made on
// first use as a PEM file (PKCS #8) in the station's private data folder,
// the record's own: the folder 0700, the file 0600. Its public half is kept
// in the record with the station's name, and can be exported for an auditor
// (PEM, or 64 hexadecimal digits), who may check the record against that
// copy instead of the record's.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "records/row_seal.h"

struct evp_pkey_st;

namespace morvane {

using StationPublicKey = std::array<uint8_t, 32>;

inline constexpr const char* kStationKeyFileName = "station-key.pem";

// The key file beside the record at `records_path`.
std::string StationKeyPathFor(const std::string& records_path);

class StationKey;
// The station's signature of an attempt's row as written, before its seal
// (the link of its canonical form after no row), in hexadecimal. False when
// the key cannot sign.
bool DraftSignatureOf(const ProgrammingRecord& row, const StationKey& key, std::string& draft);

class StationKey {
public:
    // Reads the key at path, or makes it there (and its folder) when there is
    // none. nullptr with the reason in error.
    static std::unique_ptr<StationKey> LoadOrCreate(const std::string& path, std::string& error);
    ~StationKey();
    StationKey(const StationKey&) = delete;
    StationKey& operator=(const StationKey&) = delete;

    // False only when the library fails.
    bool Sign(const SealLink& link, SealSignature& signature) const;
    const StationPublicKey& PublicKey() const { return public_key_; }

private:
    explicit StationKey(evp_pkey_st* key) : key_(key) {}
    evp_pkey_st* key_;
    StationPublicKey public_key_{};
};

// Checks signatures of one public key.
class SealVerifier {
public:
    explicit SealVerifier(const StationPublicKey& key);
    ~SealVerifier();
    SealVerifier(const SealVerifier&) = delete;
    SealVerifier& operator=(const SealVerifier&) = delete;
    bool Verify(const SealLink& link, const SealSignature& signature) const;

private:
    evp_pkey_st* key_;
};

// The public key as a PEM block ("-----BEGIN PUBLIC KEY-----").
std::string PublicKeyPem(const StationPublicKey& key);

// A public key file as an auditor keeps it: a PEM public key of Ed25519, or
// 64 hexadecimal digits (blanks, line breaks and lines starting with # around
// them allowed). Nothing for anything else.
std::optional<StationPublicKey> ParsePublicKeyText(std::string_view text);

}  // namespace morvane
