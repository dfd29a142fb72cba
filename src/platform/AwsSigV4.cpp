/*
 * Builds AWS Signature Version 4 signatures, either as request headers or as a presigned WebSocket
 * URL. Both ways reduce the request to one canonical text, hash it into a string to sign together
 * with the time and the scope (day, region, service), and sign that with a key derived from the
 * secret for the same scope. The service rebuilds the same text from what it receives, so a
 * difference of one byte in order, case, blanks or encoding makes the signature fail.
 */
#include "platform/AwsSigV4.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>

#include "platform/Crypto.h"

namespace quellarion::platform {

namespace {

constexpr const char* kAlgorithm = "AWS4-HMAC-SHA256";

std::string toLower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Leading and trailing blanks removed, inner runs of blanks made one space.
std::string trimAndCollapse(std::string_view value) {
    std::string out;
    bool pendingSpace = false;
    for (char c : value) {
        if (c == ' ' || c == '\t') {
            // A blank is only remembered here and written before the next other character. Leading
            // blanks are not remembered as out is still empty, and trailing ones are never
            // written: "  a \t b " becomes "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) {
            out.push_back(' ');
            pendingSpace = false;
        }
        out.push_back(c);
    }
    return out;
}

std::string hexSha256(std::string_view data) {
    return Crypto::hex(Crypto::sha256(data));
}

// The raw 32 bytes, not hexadecimal: each derived key is fed as bytes into the next HMAC.
std::string toText(const Crypto::Sha256Digest& d) {
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

struct Canonical {
    std::string request;
    std::string signedHeaders;
};

// name (lower case) -> values in order; several values join with ",".
Canonical canonicalRequest(const std::string& method, const std::string& path,
                           const std::string& query, const AwsSigV4::Pairs& headers,
                           const std::string& payloadHash) {
    // The map's order gives the sorting by lower-case name that the signature needs, and the
    // header lines and the signedHeaders list come from the same pass, so they cannot disagree.
    std::map<std::string, std::string> byName;
    for (const auto& [name, value] : headers) {
        auto& slot = byName[toLower(name)];
        if (!slot.empty()) {
            slot.push_back(',');
        }
        slot += trimAndCollapse(value);
    }
    std::string canonicalHeaders;
    std::string signedHeaders;
    for (const auto& [name, value] : byName) {
        canonicalHeaders += name + ":" + value + "\n";
        if (!signedHeaders.empty()) {
            signedHeaders.push_back(';');
        }
        signedHeaders += name;
    }
    Canonical c;
    // Each header line already ends in a newline, so the one added after canonicalHeaders makes
    // the blank line that the format requires before the signed names.
    c.request = method + "\n" + AwsSigV4::canonicalPath(path) + "\n" + query + "\n" +
                canonicalHeaders + "\n" + signedHeaders + "\n" + payloadHash;
    c.signedHeaders = signedHeaders;
    return c;
}

}  // namespace

AwsSigV4::AwsSigV4(std::string service, std::string region)
    : m_service(std::move(service)), m_region(std::move(region)) {}

std::string AwsSigV4::amzDate(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    // The reentrant form fills the caller's own tm, so concurrent signers share no buffer.
    gmtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
    return buffer;
}

std::string AwsSigV4::uriEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index: "/" is 0x2F and becomes "%2F".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 0x0f]);
        }
    }
    return out;
}

std::string AwsSigV4::canonicalPath(std::string_view path) {
    if (path.empty()) {
        return "/";
    }
    // Segments between "/", with "." dropped and ".." taking the previous one.
    std::vector<std::string> segments;
    std::size_t start = path.front() == '/' ? 1 : 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::string_view segment = path.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A ".." with nothing before it is dropped, so the path cannot climb above the root.
        // "/a/./b/../c/" keeps a and c and comes out as "/a/c/".
        if (segment == "..") {
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (segment != "." && !segment.empty()) {
            segments.emplace_back(segment);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    std::string out = "/";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) {
            out.push_back('/');
        }
        // Encodes a path that is already encoded, so "%20" on the wire is signed as "%2520".
        out += uriEncode(segments[i]);
    }
    // The split loses a final slash, so it is put back, except where no segment is left and out is
    // already "/".
    if (path.size() > 1 && path.back() == '/' && !segments.empty()) {
        out.push_back('/');
    }
    return out;
}

std::string AwsSigV4::canonicalQuery(const Pairs& query) {
    std::vector<std::pair<std::string, std::string>> encoded;
    encoded.reserve(query.size());
    for (const auto& [name, value] : query) {
        encoded.emplace_back(uriEncode(name), uriEncode(value));
    }
    // Sorted after encoding because the order is defined on the encoded text; callers may
    // therefore add items in any order.
    std::sort(encoded.begin(), encoded.end());
    std::string out;
    for (const auto& [name, value] : encoded) {
        if (!out.empty()) {
            out.push_back('&');
        }
        out += name + "=" + value;
    }
    return out;
}

