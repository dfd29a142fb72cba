/*
 * Carries HTTP requests from the callers' threads to one worker and their results back through
 * m_post. send() checks a request on the calling thread and queues it in Shared; the worker takes
 * the queue over, turns each entry into an easy handle on the multi handle, and drives them
 * together. A Transfer has one owner at a time: the queue, then the worker's running list, then
 * complete(), which frees it and posts the result. Shutdown sets a flag, wakes the worker and
 * joins it, and the worker cancels what is left before it returns.
 */
#include "platform/linux/CurlHttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Runtime.h"

namespace quellarion::platform {

namespace {

constexpr std::chrono::milliseconds kDefaultTimeout{35000};
constexpr int kPollMillis = 1000;
constexpr const char* kShutDownText = "the HTTP client has been shut down";

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A header name is an HTTP token; a value may hold neither CR, LF nor NUL, so
// no caller-supplied text can add a header or end the header block.
bool validHeaderName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return c > 0x20 && c < 0x7f && c != ':' && c != '(' && c != ')' && c != ',' && c != ';' &&
               c != '"' && c != '/' && c != '[' && c != ']' && c != '?' && c != '=' && c != '{' &&
               c != '}' && c != '\\' && c != '<' && c != '>' && c != '@';
    });
}

bool validHeaderValue(const std::string& value) {
    // The explicit length of 3 keeps the NUL in the search set; built from the bare literal, the
    // string would end before it.
    return value.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Refusing NUL along with blanks and control bytes also means that c_str() later hands libcurl the
// whole URL, not a shortened one.
bool validUrl(const std::string& url) {
    if (url.empty()) {
        return false;
    }
    return std::none_of(url.begin(), url.end(),
                        [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

// The kit speaks HTTPS only; plain HTTP is allowed to a loopback address alone
// (the test peers on 127.0.0.1). Any other scheme, and plain HTTP to any other
// host, is refused before a connection is tried.
bool allowedScheme(const std::string& url, bool& plainHttp) {
    // plainHttp becomes true just for an accepted http URL, so the caller can limit the transfer
    // to that one scheme.
    plainHttp = false;
    CURLU* parsed = curl_url();
    if (!parsed) {
        return false;
    }
    bool allowed = false;
    char* scheme = nullptr;
    char* host = nullptr;
    // Without flags the parser guesses no scheme, so "example.org/x" fails here and is refused.
    if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
        const std::string s = scheme;
        std::string h = host;
        for (auto& c : h) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (s == "https") {
            allowed = true;
        } else if (s == "http") {
            in_addr v4{};
            const bool loopbackV4 =
                ::inet_pton(AF_INET, h.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
            // The parser returns an IPv6 host with its brackets, hence "[::1]".
            allowed = loopbackV4 || h == "localhost" || h == "[::1]";
            plainHttp = allowed;
        }
    }
    // The strings belong to the caller. After a failed step a pointer may still be null, which
    // curl_free() accepts.
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(parsed);
    return allowed;
}

// The directory of the system's CA certificates that libcurl was built with,
// so that an extra CA file adds to the system store instead of replacing it.
std::string systemCaPath() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info && info->capath && *info->capath) {
        return info->capath;
    }
    // libcurl names no directory of its own: take the usual one if it exists. An empty result
    // leaves CURLOPT_CAPATH untouched in start().
    struct stat st {};
    if (::stat("/etc/ssl/certs", &st) == 0 && S_ISDIR(st.st_mode)) {
        return "/etc/ssl/certs";
    }
    return {};
}

}  // namespace

// One request with all the memory its easy handle points into: body, header list, reply and error
// buffer. It stays at one heap address while its unique_ptr moves between containers, so those
// pointers remain valid.
struct CurlHttpClient::Transfer {
    HttpRequest request;
    Completion completion;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string reply;
    bool tooLarge = false;
    char errorText[CURL_ERROR_SIZE] = {};

    ~Transfer() {
        // The handle goes first because it still refers to the header list; the error buffer and
        // the body are members and outlive this destructor's body.
        if (easy) {
            curl_easy_cleanup(easy);
        }
        if (headers) {
            curl_slist_free_all(headers);
        }
    }

    static size_t onData(char* data, size_t size, size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        const size_t n = size * count;
        // Tested before appending, so the reply never grows past the limit: exactly 16777216 bytes
        // still pass, one more aborts the transfer.
        if (t->reply.size() + n > kMaxReplyBytes) {
            t->tooLarge = true;
            return 0;  // aborts the transfer with CURLE_WRITE_ERROR
        }
        t->reply.append(data, n);
        return n;
    }
};

// The mutex guards the queue, the flags, the CA path and the count. The multi handle is set before
// the worker starts and cleared after it has been joined. inFlight counts queued requests as well
// as running ones.
struct CurlHttpClient::Shared {
    mutable std::mutex mutex;
    std::deque<std::unique_ptr<Transfer>> incoming;
    bool stopping = false;
    bool stopped = false;
    std::string caFile;
    std::size_t inFlight = 0;
    CURLM* multi = nullptr;
};

CurlHttpClient::CurlHttpClient(Poster post)
    : m_post(std::move(post)), m_shared(std::make_shared<Shared>()) {
    initCurlOnce();
    // Must come before the thread is created, as workerLoop() copies the handle in its first
    // statement.
    m_shared->multi = curl_multi_init();
    m_worker = std::thread([this] { workerLoop(); });
}

CurlHttpClient::~CurlHttpClient() {
    shutdown();
}

std::size_t CurlHttpClient::inFlight() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->inFlight;
}

