/*
 * Checks the hash, AES-128-CBC, random, Base64 and hex helpers of Crypto against fixed vectors and
 * round trips. Binary inputs are written as hex text and turned into bytes by fromHex, while
 * results go back through Crypto::hex, so a mismatch prints readable digits. Calls that can fail
 * are asserted before their result is dereferenced. The tests share no state and need no
 * particular order.
 */
#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellarion::platform {
namespace {

using Bytes = Crypto::Bytes;

Bytes fromHex(const std::string& hex) {
    Bytes out;
    // Stops before an unpaired last digit, so "abc" gives the one byte 0xab. Adding to i, not
    // subtracting from size(), keeps an empty string from wrapping the unsigned size.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// Goes by the string's length, so embedded zero bytes survive, and '\xfb' becomes 0xfb even where
// char is signed.
Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

TEST(CryptoTest, DigestsMatchPublishedVectors) {
    EXPECT_EQ(Crypto::hex(Crypto::md5("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Crypto::hex(Crypto::md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Crypto::hex(Crypto::sha256("")),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Crypto::hex(Crypto::sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231, test case 2.
    EXPECT_EQ(Crypto::hex(Crypto::hmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // A key longer than the block is hashed first (RFC 4231, test case 6).
    EXPECT_EQ(
        Crypto::hex(Crypto::hmacSha256(std::string(131, '\xaa'),
                                       "Test Using Larger Than Block-Size Key - Hash Key First")),
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(CryptoTest, AesCbcMatchesTheNistVectorAndPadsWithAFullBlock) {
    // SP 800-38A F.2.1, first block; PKCS#7 then adds a whole block of 0x10.
    const Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = fromHex("6bc1bee22e409f96e93d7e117393172a");
    auto cipher = Crypto::aes128CbcEncrypt(key, iv, plain);
    ASSERT_TRUE(cipher);
    // Must hold before the next check, which reads up to begin() + 16.
    ASSERT_EQ(cipher->size(), 32u);
    EXPECT_EQ(Crypto::hex(Bytes(cipher->begin(), cipher->begin() + 16)),
              "7649abac8119b246cee98e9b12e9197d");
    // The padding has to come off again: 32 bytes of cipher give back just the 16 of plain.
    EXPECT_EQ(Crypto::aes128CbcDecrypt(key, iv, *cipher), plain);
}

TEST(CryptoTest, CipherLengthIsTheNextWholeBlockAndRoundTrips) {
    const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes iv(16, 0x42);
    // Padding adds at least one byte, so the size is (plainSize / 16 + 1) * 16: 15 gives 16, but
    // 16 already gives 32.
    const std::vector<std::pair<std::size_t, std::size_t>> cases = {
        {0, 16}, {1, 16}, {6, 16}, {15, 16}, {16, 32}, {17, 32}, {31, 32}, {32, 48}};
    for (const auto& [plainSize, cipherSize] : cases) {
        const Bytes plain(plainSize, 'x');
        auto cipher = Crypto::aes128CbcEncrypt(key, iv, plain);
        ASSERT_TRUE(cipher) << plainSize;
        EXPECT_EQ(cipher->size(), cipherSize) << plainSize;
        EXPECT_EQ(Crypto::aes128CbcDecrypt(key, iv, *cipher), plain) << plainSize;
    }
}

TEST(CryptoTest, CipherRefusesBadKeysIvsAndCiphertexts) {
    const Bytes key(16, 1), iv(16, 2), plain = bytesOf("serial");
    // Only 16-byte keys pass: 32 bytes would be a valid AES-256 key, yet is refused here.
    EXPECT_FALSE(Crypto::aes128CbcEncrypt(Bytes(15, 1), iv, plain));
    EXPECT_FALSE(Crypto::aes128CbcEncrypt(Bytes(32, 1), iv, plain));
    EXPECT_FALSE(Crypto::aes128CbcEncrypt(key, Bytes(8, 2), plain));
    auto cipher = Crypto::aes128CbcEncrypt(key, iv, plain);
    ASSERT_TRUE(cipher);
    // Neither 15 bytes nor none can be a ciphertext, since even an empty plaintext encrypts to one
    // whole block.
    EXPECT_FALSE(Crypto::aes128CbcDecrypt(key, iv, Bytes(cipher->begin(), cipher->end() - 1)));
    EXPECT_FALSE(Crypto::aes128CbcDecrypt(key, iv, {}));
    // A corrupted last block no longer ends in valid padding.
    Bytes corrupt = *cipher;
    // Key, IV and text are fixed, so the garbled block is the same on each run and the outcome
    // doesn't depend on chance.
    corrupt.back() ^= 0xff;
    EXPECT_FALSE(Crypto::aes128CbcDecrypt(key, iv, corrupt));
}

TEST(CryptoTest, RandomBytesAreFreshEachTime) {
    auto a = Crypto::randomBytes(16);
    auto b = Crypto::randomBytes(16);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 16u);
    EXPECT_NE(*a, *b);
    // Asking for zero bytes is a success with an empty value, not a failure.
    auto none = Crypto::randomBytes(0);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(CryptoTest, Base64FollowsRfc4648BothWays) {
    // The lengths cover all three remainders modulo 3, hence two, one and no '='. The last row
    // splits into the sextets 62, 63, 62, 63 and so reaches both '+' and '/'.
    const std::vector<std::pair<std::string, std::string>> cases = {{"", ""},
                                                                    {"f", "Zg=="},
                                                                    {"fo", "Zm8="},
                                                                    {"foo", "Zm9v"},
                                                                    {"foob", "Zm9vYg=="},
                                                                    {"fooba", "Zm9vYmE="},
                                                                    {"foobar", "Zm9vYmFy"},
                                                                    {"\xfb\xff\xbf", "+/+/"}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(Crypto::base64(bytesOf(plain)), encoded);
        EXPECT_EQ(Crypto::base64Decode(encoded), bytesOf(plain)) << encoded;
    }
    // In order: a length that is no multiple of four, data after padding, too much padding, a line
    // break, the URL-safe alphabet, leading padding, and two encodings joined together.
    for (const char* bad : {"Zm9", "Zg=a", "Z===", "Zm9v\n", "Zm-v", "=Zm9", "Zg==Zg=="}) {
        EXPECT_FALSE(Crypto::base64Decode(bad)) << bad;
    }
}

TEST(CryptoTest, HexIsLowerCaseTwoDigitsPerByte) {
    EXPECT_EQ(Crypto::hex(Bytes{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
    EXPECT_EQ(Crypto::hex(Bytes{}), "");
}

}  // namespace
}  // namespace quellarion::platform
