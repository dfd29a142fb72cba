/*
 * Wraps the runtime's real HTTP and MQTT clients so that work sent to real peers is counted, and
 * lets a test wait until none of it is outstanding. A wrapper raises a counter before it hands
 * work to the real client and lowers it after the caller's completion has returned, so follow-up
 * work is counted before the old count drops. For MQTT, Traffic also keeps the granted filters and
 * predicts which sessions a published message will reach. Clients own their sessions and Traffic
 * refers to them weakly; its mutex guards the session data, while the counters are atomic.
 */
#include "support/PeerActivity.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <utility>

#include "platform/Runtime.h"
#include "support/Pump.h"

namespace quellarion::testing {

namespace {

// Runs its function when it goes out of scope: a count is given back also
// when the completion it wraps throws.
template <class F>
class Finally {
  public:
    explicit Finally(F f) : m_f(std::move(f)) {}
    // Runs during unwinding as well, so m_f must not throw: a destructor is noexcept by default
    // and the process would terminate.
    ~Finally() { m_f(); }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

  private:
    F m_f;
};

// Splits at each slash and keeps empty levels, because they count in MQTT: "a//b" gives "a", ""
// and "b", and an empty text gives one empty level. When no slash is left, the oversized length
// passed to substr is cut to the rest of the text.
std::vector<std::string> levels(const std::string& text) {
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        const auto slash = text.find('/', start);
        out.push_back(text.substr(start, slash - start));
        if (slash == std::string::npos) {
            return out;
        }
        start = slash + 1;
    }
}

}  // namespace

// ---------------------------------------------------------------- PeerActivity

void PeerActivity::addHeld(std::shared_ptr<const std::atomic<std::size_t>> held) {
    std::lock_guard lock(m_mutex);
    // The same counter added twice would be summed twice. With 2 requests outstanding and 1 held,
    // held() would then return 2 and quiet() would be true while a request is still on its way.
    if (held && std::find(m_held.begin(), m_held.end(), held) == m_held.end()) {
        m_held.push_back(std::move(held));
    }
}

std::size_t PeerActivity::outstanding() const {
    // Each counter is clamped on its own, so a negative one cannot cancel work of another kind:
    // HTTP 1 and deliveries -1 give 1, not 0.
    const long total = std::max(0L, m_http.load()) + std::max(0L, m_operations.load()) +
                       std::max(0L, m_deliveries.load());
    return static_cast<std::size_t>(total);
}

std::size_t PeerActivity::held() const {
    std::lock_guard lock(m_mutex);
    std::size_t total = 0;
    for (const auto& h : m_held) {
        total += h->load();
    }
    return total;
}

std::string PeerActivity::describe() const {
    return std::to_string(m_http.load()) + " HTTP, " + std::to_string(m_operations.load()) +
           " MQTT operations, " + std::to_string(m_deliveries.load()) + " MQTT deliveries, " +
           std::to_string(held()) + " held by their peer";
}

bool PeerActivity::waitUntilQuiet(platform::MainQueue& queue, std::chrono::milliseconds bound) {
    // The wait pumps the queue because completions run there; a plain blocking wait would not see
    // the counts fall.
    if (pumpUntil(
            queue, [this] { return quiet(); }, bound)) {
        return true;
    }
    std::cerr << "[peers] still outstanding after " << bound.count()
              << " ms, moving the clock anyway: " << describe() << std::endl;
    return false;
}

// ---------------------------------------------------------------- HTTP

TrackedHttpClient::TrackedHttpClient(platform::Runtime& rt, std::shared_ptr<PeerActivity> activity)
    : m_rt(rt), m_activity(std::move(activity)) {}

std::shared_ptr<platform::HttpClient> TrackedHttpClient::inner() {
    std::lock_guard lock(m_mutex);
    if (!m_inner) {
        m_inner = platform::HttpClient::makeDefault(m_rt);
    }
    return m_inner;
}

void TrackedHttpClient::send(platform::HttpRequest request, Completion completion) {
    auto client = inner();
    m_activity->httpStarted();
    client->send(std::move(request), [activity = m_activity, completion = std::move(completion)](
                                         platform::HttpResult result) {
        Finally ended([&activity] { activity->httpEnded(); });
        completion(std::move(result));
    });
}