std::string AwsSigV4::signingKeyFor(const std::string& secret, const std::string& date,
                                    const std::string& region, const std::string& service) {
    // Each step keys the next: day, region, service, then the fixed ending. The result signs only
    // for that day, region and service, and the arguments must match the scope in the string to
    // sign.
    std::string key = toText(Crypto::hmacSha256("AWS4" + secret, date));
    key = toText(Crypto::hmacSha256(key, region));
    key = toText(Crypto::hmacSha256(key, service));
    return toText(Crypto::hmacSha256(key, "aws4_request"));
}

AwsSigV4::SignedHeaders AwsSigV4::signHeaders(const Request& request,
                                              const AwsCredentials& credentials,
                                              std::chrono::system_clock::time_point now,
                                              bool includeContentSha256) const {
    const std::string date = amzDate(now);
    // The YYYYMMDD part is cut from the same text as the timestamp, so the two cannot fall on
    // different days around midnight.
    const std::string day = date.substr(0, 8);
    const std::string scope = day + "/" + m_region + "/" + m_service + "/aws4_request";
    const std::string payloadHash = hexSha256(request.payload);

    SignedHeaders out;
    // These join the caller's headers for signing. The caller must not list the same names itself,
    // as repeated names are merged into one value, such as "h,h" for the host.
    out.headers.emplace_back("host", request.host);
    out.headers.emplace_back("x-amz-date", date);
    if (credentials.sessionToken) {
        out.headers.emplace_back("x-amz-security-token", *credentials.sessionToken);
    }
    if (includeContentSha256) {
        out.headers.emplace_back("x-amz-content-sha256", payloadHash);
    }
    Pairs toSign = request.headers;
    toSign.insert(toSign.end(), out.headers.begin(), out.headers.end());

    const Canonical canonical = canonicalRequest(
        request.method, request.path, canonicalQuery(request.query), toSign, payloadHash);
    const std::string stringToSign =
        std::string(kAlgorithm) + "\n" + date + "\n" + scope + "\n" + hexSha256(canonical.request);
    out.signature = Crypto::hex(Crypto::hmacSha256(
        signingKeyFor(credentials.secretAccessKey, day, m_region, m_service), stringToSign));
    // Added after signing, since it carries the signature and so cannot be among the signed
    // headers.
    out.headers.emplace_back(
        "authorization", std::string(kAlgorithm) + " Credential=" + credentials.accessKeyId + "/" +
                             scope + ", SignedHeaders=" + canonical.signedHeaders +
                             ", Signature=" + out.signature);
    return out;
}

std::string AwsSigV4::presignWebSocketUrl(const PresignOptions& options,
                                          const AwsCredentials& credentials,
                                          std::chrono::system_clock::time_point now,
                                          const std::optional<std::string>& urlHost) const {
    const std::string date = amzDate(now);
    const std::string day = date.substr(0, 8);
    const std::string scope = day + "/" + m_region + "/" + m_service + "/aws4_request";

    Pairs query{{"X-Amz-Algorithm", kAlgorithm},
                {"X-Amz-Credential", credentials.accessKeyId + "/" + scope},
                {"X-Amz-Date", date},
                {"X-Amz-SignedHeaders", "host"}};
    if (options.expiresSeconds) {
        query.emplace_back("X-Amz-Expires", std::to_string(*options.expiresSeconds));
    }
    // Here the token becomes part of the signed query; otherwise it is appended to the finished
    // URL below. The two conditions exclude each other, so it appears at most once.
    if (credentials.sessionToken && !options.appendTokenAfterSigning) {
        query.emplace_back("X-Amz-Security-Token", *credentials.sessionToken);
    }
    const std::string signedQuery = canonicalQuery(query);
    const Canonical canonical =
        canonicalRequest("GET", options.path, signedQuery, {{"host", options.host}}, hexSha256(""));
    const std::string stringToSign =
        std::string(kAlgorithm) + "\n" + date + "\n" + scope + "\n" + hexSha256(canonical.request);
    const std::string signature = Crypto::hex(Crypto::hmacSha256(
        signingKeyFor(credentials.secretAccessKey, day, m_region, m_service), stringToSign));

    // Reuses the exact query text that was signed. urlHost changes only where the connection goes;
    // the signature still covers options.host, which the handshake must send as its Host header.
    std::string url = "wss://" + urlHost.value_or(options.host) + options.path + "?" + signedQuery +
                      "&X-Amz-Signature=" + signature;
    if (credentials.sessionToken && options.appendTokenAfterSigning) {
        // Encoded by hand because it bypasses canonicalQuery.
        url += "&X-Amz-Security-Token=" + uriEncode(*credentials.sessionToken);
    }
    return url;
}

}  // namespace quellarion::platform
