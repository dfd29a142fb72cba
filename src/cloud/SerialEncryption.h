#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/HexConversions.h"

namespace quellarion::detail {

// The encryption of the motor-unit serial that the IoT-token request carries:
// AES-128-CBC with PKCS#7 padding under the MD5 of a shared two-letter text
// followed by a salt from the user's e-mail, a fresh random initialisation
// vector in front. Pure functions apart from the random source; nothing here
// logs (key, IV and plaintext are secrets).
namespace serial {

// The cipher call's numbers.
inline constexpr std::uint32_t kEncrypt = 0;
inline constexpr std::uint32_t kDecrypt = 1;
inline constexpr std::uint32_t kAlgorithmAES = 0;
inline constexpr std::uint32_t kOptionPKCS7Padding = 1;
inline constexpr std::uint32_t kOptionECBMode = 2;

// The 32 lower-case hexadecimal digits of the MD5 digest of the text's bytes.
std::string MD5(const std::string& string);
// `count` bytes from the system's cryptographic random source, or nothing.
std::optional<Bytes> randomGenerateBytes(long count);
// AES in CBC mode with PKCS#7 padding and a 16-byte key (AES-128); any other
// algorithm, option set or key length gives nothing, as does a failing cipher.
std::optional<Bytes> crypt(std::uint32_t operation, std::uint32_t algorithm, std::uint32_t options,
                           const Bytes& key, const Bytes& initializationVector,
                           const Bytes& dataIn);
// The initialisation vector followed by the ciphertext of `data`, or nothing.
std::optional<Bytes> encryptAES256_CBC_PKCS7_IV(const Bytes& data, const std::string& key,
                                                const std::optional<std::string>& withSalt);
// The salt of an e-mail: its first two characters (grapheme clusters), with
// their ASCII letters lower-cased.
std::string saltFor(const std::string& email);
// The "Sernum" form value: base64 of the encrypted serial, percent-encoded
// for a form body; empty when the encryption yields nothing.
std::string sernumText(const std::string& motorUnitSerial, const std::string& keyText,
                       const std::string& email);

}  // namespace serial
}  // namespace quellarion::detail
