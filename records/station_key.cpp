#include "records/station_key.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/file_utils.h"

namespace morvane {

namespace {

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool RawPublicKey(EVP_PKEY* key, StationPublicKey& out) {
    size_t size = out.size();
    return EVP_PKEY_get_raw_public_key(key, out.data(), &size) == 1 && size == out.size();
}

// The key in the file at path; nullptr when it cannot be read as one.
EVP_PKEY* ReadKeyFile(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read the station's key " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        ::fchmod(fd, 0600);  // a key that others may read is theirs too: kept to this user
    }
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536) {
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    EVP_PKEY* key =
        bio != nullptr ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    if (key == nullptr || EVP_PKEY_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        error = path + " holds no Ed25519 private key";
        return nullptr;
    }
    return key;
}

// Writes a new key to a file of its own beside path, then links it in
// place: another process that made one meanwhile keeps its own, which is
// then read.
bool WriteNewKey(const std::string& path, std::string& error) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) {
        error = "cannot make the station's key";
        return false;
    }
    BIO* bio = BIO_new(BIO_s_mem());
    bool ok = bio != nullptr &&
              PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    EVP_PKEY_free(key);
    char* data = nullptr;
    long size = ok ? BIO_get_mem_data(bio, &data) : 0;
    std::string temporary = path + ".XXXXXX";
    int fd = ok ? ::mkostemp(temporary.data(), O_CLOEXEC) : -1;
    if (fd < 0) {
        BIO_free(bio);
        error = "cannot make the station's key " + path + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0600);
    ok = ::write(fd, data, static_cast<size_t>(size)) == size && ::fsync(fd) == 0;
    int write_errno = errno;
    ok = ::close(fd) == 0 && ok;
    BIO_free(bio);
    if (!ok) {
        ::unlink(temporary.c_str());
        error = "cannot write the station's key " + path + ": " + std::strerror(write_errno);
        return false;
    }
    int linked = ::link(temporary.c_str(), path.c_str());
    int link_errno = errno;
    ::unlink(temporary.c_str());
    if (linked != 0 && link_errno != EEXIST) {
        error = "cannot write the station's key " + path + ": " + std::strerror(link_errno);
        return false;
    }
    return true;
}

}  // namespace

std::string StationKeyPathFor(const std::string& records_path) {
    return FolderOf(records_path) + "/" + kStationKeyFileName;
}

std::unique_ptr<StationKey> StationKey::LoadOrCreate(const std::string& path, std::string& error) {
    const std::string folder = FolderOf(path);
    if (!MakeFolders(FolderOf(folder)) || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)) {
        error = "cannot create the folder " + folder + ": " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && !WriteNewKey(path, error)) {
        return nullptr;
    }
    EVP_PKEY* key = ReadKeyFile(path, error);
    if (key == nullptr) {
        return nullptr;
    }
    std::unique_ptr<StationKey> station(new StationKey(key));
    if (!RawPublicKey(key, station->public_key_)) {
        error = path + ": the public key cannot be read";
        return nullptr;
    }
    return station;
}

StationKey::~StationKey() {
    EVP_PKEY_free(key_);
}

bool StationKey::Sign(const SealLink& link, SealSignature& signature) const {
    const std::string message = SignedMessage(link);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t size = signature.size();
    bool ok = context != nullptr &&
              EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_) == 1 &&
              EVP_DigestSign(context, signature.data(), &size,
                             reinterpret_cast<const unsigned char*>(message.data()),
                             message.size()) == 1 &&
              size == signature.size();
    EVP_MD_CTX_free(context);
    return ok;
}

SealVerifier::SealVerifier(const StationPublicKey& key)
    : key_(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size())) {}

SealVerifier::~SealVerifier() {
    EVP_PKEY_free(key_);
}

bool SealVerifier::Verify(const SealLink& link, const SealSignature& signature) const {
    if (key_ == nullptr) {
        return false;
    }
    const std::string message = SignedMessage(link);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = context != nullptr &&
              EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key_) == 1 &&
              EVP_DigestVerify(context, signature.data(), signature.size(),
                               reinterpret_cast<const unsigned char*>(message.data()),
                               message.size()) == 1;
    EVP_MD_CTX_free(context);
    return ok;
}

std::string PublicKeyPem(const StationPublicKey& key) {
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    BIO* bio = BIO_new(BIO_s_mem());
    std::string pem;
    if (pkey != nullptr && bio != nullptr && PEM_write_bio_PUBKEY(bio, pkey) == 1) {
        char* data = nullptr;
        long size = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<size_t>(size));
    }
    BIO_free(bio);
    EVP_PKEY_free(pkey);
    return pem;
}

std::optional<StationPublicKey> ParsePublicKeyText(std::string_view text) {
    StationPublicKey key{};
    if (text.find("-----BEGIN") != std::string_view::npos) {
        BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        EVP_PKEY* pkey =
            bio != nullptr ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        bool ok =
            pkey != nullptr && EVP_PKEY_id(pkey) == EVP_PKEY_ED25519 && RawPublicKey(pkey, key);
        EVP_PKEY_free(pkey);
        return ok ? std::optional<StationPublicKey>(key) : std::nullopt;
    }
    // The digits, with comment lines and blanks left out.
    std::string digits;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#') {
            continue;
        }
        for (char c : line) {
            if (c != ' ' && c != '\t' && c != '\r') {
                digits += c;
            }
        }
    }
    return FromHex(digits, key) ? std::optional<StationPublicKey>(key) : std::nullopt;
}

bool DraftSignatureOf(const ProgrammingRecord& row, const StationKey& key, std::string& draft) {
    ProgrammingRecord unsealed = row;
    unsealed.seal = RowSeal();
    SealSignature signature{};
    if (!key.Sign(ChainLink(CanonicalAttempt(unsealed), SealLink{}, SealSignature{}), signature)) {
        return false;
    }
    draft = HexOf(signature);
    return true;
}

}  // namespace morvane
