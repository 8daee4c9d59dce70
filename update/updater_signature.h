#pragma once
// Authenticity of the firmware updater: a detached Ed25519 signature (the raw
// 64 bytes over the whole file, as "openssl pkeyutl -sign -rawin" makes it)
// kept beside the updater as "<name>.sig", checked with the key of the
// UpdaterPublicKey setting every time right before the updater is started.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvane {

inline constexpr size_t kEd25519SignatureBytes = 64;
inline constexpr const char* kSignatureSuffix = ".sig";

// True when signature is a valid Ed25519 signature of content under key.
bool VerifyEd25519(const std::array<uint8_t, 32>& key, const std::vector<uint8_t>& content,
                   const std::vector<uint8_t>& signature);

enum class UpdaterCheck {
    kAuthentic,
    kNoKey,          // UpdaterPublicKey missing or not 64 hexadecimal digits
    kUnreadable,     // the updater is missing, a link or not a regular file
    kNoSignature,    // the .sig file is missing, a link or not 64 bytes
    kBadSignature,   // it does not verify
    kNotExecutable,  // authentic, but it could not be made executable
};

const char* UpdaterCheckName(UpdaterCheck check);

// Checks the updater at path against path + ".sig" with the hexadecimal key,
// and when it is authentic makes sure its owner may execute it.
UpdaterCheck CheckUpdater(const std::string& path, const std::string& public_key_hex);

}  // namespace morvane