void CurlHttpClient::setCaFile(std::string path) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->caFile = std::move(path);
}

void CurlHttpClient::complete(std::unique_ptr<Transfer> transfer, HttpResult result) {
    // The callback is taken out first so that the transfer, with its easy handle, can be freed
    // here instead of waiting for the posted task. A handle that was added to the multi handle
    // must have been removed from it by now.
    auto completion = std::move(transfer->completion);
    transfer.reset();
    if (!completion) {
        return;
    }
    m_post([completion = std::move(completion), result = std::move(result)]() mutable {
        completion(std::move(result));
    });
}

void CurlHttpClient::send(HttpRequest request, Completion completion) {
    auto transfer = std::make_unique<Transfer>();
    transfer->request = std::move(request);
    transfer->completion = std::move(completion);

    const HttpRequest& r = transfer->request;
    std::string refusal;
    bool plainHttp = false;
    if (!validUrl(r.url)) {
        refusal = "the request has no valid URL";
    } else if (!allowedScheme(r.url, plainHttp)) {
        refusal = "the request's URL is not HTTPS (plain HTTP goes to a loopback address only)";
    } else if (r.method.empty() || !validHeaderName(r.method)) {
        // The method ends up in the request line, so it has to be a token too: "GET /x" is refused
        // for its blank and its slash.
        refusal = "the request has no valid method";
    } else {
        for (const auto& [name, value] : r.headers) {
            if (!validHeaderName(name) || !validHeaderValue(value)) {
                refusal = "the request has a header that cannot be sent";
                break;
            }
        }
    }
    {
        // Checking the flag and queueing under one lock leaves no gap: a request is either refused
        // here or in the queue when the worker sees stopping, and so is cancelled there.
        std::lock_guard lock(m_shared->mutex);
        if (refusal.empty() && m_shared->stopping) {
            refusal = kShutDownText;
        }
        if (refusal.empty()) {
            ++m_shared->inFlight;
            m_shared->incoming.push_back(std::move(transfer));
            // Still under the lock: as stopping was false, shutdown() cannot have reached
            // curl_multi_cleanup(), and the handle is valid.
            curl_multi_wakeup(m_shared->multi);
            return;
        }
    }
    HttpResult result;
    result.transportError = refusal;
    complete(std::move(transfer), std::move(result));
}

void CurlHttpClient::shutdown() {
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->stopped) {
            return;
        }
        m_shared->stopping = true;
        m_shared->stopped = true;
        // Ends the worker's curl_multi_poll() at once; otherwise the join could wait up to
        // kPollMillis.
        curl_multi_wakeup(m_shared->multi);
    }
    if (m_worker.joinable()) {
        m_worker.join();
    }
    // The worker uses the multi handle until it returns, so this has to follow the join.
    curl_multi_cleanup(m_shared->multi);
    m_shared->multi = nullptr;
}

