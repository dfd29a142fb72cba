#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellarion::platform {

// The kit's cryptography (OpenSSL 3 EVP underneath): digests, HMAC, AES-128-CBC
// with PKCS#7 padding, the system's secure random source, hexadecimal and
// base64 text. Pure functions of their inputs (apart from randomBytes), safe on
// any thread; nothing here logs, so keys and plaintexts never reach a log line.
class Crypto {
  public:
    using Bytes = std::vector<std::uint8_t>;
    using Md5Digest = std::array<std::uint8_t, 16>;
    using Sha256Digest = std::array<std::uint8_t, 32>;

    static constexpr std::size_t kAesBlockSize = 16;

    static Md5Digest md5(std::string_view data);
    static Sha256Digest sha256(std::string_view data);
    static Sha256Digest hmacSha256(std::string_view key, std::string_view data);

    // AES-128 in CBC mode with PKCS#7 padding. Absent when the key or the
    // initialisation vector is not 16 bytes, or the cipher fails (on decryption
    // also for a length that is not a whole number of blocks or bad padding).
    static std::optional<Bytes> aes128CbcEncrypt(const Bytes& key, const Bytes& iv,
                                                 const Bytes& plaintext);
    static std::optional<Bytes> aes128CbcDecrypt(const Bytes& key, const Bytes& iv,
                                                 const Bytes& ciphertext);

    // `count` bytes from the system's cryptographic random source; absent
    // when the source fails.
    static std::optional<Bytes> randomBytes(std::size_t count);

    // Lower-case hexadecimal digits, two per byte.
    static std::string hex(const std::uint8_t* data, std::size_t size);
    template <class Container>
    static std::string hex(const Container& bytes) {
        return hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    // Standard base64 (A-Z a-z 0-9 + /, "=" padding, no line breaks).
    static std::string base64(const Bytes& bytes);
    // Absent for text that is not standard padded base64.
    static std::optional<Bytes> base64Decode(std::string_view text);
};

}  // namespace quellarion::platform
