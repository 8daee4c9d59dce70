#include "update/updater_signature.h"

#include <openssl/evp.h>

#include "base/file_utils.h"
#include "update/settings.h"

namespace morvane {

bool VerifyEd25519(const std::array<uint8_t, 32>& key, const std::vector<uint8_t>& content,
                   const std::vector<uint8_t>& signature) {
    if (signature.size() != kEd25519SignatureBytes) {
        return false;
    }
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    if (pkey == nullptr) {
        return false;
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // No digest is named because Ed25519 hashes internally, which is also why the whole content
    // goes in with one call. Compare with 1: OpenSSL reports some errors as negative numbers,
    // which would count as true.
    bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(), content.data(),
                               content.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

const char* SignatureCheckName(SignatureCheck check) {
    switch (check) {
        case SignatureCheck::kAuthentic:
            return "authentic";
        case SignatureCheck::kNoKey:
            return "no valid UpdaterPublicKey";
        case SignatureCheck::kUnreadable:
            return "missing, not a regular file or too large";
        case SignatureCheck::kNoSignature:
            return "signature missing or not 64 bytes";
        case SignatureCheck::kBadSignature:
            return "signature does not verify";
        // CheckSignedFile never returns this value; it is for a caller that makes the copy.
        case SignatureCheck::kNoRunCopy:
            return "private copy to run cannot be made";
    }
    return "unknown";
}

std::string FirmwarePackageStatement(const std::string& model, int version,
                                     const std::string& name) {
    return "morvane firmware package\nmodel=" + model + "\nversion=" + std::to_string(version) +
           "\nname=" + name + "\n\n";
}

SignatureCheck CheckSignedFile(const std::string& path, const std::string& public_key_hex,
                               std::vector<uint8_t>* verified, uint64_t max_bytes,
                               const std::string& statement) {
    auto key = ParseUpdaterPublicKey(public_key_hex);
    if (!key) {
        return SignatureCheck::kNoKey;
    }
    auto content = ReadRegularFile(path, max_bytes);
    if (!content) {
        return SignatureCheck::kUnreadable;
    }
    auto signature = ReadRegularFile(path + kSignatureSuffix, kEd25519SignatureBytes);
    if (!signature || signature->size() != kEd25519SignatureBytes) {
        return SignatureCheck::kNoSignature;
    }
    bool authentic = false;
    if (statement.empty()) {
        authentic = VerifyEd25519(*key, *content, *signature);
    } else {
        std::vector<uint8_t> message(statement.begin(), statement.end());
        message.insert(message.end(), content->begin(), content->end());
        authentic = VerifyEd25519(*key, message, *signature);
    }
    if (!authentic) {
        return SignatureCheck::kBadSignature;
    }
    if (verified != nullptr) {
        *verified = std::move(*content);
    }
    return SignatureCheck::kAuthentic;
}

}  // namespace morvane
