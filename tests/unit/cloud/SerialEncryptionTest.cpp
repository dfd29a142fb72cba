/*
 * Checks the serial number encryption by undoing it. The encrypted bytes are a 16-byte IV followed
 * by AES-CBC output, and the key is the MD5 of key text plus salt, its 32 hex digits decoded to 16
 * bytes. The local decrypt rebuilds that key and splits off the IV, so a round trip can be
 * compared with the serial it began with. A random IV makes the output differ from call to call,
 * which is why lengths, round trips and character sets are checked instead of fixed bytes.
 */
#include "cloud/SerialEncryption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Crypto.h"

namespace quellarion::detail::serial {
namespace {

using platform::Crypto;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// What the server does: split off the IV and decrypt under the derived key.
std::optional<std::string> decrypt(const Bytes& encrypted, const std::string& keyText,
                                   const std::string& salt) {
    // Without 16 bytes the ranges below would run past the end of the vector.
    if (encrypted.size() < 16) {
        return std::nullopt;
    }
    const Bytes iv(encrypted.begin(), encrypted.begin() + 16);
    const Bytes cipher(encrypted.begin() + 16, encrypted.end());
    auto plain = crypt(kDecrypt, kAlgorithmAES, kOptionPKCS7Padding,
                       *hexa2Bytes(MD5(keyText + salt)), iv, cipher);
    if (!plain) {
        return std::nullopt;
    }
    return std::string(plain->begin(), plain->end());
}

TEST(SerialEncryptionTest, Md5IsThirtyTwoLowerCaseDigits) {
    EXPECT_EQ(MD5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5("QSan"), Crypto::hex(Crypto::md5("QSan")));
    for (const std::string& text :
         std::vector<std::string>{"a", "QS", "\xc3\xa9t\xc3\xa9", std::string(1000, 'z')}) {
        const std::string digest = MD5(text);
        ASSERT_EQ(digest.size(), 32u);
        EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;
    }
}

TEST(SerialEncryptionTest, LengthsFollowTheBlockSize) {
    struct Row {
        std::string serial;
        std::size_t bytes;
        std::size_t base64;
        std::size_t padding;
    };
    // "MU1234" pads from 6 to 16 bytes, and the IV makes 32; base64 turns that into 44 characters
    // with one "=". Sixteen bytes already fill a block, so PKCS#7 adds a whole one: 32 + 16 = 48
    // bytes, 64 characters, no "=". The empty serial likewise becomes one block of padding.
    for (const Row& row : {Row{"MU1234", 32, 44, 1}, Row{std::string(16, 'S'), 48, 64, 0},
                           Row{"", 32, 44, 1}, Row{std::string(17, 'S'), 48, 64, 0}}) {
        auto encrypted = encryptAES256_CBC_PKCS7_IV(bytesOf(row.serial), "QS", std::string("an"));
        ASSERT_TRUE(encrypted);
        EXPECT_EQ(encrypted->size(), row.bytes) << row.serial;
        const std::string text = Crypto::base64(*encrypted);
        EXPECT_EQ(text.size(), row.base64);
        EXPECT_EQ(text.size() - text.find_last_not_of('=') - 1, row.padding);
        EXPECT_EQ(decrypt(*encrypted, "QS", "an"), row.serial);
    }
}

TEST(SerialEncryptionTest, EveryEncryptionHasAFreshIvAndTheSameKey) {
    auto a = encryptAES256_CBC_PKCS7_IV(bytesOf("MU42"), "QS", std::string("an"));
    auto b = encryptAES256_CBC_PKCS7_IV(bytesOf("MU42"), "QS", std::string("an"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(Bytes(a->begin(), a->begin() + 16), Bytes(b->begin(), b->begin() + 16));
    EXPECT_NE(*a, *b);
    EXPECT_EQ(decrypt(*a, "QS", "an"), "MU42");
    EXPECT_EQ(decrypt(*b, "QS", "an"), "MU42");
    // Compared with the serial rather than with an absent value, since decrypting under a wrong
    // key can by chance leave valid-looking padding and return garbage text.
    EXPECT_NE(decrypt(*a, "QT", "an"), std::optional<std::string>("MU42"));
}

TEST(SerialEncryptionTest, SaltIsTheFirstTwoCharactersLowerCased) {
    EXPECT_EQ(saltFor("Ann@example.com"), "an");
    EXPECT_EQ(saltFor("AN@example.com"), "an");
    EXPECT_EQ(saltFor("a"), "a");
    EXPECT_EQ(saltFor(""), "");
    EXPECT_EQ(saltFor("\xc3\xa9mile@example.com"), "\xc3\xa9m");    // two bytes, one character
    EXPECT_EQ(saltFor("e\xcc\x81Mile@example.com"), "e\xcc\x81m");  // e + combining accent
    // An empty salt leaves the key the MD5 of the key text alone.
    auto encrypted = encryptAES256_CBC_PKCS7_IV(bytesOf("MU42"), "QS", saltFor(""));
    ASSERT_TRUE(encrypted);
    EXPECT_EQ(decrypt(*encrypted, "QS", ""), "MU42");
}

TEST(SerialEncryptionTest, SernumTextEncodesPlusButKeepsSlashAndEquals) {
    // The base64 alphabet's "+" would read as a space in a form body.
    bool sawPlus = false;
    // Whether a "+" turns up depends on the random IV. About half of the texts hold one, so 200
    // tries make a run without any practically impossible.
    for (int i = 0; i < 200 && !sawPlus; ++i) {
        const std::string text = sernumText("MU1234", "QS", "ann@example.com");
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find('+'), std::string::npos) << text;
        EXPECT_EQ(text.find("%2F"), std::string::npos) << text;
        EXPECT_EQ(text.find("%3D"), std::string::npos) << text;
        // 32 encrypted bytes leave two over after ten groups of three, hence one raw "=" at the
        // end.
        EXPECT_EQ(text.back(), '=');
        sawPlus = text.find("%2B") != std::string::npos;
        std::string base64 = text;
        for (std::size_t at; (at = base64.find("%2B")) != std::string::npos;) {
            base64.replace(at, 3, "+");
        }
        auto raw = Crypto::base64Decode(base64);
        ASSERT_TRUE(raw) << text;
        EXPECT_EQ(decrypt(*raw, "QS", "an"), "MU1234");
    }
    EXPECT_TRUE(sawPlus);
}

TEST(SerialEncryptionTest, CryptRefusesWhatItDoesNotImplement) {
    const Bytes key(16, 7), iv(16, 9), data = bytesOf("x");
    // The accepted combination comes first; each crypt call after it changes one argument, so a
    // refusal can be put down to that argument.
    EXPECT_TRUE(crypt(kEncrypt, kAlgorithmAES, kOptionPKCS7Padding, key, iv, data));
    EXPECT_FALSE(crypt(kEncrypt, 1, kOptionPKCS7Padding, key, iv, data));
    EXPECT_FALSE(
        crypt(kEncrypt, kAlgorithmAES, kOptionPKCS7Padding | kOptionECBMode, key, iv, data));
    EXPECT_FALSE(crypt(kEncrypt, kAlgorithmAES, 0, key, iv, data));
    EXPECT_FALSE(crypt(kEncrypt, kAlgorithmAES, kOptionPKCS7Padding, Bytes(32, 7), iv, data));
    EXPECT_FALSE(crypt(7, kAlgorithmAES, kOptionPKCS7Padding, key, iv, data));
    EXPECT_FALSE(randomGenerateBytes(-1));
    EXPECT_EQ(randomGenerateBytes(16)->size(), 16u);
}

}  // namespace
}  // namespace quellarion::detail::serial
