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
    bool ok = ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestVerify(ctx, signature.data(), signature.size(), content.data(),
                               content.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

const char* UpdaterCheckName(UpdaterCheck check) {
    switch (check) {
        case UpdaterCheck::kAuthentic:
            return "authentic";
        case UpdaterCheck::kNoKey:
            return "no valid UpdaterPublicKey";
        case UpdaterCheck::kUnreadable:
            return "updater missing or not a regular file";
        case UpdaterCheck::kNoSignature:
            return "signature missing or not 64 bytes";
        case UpdaterCheck::kBadSignature:
            return "signature does not verify";
        case UpdaterCheck::kNoRunCopy:
            return "private copy of the updater cannot be made";
    }
    return "unknown";
}

UpdaterCheck CheckUpdater(const std::string& path, const std::string& public_key_hex,
                          std::vector<uint8_t>* verified, uint64_t max_bytes) {
    auto key = ParseUpdaterPublicKey(public_key_hex);
    if (!key) {
        return UpdaterCheck::kNoKey;
    }
    auto content = ReadRegularFile(path, max_bytes);
    if (!content) {
        return UpdaterCheck::kUnreadable;
    }
    auto signature = ReadRegularFile(path + kSignatureSuffix, kEd25519SignatureBytes);
    if (!signature || signature->size() != kEd25519SignatureBytes) {
        return UpdaterCheck::kNoSignature;
    }
    if (!VerifyEd25519(*key, *content, *signature)) {
        return UpdaterCheck::kBadSignature;
    }
    if (verified != nullptr) {
        *verified = std::move(*content);
    }
    return UpdaterCheck::kAuthentic;
}

}  // namespace morvane