void TrackedHttpClient::setCaFile(std::string path) {
    inner()->setCaFile(std::move(path));
}

void TrackedHttpClient::shutdown() {
    std::shared_ptr<platform::HttpClient> client;
    {
        std::lock_guard lock(m_mutex);
        client = m_inner;
    }
    // Called outside the lock: a completion run during the shutdown may call send(), which takes
    // the same mutex in inner(). A client that was never made is not made here just to be shut
    // down.
    if (client) {
        client->shutdown();
    }
}

// ---------------------------------------------------------------- MQTT

// The sessions of the factory's clients and the messages on their way between
// them. Used on the main queue; guarded all the same, since a client may be
// released on another thread.
struct TrackedMqttFactory::Traffic {
    struct Session {
        bool connected = false;
        std::vector<std::string> filters;      // granted
        std::map<std::string, long> expected;  // messages on their way, by topic
    };
    using Expectations = std::vector<std::pair<std::weak_ptr<Session>, std::string>>;

    explicit Traffic(std::shared_ptr<PeerActivity> a) : activity(std::move(a)) {}

    std::shared_ptr<Session> open() {
        auto session = std::make_shared<Session>();
        std::lock_guard lock(mutex);
        sessions.erase(std::remove_if(sessions.begin(), sessions.end(),
                                      [](const auto& w) { return w.expired(); }),
                       sessions.end());
        sessions.push_back(session);
        return session;
    }
    // A message on `topic` goes to every connected session subscribed to it.
    Expectations expect(const std::string& topic) {
        Expectations out;
        std::lock_guard lock(mutex);
        for (const auto& weak : sessions) {
            auto s = weak.lock();
            if (!s || !s->connected) {
                continue;
            }
            // A session counts once however many of its filters match: with "a/+" and "a/b"
            // granted, a message on "a/b" adds 1.
            if (std::any_of(s->filters.begin(), s->filters.end(),
                            [&](const std::string& f) { return topicMatches(f, topic); })) {
                ++s->expected[topic];
                activity->deliveriesExpected(1);
                out.emplace_back(s, topic);
            }
        }
        return out;
    }
    // The message never left (its publish failed).
    void undo(const Expectations& expectations) {
        std::lock_guard lock(mutex);
        for (const auto& [weak, topic] : expectations) {
            if (auto s = weak.lock()) {
                takeOne(*s, topic);
            }
        }
    }
    void delivered(const std::weak_ptr<Session>& weak, const std::string& topic) {
        std::lock_guard lock(mutex);
        if (auto s = weak.lock()) {
            takeOne(*s, topic);
        }
    }
    // Nothing more reaches the session: what was on its way is not awaited.
    void end(Session& s) {
        std::lock_guard lock(mutex);
        s.connected = false;
        s.filters.clear();
        forget(s, [](const std::string&) { return true; });
    }
    void unsubscribed(Session& s, const std::string& filter) {
        std::lock_guard lock(mutex);
        // The filter goes first, so that forget() judges each topic by what remains: with "a/+"
        // and "a/b" granted, dropping "a/+" gives up messages on "a/c" but still awaits those on
        // "a/b".
        s.filters.erase(std::remove(s.filters.begin(), s.filters.end(), filter), s.filters.end());
        forget(s, [&s](const std::string& topic) {
            return std::none_of(s.filters.begin(), s.filters.end(),
                                [&](const std::string& f) { return topicMatches(f, topic); });
        });
    }
    void subscribed(Session& s, const std::string& filter) {
        std::lock_guard lock(mutex);
        s.filters.push_back(filter);
    }
    void connected(Session& s) {
        std::lock_guard lock(mutex);
        s.connected = true;
    }

    std::shared_ptr<PeerActivity> activity;

