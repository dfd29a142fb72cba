#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quellarion::platform {

class Runtime;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent only when not empty
    std::chrono::milliseconds timeout{35000};
};

// Either a reply (its HTTP status, whatever it is, and its body, possibly
// empty) or a transport error (no reply: refused, timed out, TLS refused,
// cancelled by shutdown), never both. The error text names no path, query,
// header or body.
struct HttpResult {
    // The transport error of a reply refused for its size.
    static constexpr const char* kTooLarge = "the reply is too large";

    std::optional<std::string> data;            // the body, when the exchange produced one
    std::optional<long> httpStatus;             // absent when no HTTP response arrived
    std::optional<std::string> transportError;  // the transport's error text, when it failed
};

// The kit's HTTPS client. TLS verification is always on (the system's CA store,
// plus a CA file for tests). Every completion is posted to the main queue,
// exactly once, never inside the caller's stack.
class HttpClient {
  public:
    using Completion = std::function<void(HttpResult)>;

    // Linux and simulated runtimes alike get the real client: tests talk to a
    // real HTTP server on 127.0.0.1.
    static std::shared_ptr<HttpClient> makeDefault(Runtime& rt);

    virtual ~HttpClient() = default;
    virtual void send(HttpRequest request, Completion completion) = 0;
    // An extra CA certificate file (PEM) to trust, for tests; empty: none.
    virtual void setCaFile(std::string path) = 0;
    // Stops the worker, completing what is in flight with a transport error.
    virtual void shutdown() = 0;
};

}  // namespace quellarion::platform
