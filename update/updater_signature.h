#pragma once
// Authenticity of the firmware updater and of the firmware packages: a
// detached Ed25519 signature (the raw 64 bytes over the whole file, as
// "openssl pkeyutl -sign -rawin" makes it) kept beside the file as
// "<name>.sig", checked with the key of the UpdaterPublicKey setting every
// time right before the file is used. The package folder may be shared with
// other users: a file is read once, through one handle, and the bytes
// verified are the bytes that are used (from a private copy, never from the
// shared path).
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

enum class SignatureCheck {
    kAuthentic,
    kNoKey,         // UpdaterPublicKey missing or not 64 hexadecimal digits
    kUnreadable,    // the file is missing, a link, not a regular file or too large
    kNoSignature,   // the .sig file is missing, a link or not 64 bytes
    kBadSignature,  // it does not verify
    kNoRunCopy,     // authentic, but the private copy to run could not be made
};

const char* SignatureCheckName(SignatureCheck check);

// Largest updater that is read for a check.
inline constexpr uint64_t kUpdaterMaxBytes = uint64_t{512} << 20;

// What the signature of a firmware package covers before the package's
// bytes: the model it is for (the index's section, "KLV 20"), the firmware
// number its name gives (thousandths: 1270 for KLV20FW_1.27.pkg) and that
// name, so that a signed package published under another name, version or
// model never verifies:
//   "morvane firmware package\nmodel=KLV 20\nversion=1270\nname=KLV20FW_1.27.pkg\n\n"
std::string FirmwarePackageStatement(const std::string& model, int version,
                                     const std::string& name);

// Checks the file at path against path + ".sig" with the hexadecimal key;
// the signature covers `statement` followed by the file's bytes.
// Each file is opened once without following a link and read through that
// handle; when the file is authentic, verified receives exactly the bytes
// that were checked (the file may change on disk right after).
SignatureCheck CheckSignedFile(const std::string& path, const std::string& public_key_hex,
                               std::vector<uint8_t>* verified = nullptr,
                               uint64_t max_bytes = kUpdaterMaxBytes,
                               const std::string& statement = {});

}  // namespace morvane
