// Our SigV4 signer against published vectors and two independent signers run
// on the same fixed input: the AWS SDK's signer under node and curl's own.
#include "platform/AwsSigV4.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/Crypto.h"
#include "support/TempDir.h"

namespace quellarion::platform {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

std::chrono::system_clock::time_point utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// The same instant is written out as text in oracleInput and in the curl command; change all three
// together or the signatures differ. The single-digit fields also test zero padding.
const auto kDate = utc(2024, 3, 5, 7, 8, 9);
// The token holds '+', '/' and '=', which must be percent-encoded in a URL, so a missed encoding
// is noticed.
const AwsCredentials kCreds{"ASIAEXAMPLEKEY", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
                            std::string("IQoJb3JpZ2lu+X2VjE/Jm==")};

// Returns what the command wrote to standard output, or an empty string if the pipe could not be
// opened. The exit status is dropped, so callers judge by the output.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    ::pclose(pipe);
    return out;
}

// Asks the shell to look the name up; exit status 0 means it was found.
bool haveCommand(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string peersDir() {
    const char* source = std::getenv("QUELLARION_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/peers";
}

// Runs the AWS SDK's signer under node on `input`; null JSON on failure.
json oracle(const json& input) {
    // Holds both the input and the error text, so it has to live until the node process has ended
    // and its errors have been read.
    testing::TempDir dir;
    const std::string file = dir.write("input.json", input.dump());
    // Standard error goes to its own file so that warnings cannot spoil the JSON on standard
    // output.
    const std::string out =
        run("node " + peersDir() + "/sigv4-oracle.js " + file + " 2>" + dir.file("err"));
    // With exceptions turned off, bad or empty output gives a discarded value, which is reported
    // together with node's error text.
    json parsed = json::parse(out, nullptr, false);
    if (parsed.is_discarded()) {
        std::ifstream err(dir.file("err"));
        ADD_FAILURE() << "the node signer failed: "
                      << std::string(std::istreambuf_iterator<char>(err), {});
        // Becomes a JSON null, for which contains() is false, so the callers' ASSERT on the
        // expected key stops the test.
        return nullptr;
    }
    return parsed;
}

json pairsJson(const AwsSigV4::Pairs& pairs) {
    // A list of pairs keeps order and repeated names, such as the two "m" entries of one query; a
    // JSON object would merge them.
    json out = json::array();
    for (const auto& [k, v] : pairs) {
        out.push_back(json::array({k, v}));
    }
    return out;
}

json oracleInput(const std::string& mode, const std::string& service, const std::string& region,
                 const AwsCredentials& creds, const AwsSigV4::Request& r) {
    json in{{"mode", mode},
            {"service", service},
            {"region", region},
            {"date", "2024-03-05T07:08:09Z"},
            {"accessKeyId", creds.accessKeyId},
            {"secretAccessKey", creds.secretAccessKey},
            {"request",
             {{"method", r.method},
              {"host", r.host},
              {"path", r.path},
              {"query", pairsJson(r.query)},
              {"headers", pairsJson(r.headers)},
              {"body", r.payload}}}};
    // Without a token the key is left out altogether, so the other signer sees no token rather
    // than an empty one.
    if (creds.sessionToken) {
        in["sessionToken"] = *creds.sessionToken;
    }
    return in;
}

class AwsSigV4Oracle : public ::testing::Test {
  protected:
    void SetUp() override {
        // Missing node skips the test, but node without the signer package fails it, so an
        // incomplete install does not pass unnoticed.
        if (!haveCommand("node")) {
            GTEST_SKIP() << "node is not installed: the independent signer cannot run";
        }
        std::ifstream marker(peersDir() + "/node_modules/@smithy/signature-v4/package.json");
        ASSERT_TRUE(marker.good()) << "the signer package is missing: run scripts/install-deps.sh";
    }
};

// Percent-decoding of one query component.
std::string decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' counts as an escape when two more characters follow, so "%2B" becomes '+'. A plain
        // '+' stays as it is, because signed queries write a space as %20.
        if (text[i] == '%' && i + 2 < text.size()) {
            out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> queryOf(const std::string& url) {
    // A list rather than a map, since the tests check which parameters come last.
    std::vector<std::pair<std::string, std::string>> out;
    const auto q = url.find('?');
    std::size_t start = q + 1;
    // Without a '?' the start has wrapped round to 0, so q is tested first and the result stays
    // empty.
    while (q != std::string::npos && start <= url.size()) {
        auto end = url.find('&', start);
        const std::string item = url.substr(start, end == std::string::npos ? end : end - start);
        const auto eq = item.find('=');
        // Decoding comes after the split, so an encoded '&' or '=' inside a value cannot cut it in
        // two.
        out.emplace_back(decode(item.substr(0, eq)), decode(item.substr(eq + 1)));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return out;
}

std::map<std::string, std::string> headerMap(const AwsSigV4::Pairs& pairs) {
    // If a name occurs twice the later value wins. Lookups with at() throw on a missing header,
    // which fails the test.
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : pairs) {
        out[k] = v;
    }
    return out;
}

TEST(AwsSigV4Test, MatchesThePublishedExample) {
    // The signing-key and request examples of the SigV4 documentation.
    EXPECT_EQ(Crypto::hex(AwsSigV4::signingKeyFor("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
                                                  "20120215", "us-east-1", "iam")),
              "f4780e2d9f65fa895f9c67b32ce1baf0b0d8a43505a000a1a9e090d414db404d");
    AwsSigV4::Request r;
    r.method = "GET";
    r.host = "iam.amazonaws.com";
    // Given out of order on purpose: the canonical query needs Action before Version, so the
    // signature matches just when the signer sorts.
    r.query = {{"Version", "2010-05-08"}, {"Action", "ListUsers"}};
    r.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}};
    const auto signed_ =
        AwsSigV4("iam", "us-east-1")
            .signHeaders(r, {"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY", {}},
                         utc(2015, 8, 30, 12, 36, 0));
    EXPECT_EQ(signed_.signature,
              "5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7");
    // The request names neither host nor date among its headers, yet both are listed as signed, so
    // the signer must add them itself.
    EXPECT_EQ(headerMap(signed_.headers).at("authorization"),
              "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/iam/aws4_request, "
              "SignedHeaders=content-type;host;x-amz-date, "
              "Signature=5d672d79c15b13162d9279b0855cfba6789a8edb4c82c400e06b5924a6f2b5d7");
    EXPECT_FALSE(headerMap(signed_.headers).count("x-amz-security-token"));
}

TEST(AwsSigV4Test, CanonicalPartsFollowTheRules) {
    // The slash is encoded here as well, the unreserved characters ~ _ - . stay, and the two UTF-8
    // bytes of the accented letter give two escapes.
    EXPECT_EQ(AwsSigV4::uriEncode("a b+c/~_-.=&\xc3\xa9"), "a%20b%2Bc%2F~_-.%3D%26%C3%A9");
    EXPECT_EQ(AwsSigV4::canonicalPath(""), "/");
    EXPECT_EQ(AwsSigV4::canonicalPath("/"), "/");
    // The "." goes, "b" is cancelled by "..", the double slash becomes one and the final slash is
    // kept, leaving /a/c/d/.
    EXPECT_EQ(AwsSigV4::canonicalPath("/a/./b/../c//d/"), "/a/c/d/");
    // The path is encoded once more even if it already holds escapes, so the '%' of %20 becomes
    // %25.
    EXPECT_EQ(AwsSigV4::canonicalPath("/a%20b"), "/a%2520b");
    // Sorted by name and then by value, so a=y comes before a=z although it was given later.
    EXPECT_EQ(AwsSigV4::canonicalQuery({{"b", "2"}, {"a", "z"}, {"a", "y"}, {"c d", "e f"}}),
              "a=y&a=z&b=2&c%20d=e%20f");
    EXPECT_EQ(AwsSigV4::amzDate(kDate), "20240305T070809Z");
}

TEST_F(AwsSigV4Oracle, HeaderSigningAgreesWithTheSdkSigner) {
    struct Case {
        const char* name;
        std::string service;
        std::string region;
        AwsSigV4::Request request;
        bool token = true;
        bool contentSha256 = false;
    };
    std::vector<Case> cases;
    {
        Case c{"dynamodb query with a session token", "dynamodb", "eu-west-1", {}};
        c.request.host = "dynamodb.eu-west-1.amazonaws.com";
        c.request.headers = {{"content-type", "application/x-amz-json-1.0"},
                             {"x-amz-target", "DynamoDB_20120810.Query"}};
        c.request.payload = R"({"TableName":"history","Limit":10})";
        cases.push_back(c);
    }
    {
        // Gathers the awkward inputs in one request: a port in the host, an escape and a dot
        // segment in the path, a repeated name whose values need sorting, an empty value and extra
        // spaces in a header.
        Case c{"GET without a token, query text to encode and repeated names",
               "execute-api",
               "us-east-2",
               {}};
        c.token = false;
        c.request.method = "GET";
        c.request.host = "api.example.test:8443";
        c.request.path = "/v1/items/a%20b/./c";
        c.request.query = {
            {"z", "1"}, {"a b", "x+y/z=~"}, {"m", "\xc3\xa9t\xc3\xa9"}, {"m", "a"}, {"empty", ""}};
        c.request.headers = {{"X-Custom", "  two   spaces  inside "}};
        cases.push_back(c);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AwsCredentials creds = kCreds;
        if (!c.token) {
            creds.sessionToken.reset();
        }
        json in = oracleInput("headers", c.service, c.region, creds, c.request);
        // Both signers must agree on whether the payload hash is sent as a header, since that
        // changes the signed header list and with it the signature.
        in["applyChecksum"] = c.contentSha256;
        const json out = oracle(in);
        ASSERT_TRUE(out.contains("headers"));
        const auto ours =
            AwsSigV4(c.service, c.region).signHeaders(c.request, creds, kDate, c.contentSha256);
        // Each header we produce, the authorization included, must exist on the other side with
        // the same value.
        for (const auto& [name, value] : headerMap(ours.headers)) {
            ASSERT_TRUE(out["headers"].contains(name)) << name;
            EXPECT_EQ(out["headers"][name].get<std::string>(), value) << name;
        }
    }
}

TEST_F(AwsSigV4Oracle, PayloadHashHeaderAgreesWithTheSdkSigner) {
    AwsSigV4::Request r;
    r.host = "dynamodb.us-east-2.amazonaws.com";
    r.payload = "{}";
    json in = oracleInput("headers", "dynamodb", "us-east-2", kCreds, r);
    in["applyChecksum"] = true;
    const json out = oracle(in);
    ASSERT_TRUE(out.contains("headers"));
    const auto ours = AwsSigV4("dynamodb", "us-east-2").signHeaders(r, kCreds, kDate, true);
    const auto mine = headerMap(ours.headers);
    EXPECT_EQ(out["headers"]["x-amz-content-sha256"].get<std::string>(),
              mine.at("x-amz-content-sha256"));
    // The hash header joins the signed headers, so the authorization is compared as well as the
    // hash itself.
    EXPECT_EQ(out["headers"]["authorization"].get<std::string>(), mine.at("authorization"));
}

TEST_F(AwsSigV4Oracle, PresignedIotUrlAgreesWithTheSdkSignerAndCarriesTheTokenLast) {
    // The host is signed as written, so the forms with and without the port are checked
    // separately.
    for (const std::string host :
         {"a1b2c3-ats.iot.eu-west-1.amazonaws.com", "a1b2c3-ats.iot.eu-west-1.amazonaws.com:443"}) {
        SCOPED_TRACE(host);
        AwsSigV4::PresignOptions options;
        options.host = host;
        const AwsSigV4 signer("iotdevicegateway", "eu-west-1");
        const std::string url = signer.presignWebSocketUrl(options, kCreds, kDate);

        // The SDK signer presigns without the token (AWS IoT adds it after
        // signing), for the same host header and expiry.
        AwsCredentials noToken = kCreds;
        // Leaving the token in would make the other signer sign it, and the signatures would
        // differ.
        noToken.sessionToken.reset();
        AwsSigV4::Request r;
        r.method = "GET";
        r.host = host;
        r.path = "/mqtt";
        json in = oracleInput("presign", "iotdevicegateway", "eu-west-1", noToken, r);
        // One day in seconds. The expiry is part of the signed query, so it has to equal the one
        // our signer uses.
        in["expiresIn"] = 86400;
        const json out = oracle(in);
        ASSERT_TRUE(out.contains("query"));

        // A search backwards from position 0 can match there alone, which makes this a prefix
        // test.
        ASSERT_EQ(url.rfind("wss://" + host + "/mqtt?", 0), 0u) << url;
        auto query = queryOf(url);
        ASSERT_FALSE(query.empty());
        EXPECT_EQ(query.back().first, "X-Amz-Security-Token");
        EXPECT_EQ(query.back().second, *kCreds.sessionToken);
        // Looks at the raw URL because decoding would hide a token whose '+', '/' or '=' had been
        // left unencoded.
        EXPECT_NE(url.find("&X-Amz-Security-Token=IQoJb3JpZ2lu%2BX2VjE%2FJm%3D%3D"),
                  std::string::npos);
        // With the token gone the signature must be last, and the remaining parameters can be
        // compared with the set signed without a token.
        query.pop_back();
        EXPECT_EQ(query[query.size() - 1].first, "X-Amz-Signature");
        std::map<std::string, std::string> mine(query.begin(), query.end());
        std::map<std::string, std::string> theirs;
        for (const auto& [k, v] : out["query"].items()) {
            theirs[k] = v.get<std::string>();
        }
        // Equal maps mean that no parameter is missing or extra on either side. Order is lost
        // here.
        EXPECT_EQ(mine, theirs);
    }
}

TEST(AwsSigV4Test, SignedHostFormChangesTheSignature) {
    AwsSigV4::PresignOptions a, b;
    a.host = "endpoint.iot.us-east-2.amazonaws.com";
    b.host = a.host + ":443";
    const AwsSigV4 signer("iotdevicegateway", "us-east-2");
    // Gives an empty string if the URL has no signature; the length check below catches that.
    auto sig = [&](const AwsSigV4::PresignOptions& o) {
        for (const auto& [k, v] : queryOf(signer.presignWebSocketUrl(o, kCreds, kDate))) {
            if (k == "X-Amz-Signature")
                return v;
        }
        return std::string();
    };
    EXPECT_NE(sig(a), sig(b));
    // A SHA-256 result has 32 bytes, written as 64 hex digits.
    EXPECT_EQ(sig(a).size(), 64u);
    // The URL may point elsewhere (a local broker) while signing the real host.
    const std::string local =
        signer.presignWebSocketUrl(a, kCreds, kDate, std::string("127.0.0.1:9001"));
    EXPECT_EQ(local.rfind("wss://127.0.0.1:9001/mqtt?", 0), 0u);
    for (const auto& [k, v] : queryOf(local)) {
        if (k == "X-Amz-Signature") {
            // The address changes where the client connects, not what is signed, so the signature
            // equals that of the real host.
            EXPECT_EQ(v, sig(a));
        }
    }
}

// Accepts one HTTP request on 127.0.0.1 and keeps its head and body.
class OneRequestListener {
  public:
    // The port is left at 0 so that the system picks a free one, which getsockname then reads
    // back. If a step fails, port() stays 0 and no thread is started.
    OneRequestListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(m_fd, 1) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            return;
        }
        m_port = ntohs(addr.sin_port);
        // Started after listen(), so a client that connects before the thread reaches accept()
        // waits in the queue.
        m_thread = std::thread([this] { serve(); });
    }
    // The thread uses the listening socket, so it must have ended before the socket is closed.
    ~OneRequestListener() {
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }
    // Waits for the thread, so the text is complete and no longer being written when it is
    // returned. Call it after the client has run; a second call returns the same text.
    std::string take() {
        if (m_thread.joinable())
            m_thread.join();
        return m_request;
    }

  private:
    void serve() {
        pollfd p{m_fd, POLLIN, 0};
        // The ten-second limit keeps the join from hanging when no client connects.
        if (::poll(&p, 1, 10000) != 1)
            return;
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0)
            return;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd q{c, POLLIN, 0};
            // The short wait brings the loop back to its deadline check even if the client goes
            // silent halfway.
            if (::poll(&q, 1, 200) != 1)
                continue;
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            m_request.append(buffer, static_cast<std::size_t>(n));
            // Searches everything received so far, because the blank line that ends the head may
            // be split between two reads.
            const auto end = m_request.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto cl = m_request.find("Content-Length: ");
                // The 16 skips the header name, colon and space, and stoul stops at the line end.
                // Without the header the body counts as empty.
                const std::size_t body =
                    cl == std::string::npos ? 0 : std::stoul(m_request.substr(cl + 16));
                // The 4 is the blank line itself. With the head ending at 300 and a body of 23
                // bytes, reading stops at 327 bytes.
                if (m_request.size() >= end + 4 + body)
                    break;
            }
        }
        // The empty length and the close tell curl that the answer is complete, so it ends without
        // waiting for its time limit.
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::send(c, reply, sizeof reply - 1, MSG_NOSIGNAL);
        ::close(c);
    }
    // Stays negative when no socket was made, which the destructor checks before closing.
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::string m_request;
};