  private:
    // Settles one awaited message in both the shared counter and the session's map. The caller
    // must hold the mutex. An entry is erased when it reaches 0, so a stored count is at least 1.
    void takeOne(Session& s, const std::string& topic) {
        auto it = s.expected.find(topic);
        if (it == s.expected.end()) {
            return;  // not awaited: a message from before a subscription was granted
        }
        activity->deliveriesExpected(-1);
        if (--it->second == 0) {
            s.expected.erase(it);
        }
    }
    // Gives up the whole count of each topic that `which` accepts: 3 messages on their way lower
    // the shared counter by 3. The caller must hold the mutex, and `which` must not lock it again.
    template <class Which>
    void forget(Session& s, Which which) {
        for (auto it = s.expected.begin(); it != s.expected.end();) {
            if (which(it->first)) {
                activity->deliveriesExpected(-it->second);
                it = s.expected.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex;
    std::vector<std::weak_ptr<Session>> sessions;
};

namespace {

// Forwards to the real client and keeps its session in Traffic current. The callbacks given to the
// real client capture shared or weak pointers and not `this`, so one that runs after the wrapper
// is gone touches no destroyed wrapper.
class TrackedMqttClient final : public platform::MqttClient {
  public:
    using Traffic = TrackedMqttFactory::Traffic;

    TrackedMqttClient(std::shared_ptr<platform::MqttClient> inner, std::shared_ptr<Traffic> traffic)
        : m_inner(std::move(inner)),
          m_traffic(std::move(traffic)),
          m_session(m_traffic->open()),
          m_handlers(std::make_shared<Handlers>()) {
        // Installed once: the session must hear of every message and every loss,
        // whatever handlers the owner sets.
        std::weak_ptr<Traffic::Session> session = m_session;
        m_inner->setMessageHandler([traffic = m_traffic, session, handlers = m_handlers](
                                       const std::string& topic, const std::string& payload) {
            // Settled after the owner's handler returns, so operations that it starts are counted
            // first and quiet() does not hold in between.
            Finally delivered([&] { traffic->delivered(session, topic); });
            MessageHandler handler;
            {
                // The handler is copied under the lock and called without it, so it may replace
                // itself through setMessageHandler() without a deadlock.
                std::lock_guard lock(handlers->mutex);
                handler = handlers->message;
            }
            if (handler) {
                handler(topic, payload);
            }
        });
        m_inner->setConnectionLostHandler(
            [traffic = m_traffic, session, handlers = m_handlers](const std::string& cause) {
                if (auto s = session.lock()) {
                    traffic->end(*s);
                }
                ConnectionLostHandler handler;
                {
                    std::lock_guard lock(handlers->mutex);
                    handler = handlers->lost;
                }
                if (handler) {
                    handler(cause);
                }
            });
    }
    // Ends the session so that messages still expected for it are subtracted; once it has expired,
    // delivered() and undo() could no longer reach it and the count would stay up.
    ~TrackedMqttClient() override { m_traffic->end(*m_session); }

    void setMessageHandler(MessageHandler handler) override {
        std::lock_guard lock(m_handlers->mutex);
        m_handlers->message = std::move(handler);
    }
    void setConnectionLostHandler(ConnectionLostHandler handler) override {
        std::lock_guard lock(m_handlers->mutex);
        m_handlers->lost = std::move(handler);
    }

    void connect(ConnectOptions options, Completion completion) override {
        // In this bookkeeping a new connection starts without filters or awaited messages; it
        // counts as connected only when the completion reports no error.
        m_traffic->end(*m_session);
        // A message dropped unread for its size is delivered too: nothing
        // further comes of it.
        if (options.oversizedMessageHandler) {
            std::weak_ptr<Traffic::Session> session = m_session;
            options.oversizedMessageHandler = [traffic = m_traffic, session,
                                               inner = std::move(options.oversizedMessageHandler)](
                                                  const std::string& topic, std::size_t size) {
                Finally delivered([&] { traffic->delivered(session, topic); });
                inner(topic, size);
            };
        }
        m_inner->connect(std::move(options),
                         counted(std::move(completion), [](Traffic& t, Traffic::Session& s,
                                                           const std::optional<Error>& error) {
                             if (!error) {
                                 t.connected(s);
                             }
                         }));
    }
    void subscribe(const std::string& topic, int qos, Completion completion) override {
        m_inner->subscribe(topic, qos,
                           counted(std::move(completion),
                                   [topic](Traffic& t, Traffic::Session& s, const auto& error) {
                                       // Recorded on the grant and not on the call, because a
                                       // message published before it may never arrive and would
                                       // keep the count up.
                                       if (!error) {
                                           t.subscribed(s, topic);
                                       }
                                   }));
    }
    void unsubscribe(const std::string& topic, Completion completion) override {
        // Dropped at the call: messages may stop arriving before the completion runs, so those
        // covered by no other filter are no longer awaited.
        m_traffic->unsubscribed(*m_session, topic);
        m_inner->unsubscribe(topic,
                             counted(std::move(completion), [](auto&, auto&, const auto&) {}));
    }
    void publish(const std::string& topic, const std::string& payload, int qos,
                 Completion completion) override {
        // Expected before the publish goes out, because a subscriber may receive the message
        // before the publisher's completion runs. The list is kept so that a failure can take
        // these expectations back.
        auto expectations = m_traffic->expect(topic);
        m_inner->publish(topic, payload, qos,
                         counted(std::move(completion),
                                 [expectations](Traffic& t, Traffic::Session&, const auto& error) {
                                     if (error) {
                                         t.undo(expectations);
                                     }
                                 }));
    }
    void disconnect(Completion completion) override {
        // Ended now and again on completion, since a connect or subscribe completing in between
        // would have set the session up again.
        m_traffic->end(*m_session);
        m_inner->disconnect(counted(
            std::move(completion), [](Traffic& t, Traffic::Session& s, const auto&) { t.end(s); }));
    }
    Status status() const override { return m_inner->status(); }

  private:
    struct Handlers {
        std::mutex mutex;
        MessageHandler message;
        ConnectionLostHandler lost;
    };

    // The completion, counted as an operation from now until it has run; `note`
    // updates the session first, so that work the completion starts is seen.
    template <class Note>
    Completion counted(Completion completion, Note note) {
        // Raised here and not in the returned function: counted() is evaluated as an argument, so
        // the operation counts before the real client is called.
        m_traffic->activity->operationStarted();
        std::weak_ptr<Traffic::Session> session = m_session;
        return [traffic = m_traffic, session, note,
                completion = std::move(completion)](std::optional<Error> error) {
            Finally ended([&traffic] { traffic->activity->operationEnded(); });
            if (auto s = session.lock()) {
                note(*traffic, *s, error);
            }
            if (completion) {
                completion(std::move(error));
            }
        };
    }

    std::shared_ptr<platform::MqttClient> m_inner;
    std::shared_ptr<Traffic> m_traffic;
    std::shared_ptr<Traffic::Session> m_session;
    std::shared_ptr<Handlers> m_handlers;
};

}  // namespace

TrackedMqttFactory::TrackedMqttFactory(platform::Runtime& rt,
                                       std::shared_ptr<PeerActivity> activity)
    : m_rt(rt), m_traffic(std::make_shared<Traffic>(std::move(activity))) {}

TrackedMqttFactory::~TrackedMqttFactory() = default;

std::shared_ptr<platform::MqttClient> TrackedMqttFactory::makeClient() {
    if (!m_inner) {
        m_inner = platform::MqttClientFactory::makeDefault(m_rt);
    }
    return std::make_shared<TrackedMqttClient>(m_inner->makeClient(), m_traffic);
}

bool topicMatches(const std::string& filter, const std::string& topic) {
    const auto f = levels(filter);
    const auto t = levels(topic);
    // Wildcards at the first level do not take the broker's own "$" topics.
    if (!t.empty() && !t[0].empty() && t[0][0] == '$' && !f.empty() &&
        (f[0] == "+" || f[0] == "#")) {
        return false;
    }
    // Levels are compared in pairs, and "#" is tested before the topic's length so that it also
    // matches the parent level: "a/#" takes "a" but "a/+" does not.
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] == "#") {
            return true;
        }
        if (i >= t.size()) {
            return false;
        }
        if (f[i] != "+" && f[i] != t[i]) {
            return false;
        }
    }
    return f.size() == t.size();
}

}  // namespace quellarion::testing
