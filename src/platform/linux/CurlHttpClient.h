#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/HttpClient.h"

namespace quellarion::platform {

// The HTTPS client on libcurl's multi interface: one worker thread runs every
// transfer; each completion is handed to `post` (the main queue) exactly once,
// also for requests refused before they start and for those that shutdown()
// cancels. Peers are always verified (system CA store, plus the CA file of
// setCaFile()); redirects are not followed; only http and https are spoken.
// Nothing of a request or reply (URL, header, body) is logged.
class CurlHttpClient final : public HttpClient {
  public:
    using Poster = std::function<void(std::function<void()>)>;

    // Replies larger than this are cut off and reported as a transport error.
    static constexpr std::size_t kMaxReplyBytes = 16 * 1024 * 1024;

    explicit CurlHttpClient(Poster post);
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    void send(HttpRequest request, Completion completion) override;
    void setCaFile(std::string path) override;
    void shutdown() override;

    // Transfers started and not yet completed (for tests and diagnostics).
    std::size_t inFlight() const;

  private:
    struct Transfer;
    struct Shared;

    void workerLoop();
    void complete(std::unique_ptr<Transfer> transfer, HttpResult result);

    Poster m_post;
    std::shared_ptr<Shared> m_shared;
    std::thread m_worker;
};

}  // namespace quellarion::platform