TEST(AwsSigV4Test, HeaderSigningAgreesWithCurl) {
    if (!haveCommand("curl")) {
        GTEST_SKIP() << "curl is not installed";
    }
    // Must be running before anything is signed, because its port is part of the signed host.
    OneRequestListener listener;
    ASSERT_GT(listener.port(), 0);
    AwsSigV4::Request r;
    r.host = "127.0.0.1:" + std::to_string(listener.port());
    r.headers = {{"content-type", "application/x-amz-json-1.0"},
                 {"x-amz-target", "DynamoDB_20120810.Query"}};
    r.payload = R"({"TableName":"history"})";
    const auto ours = AwsSigV4("dynamodb", "eu-west-1").signHeaders(r, kCreds, kDate);

    testing::TempDir dir;
    const std::string body = dir.write("body.json", r.payload);
    // Repeats the date, token and headers given to our signer, as each of them enters the
    // signature. The fixed X-Amz-Date replaces curl's own clock, the quotes keep the shell from
    // touching the values, and --data-binary sends the file's bytes unchanged.
    const std::string cmd =
        "curl -s -o /dev/null --max-time 10 --aws-sigv4 aws:amz:eu-west-1:dynamodb"
        " -u '" +
        kCreds.accessKeyId + ":" + kCreds.secretAccessKey +
        "'"
        " -H 'X-Amz-Date: 20240305T070809Z'"
        " -H 'x-amz-security-token: " +
        *kCreds.sessionToken +
        "'"
        " -H 'content-type: application/x-amz-json-1.0'"
        " -H 'x-amz-target: DynamoDB_20120810.Query'"
        " --data-binary @" +
        body + " http://" + r.host + "/";
    // The result is ignored: what counts is the request that reached the listener.
    run(cmd);
    const std::string sent = listener.take();
    const auto at = sent.find("Authorization: ");
    ASSERT_NE(at, std::string::npos) << sent;
    // The 15 is the length of the header name with its colon and space; the value runs up to the
    // line end.
    const std::string authorization = sent.substr(at + 15, sent.find("\r\n", at) - at - 15);
    EXPECT_EQ(authorization, headerMap(ours.headers).at("authorization"));
}

}  // namespace
}  // namespace quellarion::platform
