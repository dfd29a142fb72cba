/*
 * Encrypts a motor-unit serial into text that fits a form body. sernumText() derives a salt from
 * the e-mail, the key text plus salt is hashed into a 16-byte AES key, and the result is a random
 * IV followed by the ciphertext, then base64, then percent-encoding. A failing step yields
 * nothing, which sernumText() turns into an empty string.
 */
#include "cloud/SerialEncryption.h"

#include <algorithm>
#include <cctype>

#include "foundation/Graphemes.h"
#include "foundation/QueryEncoding.h"
#include "platform/Crypto.h"

namespace quellarion::detail::serial {

using platform::Crypto;

std::string MD5(const std::string& string) {
    return Crypto::hex(Crypto::md5(string));
}

std::optional<Bytes> randomGenerateBytes(long count) {
    // Checked before the cast, which would turn -1 into a huge size.
    if (count < 0) {
        return std::nullopt;
    }
    return Crypto::randomBytes(static_cast<std::size_t>(count));
}

std::optional<Bytes> crypt(std::uint32_t operation, std::uint32_t algorithm, std::uint32_t options,
                           const Bytes& key, const Bytes& initializationVector,
                           const Bytes& dataIn) {
    // The AES block size doubles as the required key length, since an AES-128 key is also 16
    // bytes.
    if (algorithm != kAlgorithmAES || options != kOptionPKCS7Padding ||
        key.size() != Crypto::kAesBlockSize) {
        return std::nullopt;
    }
    if (operation == kEncrypt) {
        return Crypto::aes128CbcEncrypt(key, initializationVector, dataIn);
    }
    if (operation == kDecrypt) {
        return Crypto::aes128CbcDecrypt(key, initializationVector, dataIn);
    }
    return std::nullopt;
}

std::optional<Bytes> encryptAES256_CBC_PKCS7_IV(const Bytes& data, const std::string& key,
                                                const std::optional<std::string>& withSalt) {
    // The key is the 16 bytes that the MD5 digits spell.
    auto keyBytes = hexa2Bytes(MD5(key + withSalt.value_or("")));
    // 32 hexadecimal digits become 16 bytes, the length crypt() insists on.
    if (!keyBytes) {
        return std::nullopt;
    }
    auto iv = randomGenerateBytes(static_cast<long>(Crypto::kAesBlockSize));
    if (!iv) {
        return std::nullopt;
    }
    auto cipher = crypt(kEncrypt, kAlgorithmAES, kOptionPKCS7Padding, *keyBytes, *iv, data);
    if (!cipher) {
        return std::nullopt;
    }
    // The IV leads because decryption needs it. A 12-character serial pads to 16 bytes and gives
    // 32 in all.
    Bytes out = std::move(*iv);
    out.insert(out.end(), cipher->begin(), cipher->end());
    return out;
}

std::string saltFor(const std::string& email) {
    std::string salt;
    const auto characters = graphemeClusters(email);
    for (std::size_t i = 0; i < characters.size() && i < 2; ++i) {
        salt += characters[i];
    }
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and stay untouched; "Ab@" gives
    // "ab".
    std::transform(salt.begin(), salt.end(), salt.begin(), [](char c) {
        return static_cast<unsigned char>(c) < 0x80 ? static_cast<char>(std::tolower(c)) : c;
    });
    return salt;
}

std::string sernumText(const std::string& motorUnitSerial, const std::string& keyText,
                       const std::string& email) {
    const Bytes plaintext(motorUnitSerial.begin(), motorUnitSerial.end());
    auto encrypted = encryptAES256_CBC_PKCS7_IV(plaintext, keyText, saltFor(email));
    if (!encrypted) {
        return {};
    }
    // Base64 can contain '+', '/' and '=', which have their own meaning in a form body.
    return percentEncodeQueryValue(Crypto::base64(*encrypted)).value_or("");
}

}  // namespace quellarion::detail::serial
