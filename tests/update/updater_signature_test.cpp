// Updater signatures as the publisher makes them with the openssl tool.
#include "update/updater_signature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/update/test_support.h"

namespace morvane {
namespace {

using testing::TempFolder;

// Hexadecimal of the last 32 bytes of a DER public key (the raw Ed25519 key).
std::string RawKeyHex(const std::string& der) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    // A raw Ed25519 key is the tail of its DER form: of 44 bytes the loop takes indices 12 to 43
    // and gives 64 digits. With fewer than 32 bytes the unsigned subtraction wraps to a huge
    // index, so the loop does not run and the result is empty.
    for (size_t i = der.size() - 32; i < der.size(); ++i) {
        // Where char is signed, a byte such as 0xA7 is negative and would index before kHex; as
        // uint8_t it gives "a7".
        auto b = static_cast<uint8_t>(der[i]);
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

TEST(UpdaterSignature, SignatureMadeWithTheOpensslToolVerifies) {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "openssl tool not installed";
    }
    TempFolder folder;
    std::string updater = folder.File("Firmware-Updater.exe");
    test::WriteText(updater, "#!/bin/sh\nexit 0\n");
    // The steps are joined by &&, so the first that fails makes the whole command non-zero and the
    // assertion below stops the test. The signature is over the file's raw bytes and lies beside
    // it under the same name plus ".sig".
    std::string commands = "cd '" + folder.Path() +
                           "' && openssl genpkey -algorithm ed25519 -out key.pem 2>/dev/null"
                           " && openssl pkey -in key.pem -pubout -outform DER -out pub.der"
                           " && openssl pkeyutl -sign -rawin -inkey key.pem"
                           " -in Firmware-Updater.exe -out Firmware-Updater.exe.sig";
    ASSERT_EQ(std::system(commands.c_str()), 0);
    std::string key = RawKeyHex(test::ReadText(folder.File("pub.der")));
    ::chmod(updater.c_str(), 0644);

    std::vector<uint8_t> verified;
    EXPECT_EQ(CheckSignedFile(updater, key, &verified), SignatureCheck::kAuthentic);
    EXPECT_EQ(verified, test::Bytes("#!/bin/sh\nexit 0\n"));  // the bytes that were checked
    struct stat st {};
    ASSERT_EQ(::stat(updater.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // the shared file is left as it is

    // The new text has the same length and differs in one digit, while the old .sig stays in
    // place, so only the signature over the content can tell them apart.
    test::WriteText(updater, "#!/bin/sh\nexit 1\n");
    EXPECT_EQ(CheckSignedFile(updater, key), SignatureCheck::kBadSignature);
}

// A package signed as README "Publishing firmware" shows it verifies as what
// it is published as, and as nothing else.
TEST(UpdaterSignature, PackageSignedAsTheReadmeShowsVerifiesOnlyAsPublished) {
    if (std::system("command -v openssl >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "openssl tool not installed";
    }
    TempFolder folder;
    std::string package = folder.File("KLV20FW_1.27.pkg");
    test::WriteText(package, std::string(5000, 'P'));
    std::string commands =
        "cd '" + folder.Path() +
        "' && openssl genpkey -algorithm ed25519 -out publisher.pem 2>/dev/null"
        " && openssl pkey -in publisher.pem -pubout -outform DER -out pub.der"
        " && { printf 'morvane firmware package\\nmodel=%s\\nversion=%s\\nname=%s\\n\\n' "
        "'KLV 20' 1270 KLV20FW_1.27.pkg; cat KLV20FW_1.27.pkg; } > signed-KLV20FW_1.27"
        " && openssl pkeyutl -sign -rawin -inkey publisher.pem -in signed-KLV20FW_1.27"
        " -out KLV20FW_1.27.pkg.sig";
    ASSERT_EQ(std::system(commands.c_str()), 0);
    std::string key = RawKeyHex(test::ReadText(folder.File("pub.der")));
    auto check = [&](const std::string& model, int version, const std::string& name) {
        return CheckSignedFile(package, key, nullptr, kUpdaterMaxBytes,
                               FirmwarePackageStatement(model, version, name));
    };
    EXPECT_EQ(check("KLV 20", 1270, "KLV20FW_1.27.pkg"), SignatureCheck::kAuthentic);
    EXPECT_EQ(check("KLV 21", 1270, "KLV20FW_1.27.pkg"), SignatureCheck::kBadSignature);
    EXPECT_EQ(check("KLV 20", 9990, "KLV20FW_9.99.pkg"), SignatureCheck::kBadSignature);
    EXPECT_EQ(CheckSignedFile(package, key), SignatureCheck::kBadSignature);
}

TEST(UpdaterSignature, LinksAndMissingFilesAreRefused) {
    TempFolder folder;
    test::SigningKey key;
    std::string content = "#!/bin/sh\n";
    test::WriteText(folder.File("real.exe"), content);
    test::WriteText(folder.File("real.exe.sig"), key.Sign(content));
    EXPECT_EQ(CheckSignedFile(folder.File("real.exe"), key.PublicHex()),
              SignatureCheck::kAuthentic);
    ::symlink(folder.File("real.exe").c_str(), folder.File("link.exe").c_str());
    // The link gets a valid signature of its own for the same content, so kUnreadable can come
    // only from the path being a link.
    test::WriteText(folder.File("link.exe.sig"), key.Sign(content));
    EXPECT_EQ(CheckSignedFile(folder.File("link.exe"), key.PublicHex()),
              SignatureCheck::kUnreadable);
    EXPECT_EQ(CheckSignedFile(folder.File("none.exe"), key.PublicHex()),
              SignatureCheck::kUnreadable);
    // Same signed content as real.exe, but with no .sig beside it.
    test::WriteText(folder.File("nosig.exe"), content);
    EXPECT_EQ(CheckSignedFile(folder.File("nosig.exe"), key.PublicHex()),
              SignatureCheck::kNoSignature);
    EXPECT_EQ(CheckSignedFile(folder.File("real.exe"), ""), SignatureCheck::kNoKey);
}

}  // namespace
}  // namespace morvane
