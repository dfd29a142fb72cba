#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quellarion::platform {

// Temporary (or long-lived) AWS credentials. Never logged.
struct AwsCredentials {
    std::string accessKeyId;
    std::string secretAccessKey;
    std::optional<std::string> sessionToken;
};

// AWS Signature Version 4: header signing of an HTTPS request and the
// presigned WebSocket URL of AWS IoT. Pure functions of their inputs and the
// time given, safe on any thread; the results hold secrets (signatures, the
// session token) and must never reach a log line.
class AwsSigV4 {
  public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    struct Request {
        std::string method = "POST";
        // The Host header exactly as sent and signed ("host" or "host:port").
        std::string host;
        // The path as it goes on the wire (already percent-encoded); "/" when empty.
        std::string path = "/";
        // Query items, plain (the signer encodes them).
        Pairs query;
        // Further headers to sign and send (content-type, x-amz-target...).
        Pairs headers;
        std::string payload;
    };

    // What to add to the request: every header to send besides the caller's
    // own (host, x-amz-date, x-amz-security-token when a token is given,
    // x-amz-content-sha256 when asked for, authorization).
    struct SignedHeaders {
        Pairs headers;
        std::string signature;  // hexadecimal, for tests
    };

    struct PresignOptions {
        // The host string signed: the endpoint's host, with ":443" appended when
        // the service expects it ("host" header of the WebSocket handshake).
        std::string host;
        std::string path = "/mqtt";
        // X-Amz-Expires in seconds; absent: no expiry parameter.
        std::optional<long> expiresSeconds = 86400;
        // The session token goes into the URL after signing (AWS IoT's form),
        // or, when false, is signed as part of the query (general presigning).
        bool appendTokenAfterSigning = true;
    };

    AwsSigV4(std::string service, std::string region);

    const std::string& service() const { return m_service; }
    const std::string& region() const { return m_region; }

    // Header signing. `includeContentSha256` adds the payload hash as a signed
    // x-amz-content-sha256 header (S3 style); the hash is signed in any case.
    SignedHeaders signHeaders(const Request& request, const AwsCredentials& credentials,
                              std::chrono::system_clock::time_point now,
                              bool includeContentSha256 = false) const;

    // "wss://" + host + path + "?" + the signed query; the URL's own authority
    // is `urlHost` when given (for example "127.0.0.1:PORT" in tests), else
    // the signed host.
    std::string presignWebSocketUrl(const PresignOptions& options,
                                    const AwsCredentials& credentials,
                                    std::chrono::system_clock::time_point now,
                                    const std::optional<std::string>& urlHost = {}) const;

    // Building blocks, public for tests.
    // "YYYYMMDDTHHMMSSZ" in UTC.
    static std::string amzDate(std::chrono::system_clock::time_point t);
    // RFC 3986 encoding: everything but A-Z a-z 0-9 - _ . ~ as %XX (upper case).
    static std::string uriEncode(std::string_view text);
    // The path normalised (empty, "." and ".." segments removed) with each
    // segment encoded once more, as AWS signs it for every service but S3.
    static std::string canonicalPath(std::string_view path);
    // Sorted by encoded name, then encoded value; "name=value" joined by "&".
    static std::string canonicalQuery(const Pairs& query);
    static std::string signingKeyFor(const std::string& secret, const std::string& date,
                                     const std::string& region, const std::string& service);

  private:
    std::string m_service;
    std::string m_region;
};

}  // namespace quellarion::platform
