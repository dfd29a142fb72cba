/*
 * Drives the default HTTP client over real loopback sockets: refused requests, the bytes on the
 * wire, connection errors, timeouts and shutdown. The fixture's send() passes a request to the
 * client and returns an Outcome that the completion fills in later, so tests pump until calls
 * rises before they read the result. SilentListener offers a port that never replies, while
 * RawPeer records one request on its own thread and answers it. Completions are counted, not just
 * noted, so that a doubled one is caught.
 */
#include "platform/linux/CurlHttpClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/Pump.h"
#include "support/ScopedRuntime.h"

namespace quellarion::platform {
namespace {

using namespace std::chrono_literals;

// A socket on 127.0.0.1 that accepts connections into its backlog and never
// answers: a peer that lets every request run into its timeout.
class SilentListener {
  public:
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port, which getsockname reads back below. If bind
        // or listen fails, m_port stays 0.
        addr.sin_port = 0;
        // Once the socket listens, the kernel completes handshakes without accept(), so a client
        // connects and then waits for a reply.
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(m_fd, 16) == 0) {
            socklen_t len = sizeof addr;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
            m_port = ntohs(addr.sin_port);
        }
    }
    // Frees the port as well, which the connection-refused test relies on.
    ~SilentListener() { ::close(m_fd); }
    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/api/x"; }

  private:
    int m_fd = -1;
    int m_port = 0;
};

// A peer on 127.0.0.1 that takes one request, keeps its bytes as they came
// over the wire, and answers 200 "ok".
class RawPeer {
  public:
    RawPeer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The braces leave sin_port at zero, so here too the kernel picks the port.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(m_fd, 4) == 0) {
            socklen_t len = sizeof addr;
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
            m_port = ntohs(addr.sin_port);
        }
        // Started last, in the constructor body: serveOne() needs the listening socket, and
        // m_mutex and m_received, declared after m_thread, must exist before it runs.
        m_thread = std::thread([this] { serveOne(); });
    }
    ~RawPeer() {
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        // Destroying a thread that is still joinable would call std::terminate.
        m_thread.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/api/x"; }
    std::string received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

  private:
    void serveOne() {
        pollfd p{m_fd, POLLIN, 0};
        // The limit lets the thread end even if no client ever connects.
        if (::poll(&p, 1, 5000) <= 0) {
            return;
        }
        const int c = ::accept(m_fd, nullptr, nullptr);
        if (c < 0) {
            return;
        }
        std::string text;
        char buf[4096];
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        // Reads the header block and as many body bytes as Content-Length says.
        for (;;) {
            // Searched again on each pass, because the header block may arrive split over several
            // recv calls.
            const auto end = text.find("\r\n\r\n");
            if (end != std::string::npos) {
                const auto cl = text.find("Content-Length: ");
                // 16 is the length of "Content-Length: ", and stoul stops at the line's end.
                // Without the header, as in a GET, the request is complete at the blank line.
                const std::size_t want =
                    cl == std::string::npos ? 0 : std::stoul(text.substr(cl + 16));
                // The 4 covers the blank line's "\r\n\r\n": a body of "a=b" needs end + 4 + 3
                // bytes.
                if (text.size() >= end + 4 + want) {
                    break;
                }
            }
            pollfd q{c, POLLIN, 0};
            // Poll gives up after 100 ms, so a quiet client can't keep the loop from checking its
            // deadline.
            if (std::chrono::steady_clock::now() > deadline || ::poll(&q, 1, 100) < 0) {
                break;
            }
            // After a poll that timed out revents is 0, and recv would block.
            if (q.revents & POLLIN) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                // Zero means the client closed its side, a negative value an error. What came so
                // far is still stored.
                if (n <= 0) {
                    break;
                }
                text.append(buf, static_cast<std::size_t>(n));
            }
        }
        {
            // Stored before the reply goes out, so a test that has seen the 200 finds the request
            // in received().
            std::lock_guard lock(m_mutex);
            m_received = text;
        }
        // The length matches "ok", and "Connection: close" announces that the socket won't be
        // reused. MSG_NOSIGNAL keeps a client that has hung up from killing the test process with
        // SIGPIPE.
        const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
    }

    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_received;
};

// Holds the latest result and the number of completions, so a second one shows as calls == 2.
struct Outcome {
    int calls = 0;
    HttpResult result;
};

class CurlHttpClientTest : public ::testing::Test {
  protected:
    // Has to be declared before client, whose initializer uses it; it is also destroyed after
    // client.
    testing::ScopedRuntime rt;
    // The runtime's default client itself (a test runtime's layer counts its
    // requests around it), stopped by the runtime's shutdown.
    std::shared_ptr<HttpClient> client = HttpClient::makeDefault(rt.runtime());

