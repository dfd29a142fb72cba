/*
 * Wraps one-shot OpenSSL calls and hand-written hexadecimal and base64 conversion in static
 * functions that keep no state of their own between calls. The two plain digests share one
 * template, and both AES directions run through one helper, with decryption checking the
 * ciphertext length first. The cipher, the random source and the base64 decoder answer a failure
 * with an empty optional instead of partial output, so callers test the result before using it.
 */
#include "platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace quellarion::platform {

namespace {

// N must be the output size of md (16 for MD5, 32 for SHA-256), because EVP_Digest writes as many
// bytes as md dictates and knows nothing of N.
template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::string_view data) {
    std::array<std::uint8_t, N> out{};
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr);
    return out;
}

struct CipherContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

std::optional<Crypto::Bytes> aes128Cbc(bool encrypt, const Crypto::Bytes& key,
                                       const Crypto::Bytes& iv, const Crypto::Bytes& input) {
    // The block size also serves as the key length, since both are 16 bytes in AES-128. The upper
    // limit keeps the input length, and the output that padding can make up to 16 bytes longer,
    // within the int that OpenSSL counts in.
    if (key.size() != Crypto::kAesBlockSize || iv.size() != Crypto::kAesBlockSize ||
        input.size() > static_cast<std::size_t>(INT_MAX) - Crypto::kAesBlockSize) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx ||
        EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(),
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 1) != 1) {
        return std::nullopt;
    }
    // One spare block leaves room for the padding: 16 input bytes encrypt to 32, and an empty
    // input to 16.
    Crypto::Bytes out(input.size() + Crypto::kAesBlockSize);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data(), &written, input.data(),
                         static_cast<int>(input.size())) != 1) {
        return std::nullopt;
    }
    int last = 0;
    // Encryption writes the padded last block here. Decryption checks and strips the padding here,
    // so bad padding shows only at this step and the bytes already in out are dropped.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + written, &last) != 1) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kBase64Alphabet; the two must change together. '=' gives -1, so the decoder has
// to handle padding before it asks.
int base64Index(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

Crypto::Md5Digest Crypto::md5(std::string_view data) {
    return digest<16>(EVP_md5(), data);
}

Crypto::Sha256Digest Crypto::sha256(std::string_view data) {
    return digest<32>(EVP_sha256(), data);
}

Crypto::Sha256Digest Crypto::hmacSha256(std::string_view key, std::string_view data) {
    Sha256Digest out{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &length);
    return out;
}

std::optional<Crypto::Bytes> Crypto::aes128CbcEncrypt(const Bytes& key, const Bytes& iv,
                                                      const Bytes& plaintext) {
    return aes128Cbc(true, key, iv, plaintext);
}

std::optional<Crypto::Bytes> Crypto::aes128CbcDecrypt(const Bytes& key, const Bytes& iv,
                                                      const Bytes& ciphertext) {
    // Padding always adds 1 to 16 bytes, so even an empty plaintext has a ciphertext of one whole
    // block.
    if (ciphertext.empty() || ciphertext.size() % kAesBlockSize != 0) {
        return std::nullopt;
    }
    return aes128Cbc(false, key, iv, ciphertext);
}

std::optional<Crypto::Bytes> Crypto::randomBytes(std::size_t count) {
    Bytes out(count);
    // Zero bytes is a success with an empty vector, and the random source is not asked.
    if (count == 0) {
        return out;
    }
    if (count > static_cast<std::size_t>(INT_MAX) ||
        RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        return std::nullopt;
    }
    return out;
}

std::string Crypto::hex(const std::uint8_t* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0x0f]);
    }
    return out;
}

std::string Crypto::base64(const Bytes& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes. The bytes 4d 61 6e form 0x4d616e, which splits into 19, 22, 5, 46: "TWFu".
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out.push_back(kBase64Alphabet[(n >> 18) & 63]);
        out.push_back(kBase64Alphabet[(n >> 12) & 63]);
        out.push_back(kBase64Alphabet[(n >> 6) & 63]);
        out.push_back(kBase64Alphabet[n & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    // The missing low bits count as zero: 4d alone gives 19 and 16, so "TQ==", while 4d 61 gives
    // "TWE=".
    if (rest == 1) {
        const std::uint32_t n = bytes[i] << 16;
        out.push_back(kBase64Alphabet[(n >> 18) & 63]);
        out.push_back(kBase64Alphabet[(n >> 12) & 63]);
        out.append("==");
    } else if (rest == 2) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out.push_back(kBase64Alphabet[(n >> 18) & 63]);
        out.push_back(kBase64Alphabet[(n >> 12) & 63]);
        out.push_back(kBase64Alphabet[(n >> 6) & 63]);
        out.push_back('=');
    }
    return out;
}

std::optional<Crypto::Bytes> Crypto::base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool lastGroup = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding counts only in the last two places of the last group. Any other '=' falls
            // through and is refused, by the check below or by base64Index.
            if (c == '=' && lastGroup && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) {
                return std::nullopt;  // data after padding
            }
            v[k] = base64Index(c);
            if (v[k] < 0) {
                return std::nullopt;
            }
        }
        // Padding places hold zero and only shorten the output: "TQ==" gives 0x4d0000 with padding
        // 2, so just 4d is kept.
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2)
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1)
            out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

}  // namespace quellarion::platform