void CurlHttpClient::workerLoop() {
    CURLM* multi = m_shared->multi;
    std::vector<std::unique_ptr<Transfer>> running;
    const std::string caPath = systemCaPath();

    auto uncount = [&] {
        std::lock_guard lock(m_shared->mutex);
        --m_shared->inFlight;
    };

    // Takes over the transfer: it ends up in running, or is uncounted and completed with an error.
    // The CA path is the one read in this round, so setCaFile() affects transfers started later,
    // not those under way.
    auto start = [&](std::unique_ptr<Transfer> t, const std::string& caFile) {
        const HttpRequest& r = t->request;
        t->easy = curl_easy_init();
        if (!t->easy) {
            uncount();
            HttpResult result;
            result.transportError = "the transfer could not be created";
            complete(std::move(t), std::move(result));
            return;
        }
        CURL* e = t->easy;
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        bool plainHttp = false;
        allowedScheme(r.url, plainHttp);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, plainHttp ? "http" : "https");
        // Keeps libcurl from using signals for its timeouts, which does not work in a program with
        // several threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFile.empty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
            if (!caPath.empty()) {
                curl_easy_setopt(e, CURLOPT_CAPATH, caPath.c_str());
            }
        }
        // The loopback never goes through a proxy.
        curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        // A zero or negative timeout means the default of 35 seconds; the limit covers the whole
        // transfer, connecting included.
        const auto timeout = r.timeout.count() > 0 ? r.timeout : kDefaultTimeout;
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorText);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onData);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());

        // A GET with a body does not match here and goes to the last branch, which sends the body
        // under the method's own name.
        if (r.method == "GET" && r.body.empty()) {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (r.method == "POST") {
            // A POST carries its body, also when it is empty (Content-Length: 0).
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            // The size is given explicitly because a body may contain NUL bytes. libcurl does not
            // copy POSTFIELDS, so the body must stay unchanged in the Transfer until the handle is
            // gone.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(r.body.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.c_str());
        } else {
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
            if (!r.body.empty()) {
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(r.body.size()));
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.c_str());
            } else if (r.method == "HEAD") {
                // Tells libcurl to expect no reply body; with the method name alone it would wait
                // for one until the timeout.
                curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
            }
        }

        bool hasExpect = false;
        for (const auto& [name, value] : r.headers) {
            // "Name;" is libcurl's form of a header with an empty value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            t->headers = curl_slist_append(t->headers, line.c_str());
            hasExpect = hasExpect || curl_strequal(name.c_str(), "Expect");
        }
        // "Expect:" without a value stops libcurl from adding its own "Expect: 100-continue" to
        // larger bodies, which can delay them. A header set by the caller is kept.
        if (!hasExpect) {
            t->headers = curl_slist_append(t->headers, "Expect:");
        }
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            uncount();
            HttpResult result;
            result.transportError = "the transfer could not be started";
            complete(std::move(t), std::move(result));
            return;
        }
        running.push_back(std::move(t));
    };

    auto finish = [&](CURL* easy, CURLcode code) {
        auto it = std::find_if(running.begin(), running.end(),
                               [easy](const auto& t) { return t->easy == easy; });
        if (it == running.end()) {
            return;
        }
        std::unique_ptr<Transfer> t = std::move(*it);
        running.erase(it);
        // Has to precede complete(), which destroys the transfer and with it the easy handle.
        curl_multi_remove_handle(multi, easy);
        HttpResult result;
        // HTTP errors land here too: a 404 is a completed transfer, reported with its status and
        // body and no transport error.
        if (code == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            if (status > 0) {
                result.httpStatus = status;
            }
            result.data = std::move(t->reply);
        } else if (t->tooLarge) {
            result.transportError = HttpResult::kTooLarge;
        } else {
            std::string text = curl_easy_strerror(code);
            if (t->errorText[0] != '\0') {
                text += ": ";
                text += t->errorText;
            }
            result.transportError = std::move(text);
        }
        // Counted down before the result is posted, so inFlight() no longer includes this transfer
        // when its callback runs.
        uncount();
        complete(std::move(t), std::move(result));
    };

    // Each round takes a snapshot under the lock and works without it, so send() does not wait for
    // network activity.
    for (;;) {
        std::deque<std::unique_ptr<Transfer>> fresh;
        std::string caFile;
        bool stopping;
        {
            std::lock_guard lock(m_shared->mutex);
            fresh.swap(m_shared->incoming);
            caFile = m_shared->caFile;
            stopping = m_shared->stopping;
        }
        if (stopping) {
            // Everything not yet completed is completed now, as cancelled.
            for (auto& t : running) {
                // The handles leave the multi handle before their transfers are destroyed below,
                // and before shutdown() cleans it up.
                curl_multi_remove_handle(multi, t->easy);
            }
            std::vector<std::unique_ptr<Transfer>> cancelled;
            for (auto& t : running) {
                cancelled.push_back(std::move(t));
            }
            for (auto& t : fresh) {
                cancelled.push_back(std::move(t));
            }
            running.clear();
            {
                std::lock_guard lock(m_shared->mutex);
                // Set to zero in one go, as running and fresh together hold whatever was still
                // counted; send() refuses further requests once stopping is set.
                m_shared->inFlight = 0;
            }
            for (auto& t : cancelled) {
                HttpResult result;
                result.transportError = kShutDownText;
                complete(std::move(t), std::move(result));
            }
            return;
        }
        for (auto& t : fresh) {
            start(std::move(t), caFile);
        }
        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                // Both values are read from the message before the call, because finish() removes
                // the handle and the message is invalid after that.
                finish(msg->easy_handle, msg->data.result);
            }
        }
        // Sleeps until a socket is ready, a libcurl timer is due, send() or shutdown() wakes it,
        // or one second has passed.
        curl_multi_poll(multi, nullptr, 0, kPollMillis, nullptr);
    }
}

std::shared_ptr<HttpClient> HttpClient::makeDefault(Runtime& rt) {
    MainQueue* queue = &rt.mainQueue();
    auto client = std::make_shared<CurlHttpClient>(
        [queue](std::function<void()> task) { queue->post(std::move(task)); });
    // The hook holds a weak pointer, so registering it does not keep the client alive until
    // shutdown. The poster holds a plain pointer, so the queue must outlive the client's last
    // post.
    std::weak_ptr<CurlHttpClient> weak = client;
    rt.onShutdown([weak] {
        if (auto c = weak.lock()) {
            c->shutdown();
        }
    });
    return client;
}

}  // namespace quellarion::platform