    std::shared_ptr<Outcome> send(HttpRequest request) {
        // The completion holds its own reference, so it still writes to a live Outcome if the test
        // has already returned.
        auto outcome = std::make_shared<Outcome>();
        client->send(std::move(request), [outcome](HttpResult r) {
            ++outcome->calls;
            outcome->result = std::move(r);
        });
        return outcome;
    }
};

TEST_F(CurlHttpClientTest, RequestsThatCannotBeSentAreRefusedOnTheQueueOnce) {
    struct Case {
        const char* name;
        HttpRequest request;
        // Null means that any transport error will do.
        const char* error = nullptr;  // a part of the refusal's text
    };
    // The line-break cases would otherwise smuggle in a header: "t\r\nAppKey: other" would reach
    // the wire as a separate AppKey line. The look-alike host begins with the loopback digits but
    // is a name, so comparing only a prefix would let it through.
    const std::vector<Case> cases = {
        {"empty URL", HttpRequest{"POST", "", {}, "a=b", 1000ms}},
        {"URL with a line break",
         HttpRequest{"GET", "http://127.0.0.1:1/a\r\nX: y", {}, "", 1000ms}},
        {"header value with a line break",
         HttpRequest{
             "POST", "http://127.0.0.1:1/a", {{"token", "t\r\nAppKey: other"}}, "", 1000ms}},
        {"header name with a colon",
         HttpRequest{"POST", "http://127.0.0.1:1/a", {{"a:b", "c"}}, "", 1000ms}},
        {"empty method", HttpRequest{"", "http://127.0.0.1:1/a", {}, "", 1000ms}},
        // Plain HTTP only to the loopback; no other scheme at all.
        {"plain HTTP to another host", HttpRequest{"GET", "http://198.51.100.7/a", {}, "", 1000ms},
         "not HTTPS"},
        {"plain HTTP to a name", HttpRequest{"GET", "http://rest.invalid/a", {}, "", 1000ms},
         "not HTTPS"},
        {"plain HTTP to a look-alike",
         HttpRequest{"GET", "http://127.0.0.1.rest.invalid/a", {}, "", 1000ms}, "not HTTPS"},
        {"another scheme", HttpRequest{"GET", "ftp://127.0.0.1:1/a", {}, "", 1000ms}, "not HTTPS"},
        {"a file", HttpRequest{"GET", "file:///etc/passwd", {}, "", 1000ms}, "not HTTPS"},
    };
    for (const auto& c : cases) {
        auto outcome = send(c.request);
        // Never inside the caller's stack.
        EXPECT_EQ(outcome->calls, 0) << c.name;
        ASSERT_TRUE(testing::pumpUntil([&] { return outcome->calls > 0; }, 5000ms)) << c.name;
        // Gives a second completion the chance to show before the count is checked.
        rt.drain();
        EXPECT_EQ(outcome->calls, 1) << c.name;
        ASSERT_TRUE(outcome->result.transportError.has_value()) << c.name;
        if (c.error) {
            EXPECT_NE(outcome->result.transportError->find(c.error), std::string::npos)
                << c.name << ": " << *outcome->result.transportError;
        }
        // A refusal carries only the error text, with neither status nor body.
        EXPECT_FALSE(outcome->result.httpStatus.has_value()) << c.name;
        EXPECT_FALSE(outcome->result.data.has_value()) << c.name;
    }
}

TEST_F(CurlHttpClientTest, TheWireFormCarriesEmptyHeadersAndAnEmptyPostBody) {
    struct Case {
        const char* name;
        HttpRequest request;
        std::vector<std::string> present;  // lines of the header block
        std::vector<std::string> absent;   // header names that must not appear
    };
    const std::vector<Case> cases = {
        {"empty header value",
         HttpRequest{"POST", "", {{"token", ""}, {"AppKey", "k"}}, "a=b", 5000ms},
         {"POST /api/x HTTP/1.1", "token:", "AppKey: k", "Content-Length: 3"},
         {"Expect:", "Transfer-Encoding:"}},
        {"POST without parameters",
         HttpRequest{"POST", "", {}, "", 5000ms},
         {"POST /api/x HTTP/1.1", "Content-Length: 0"},
         {"Expect:"}},
        {"GET",
         HttpRequest{"GET", "", {{"token", "t"}}, "", 5000ms},
         {"GET /api/x?Sernum=A%20B HTTP/1.1", "token: t"},
         {"Content-Length:", "Content-Type:"}},
    };
    // Copied, because the URL is known only once this case's peer has its port. Each case needs a
    // new peer, as one serves a single request.
    for (auto c : cases) {
        RawPeer peer;
        // The escaped space has to arrive as written, neither decoded nor escaped again to %2520.
        c.request.url = peer.url() + (c.request.method == "GET" ? "?Sernum=A%20B" : "");
        auto outcome = send(c.request);
        ASSERT_TRUE(testing::pumpUntil([&] { return outcome->calls > 0; }, 10000ms)) << c.name;
        EXPECT_EQ(outcome->result.httpStatus, 200) << c.name;
        EXPECT_EQ(outcome->result.data, "ok") << c.name;
        const std::string wire = peer.received();
        // The + 2 keeps the last header's line break, so that line can match too, while the body
        // stays out.
        const std::string head = wire.substr(0, wire.find("\r\n\r\n") + 2);
        for (const auto& line : c.present) {
            // The added line break ties the match to the line's end: "token:" passes only if
            // nothing follows the colon.
            EXPECT_NE(head.find(line + "\r\n"), std::string::npos) << c.name << ": " << line;
        }
        for (const auto& name : c.absent) {
            // The leading line break ties the name to the start of a line, so the same text inside
            // a value doesn't count.
            EXPECT_EQ(head.find("\r\n" + name), std::string::npos) << c.name << ": " << name;
        }
    }
}

TEST_F(CurlHttpClientTest, ConnectionRefusedIsATransportError) {
    int port;
    {
        SilentListener closed;  // bound, then closed: nothing listens there afterwards
        port = closed.port();
    }
    auto outcome = send(
        HttpRequest{"POST", "http://127.0.0.1:" + std::to_string(port) + "/api", {}, "", 5000ms});
    ASSERT_TRUE(testing::pumpUntil([&] { return outcome->calls > 0; }, 10000ms));
    EXPECT_EQ(outcome->calls, 1);
    ASSERT_TRUE(outcome->result.transportError.has_value());
    EXPECT_FALSE(outcome->result.httpStatus.has_value());
    EXPECT_FALSE(outcome->result.data.has_value());
}

TEST_F(CurlHttpClientTest, ASilentPeerRunsIntoTheRequestTimeout) {
    SilentListener peer;
    ASSERT_NE(peer.port(), 0);
    const auto started = std::chrono::steady_clock::now();
    auto outcome = send(HttpRequest{"POST", peer.url(), {}, "Email=a", 300ms});
    ASSERT_TRUE(testing::pumpUntil([&] { return outcome->calls > 0; }, 10000ms));
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound leaves 50 ms of slack under the 300 ms timeout; the upper one shows that
    // this timeout ended the wait.
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 5000ms);
    EXPECT_EQ(outcome->calls, 1);
    ASSERT_TRUE(outcome->result.transportError.has_value());
    // Without its first letter the text matches both "Timeout" and "timeout".
    EXPECT_NE(outcome->result.transportError->find("imeout"), std::string::npos)
        << *outcome->result.transportError;
}

TEST_F(CurlHttpClientTest, ShutdownCompletesEveryRequestInFlightOnceAndRefusesLaterOnes) {
    SilentListener peer;
    ASSERT_NE(peer.port(), 0);
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 0; i < 3; ++i) {
        outcomes.push_back(send(HttpRequest{"GET", peer.url(), {}, "", 30000ms}));
    }
    // The cast is needed for inFlight(), which is called on the concrete client.
    auto* curl = dynamic_cast<CurlHttpClient*>(client.get());
    ASSERT_NE(curl, nullptr);
    // Waits until all three requests are running, so that shutdown has to break them off; their 30
    // s timeouts are too long to end them first.
    ASSERT_TRUE(testing::pumpUntil([&] { return curl->inFlight() == 3; }, 2000ms));

    const auto started = std::chrono::steady_clock::now();
    rt.runtime().shutdown();  // the runtime's shutdown stops the worker
    // Far below the 30 s timeouts, so shutdown can't have waited for the requests to expire.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5000ms);
    // A request sent after shutdown still gets its one completion, with an error, so callers
    // aren't left waiting.
    auto late = send(HttpRequest{"GET", peer.url(), {}, "", 30000ms});

    rt.drain();
    for (const auto& o : outcomes) {
        EXPECT_EQ(o->calls, 1);
        EXPECT_TRUE(o->result.transportError.has_value());
    }
    EXPECT_EQ(late->calls, 1);
    EXPECT_TRUE(late->result.transportError.has_value());
    client->shutdown();  // a second shutdown does nothing
    rt.drain();
    // Counted again, since the second shutdown must not complete the same requests once more.
    for (const auto& o : outcomes) {
        EXPECT_EQ(o->calls, 1);
    }
}

}  // namespace
}  // namespace quellarion::platform
