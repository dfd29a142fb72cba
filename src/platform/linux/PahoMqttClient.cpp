/*
 * Runs MQTT 3.1.1 sessions over the Paho asynchronous library and brings its answers back to the
 * main queue. A request gets an operation number in m_pending and a numbered route as its Paho
 * context; callbacks look the route up and post to the client, where onOperationDone() settles the
 * request. PahoDeadlines competes for the same routes, so a request is answered once. dropHandle()
 * ends a session and raises m_generation, which makes work still queued for the old session stale.
 * Client state has no lock of its own, so the client's methods belong on the main queue.
 */
#include "platform/linux/PahoMqttClient.h"

#include <MQTTAsync.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/MainQueue.h"
#include "platform/MqttClientFactory.h"
#include "platform/Runtime.h"

namespace quellarion::platform {

namespace {

constexpr const char* kSystemCaPath = "/etc/ssl/certs";

// Paho gets a number as the context of each callback, never a pointer: a
// callback that races with the end of its client finds no route and is dropped.
struct Route {
    // A raw pointer: the queue has to outlive the routes that name it. The client is held weakly,
    // so a route does not keep it alive.
    MainQueue* queue = nullptr;
    std::weak_ptr<PahoMqttClient> client;
    std::uint64_t generation = 0;
    std::uint64_t op = 0;
    bool isConnect = false;          // a failure may then be the broker's refusal
    std::size_t maxMessageSize = 0;  // for the message callback's route
};

// Maps context numbers to routes for the whole process. The mutex is needed because Paho's
// threads, the deadline thread and the clients all come here.
class RouteTable {
  public:
    static RouteTable& shared() {
        static RouteTable* table = new RouteTable();  // outlives Paho's threads
        return *table;
    }
    std::uint64_t add(Route route) {
        std::lock_guard lock(m_mutex);
        // Keys count up and are not handed out twice, so a late callback of an old session cannot
        // land on the route of a newer one.
        const std::uint64_t key = m_next++;
        m_routes.emplace(key, std::move(route));
        return key;
    }
    void erase(const std::vector<std::uint64_t>& keys) {
        std::lock_guard lock(m_mutex);
        // Keys that are already gone are ignored. That is the normal case for answered operations,
        // since dispatch() forgets their route while the client still lists the key.
        for (auto key : keys) {
            m_routes.erase(key);
        }
    }
    // The route of a context, if it is still known.
    std::optional<Route> find(void* context) {
        std::lock_guard lock(m_mutex);
        auto it = m_routes.find(reinterpret_cast<std::uintptr_t>(context));
        if (it == m_routes.end()) {
            return std::nullopt;
        }
        // A copy, so the caller can go on using it after the lock is released and the entry
        // erased.
        return it->second;
    }
    // Posts f(client, route) to the route's queue; `once` forgets the route,
    // so that whichever of the library's answer and the deadline comes first
    // is the only one delivered.
    template <class F>
    void dispatch(void* context, bool once, F&& f) {
        // Lookup, removal and post happen under one lock. Two threads racing for the same key
        // therefore cannot both deliver, and once erase() has returned, dispatch() posts nothing
        // more for those keys.
        std::lock_guard lock(m_mutex);
        auto it = m_routes.find(reinterpret_cast<std::uintptr_t>(context));
        if (it == m_routes.end()) {
            return;
        }
        Route route = it->second;
        if (once) {
            m_routes.erase(it);
        }
        deliver(route, std::forward<F>(f));
    }
    template <class F>
    static void deliver(const Route& route, F&& f) {
        // The client is locked only when the work runs on the queue. If it is gone by then the
        // work does nothing; otherwise it stays alive until fn returns.
        route.queue->post([route, fn = std::forward<F>(f)]() mutable {
            if (auto client = route.client.lock()) {
                fn(*client, route);
            }
        });
    }

  private:
    std::mutex m_mutex;
    std::unordered_map<std::uint64_t, Route> m_routes;
    std::uint64_t m_next = 1;
};

// The number is carried in the pointer's bits and must not be dereferenced; find() and dispatch()
// cast it back.
void* contextOf(std::uint64_t key) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
}

MqttClient::Error errorFrom(const MQTTAsync_failureData* data, bool isConnect) {
    MqttClient::Error e;
    e.code = data ? data->code : MQTTASYNC_FAILURE;
    // Codes 1 to 5 are the refusals of an MQTT 3.1.1 CONNACK, and the empty first entry lets the
    // code index the table directly. Code 5 on a connect gives "connection refused: not
    // authorised"; on another operation it is a connectionError whose text ends in "(5)".
    if (isConnect && e.code >= 1 && e.code <= 5) {
        static const char* kRefusals[] = {"",
                                          "unacceptable protocol version",
                                          "client identifier rejected",
                                          "server unavailable",
                                          "bad user name or password",
                                          "not authorised"};
        e.kind = MqttClient::Status::connectionRefused;
        e.text = std::string("connection refused: ") + kRefusals[e.code];
    } else if (e.code == MQTTASYNC_BAD_PROTOCOL) {
        e.kind = MqttClient::Status::protocolError;
        e.text = "protocol error";
    } else {
        e.kind = MqttClient::Status::connectionError;
        // Paho's own texts name no URI ("TCP/TLS connect failure", "SSL connect error").
        const char* message = data ? data->message : nullptr;
        e.text = message && !std::string(message).empty() ? message : "operation failed";
        // A text that looks as if it holds a URI or a query string is replaced whole, so that
        // neither reaches the error shown to callers. The code is still appended.
        if (e.text.find('?') != std::string::npos || e.text.find("://") != std::string::npos) {
            e.text = "operation failed";
        }
        e.text += " (" + std::to_string(e.code) + ")";
    }
    return e;
}

void onSuccess(void* context, MQTTAsync_successData*) {
    RouteTable::shared().dispatch(context, true, [](PahoMqttClient& c, const Route& r) {
        c.onOperationDone(r.generation, r.op, std::nullopt);
    });
}

void onFailure(void* context, MQTTAsync_failureData* data) {
    // Both readings are made now because data is valid only during this callback, while isConnect
    // is known only once the route has been found.
    const MqttClient::Error error = errorFrom(data, false);
    const MqttClient::Error connectError = errorFrom(data, true);
    RouteTable::shared().dispatch(
        context, true, [error, connectError](PahoMqttClient& c, const Route& r) {
            c.onOperationDone(r.generation, r.op, r.isConnect ? connectError : error);
        });
}

void pahoConnectionLost(void* context, char* cause) {
    if (cause) {
        MQTTAsync_free(cause);
    }
    // The route is kept, since the same context also serves arriving messages; dropHandle() erases
    // it later.
    RouteTable::shared().dispatch(context, false, [](PahoMqttClient& c, const Route& r) {
        c.onConnectionLost(r.generation);
    });
}

int onMessageArrived(void* context, char* topicName, int topicLen, MQTTAsync_message* message) {
    // A topicLen of 0 means that the topic is a plain NUL-terminated string. The copy is taken
    // here because topicName is freed before the work runs on the queue.
    std::string topic = topicLen > 0 ? std::string(topicName, static_cast<std::size_t>(topicLen))
                                     : std::string(topicName);
    const auto size = static_cast<std::size_t>(std::max(0, message->payloadlen));
    const auto route = RouteTable::shared().find(context);
    // A limit of 0 switches the check off. With a limit of 1000, a payload of 1000 bytes passes
    // and one of 1001 is reported by topic and size alone.
    if (route && route->maxMessageSize != 0 && size > route->maxMessageSize) {
        // Never copied, never parsed.
        MQTTAsync_freeMessage(&message);
        MQTTAsync_free(topicName);
        RouteTable::deliver(*route,
                            [topic = std::move(topic), size](PahoMqttClient& c, const Route& r) {
                                c.onOversizedMessage(r.generation, topic, size);
                            });
        // 1 tells Paho that the message has been taken. With 0 it would offer it again, although
        // message and topic are already freed.
        return 1;
    }
    std::string payload(static_cast<const char*>(message->payload), size);
    MQTTAsync_freeMessage(&message);
    MQTTAsync_free(topicName);
    // Without a route the session is over: the message is released and accepted, but goes to
    // nobody.
    if (route) {
        RouteTable::deliver(*route, [topic = std::move(topic), payload = std::move(payload)](
                                        PahoMqttClient& c, const Route& r) mutable {
            c.onMessage(r.generation, std::move(topic), std::move(payload));
        });
    }
    return 1;
}

// TCP_NODELAY for the library's sockets. The library announces each socket it
// creates in its trace ("New socket <fd> for <host>, port <port>"), on its own
// thread, before it connects the socket; the option is set right there. The
// trace is switched to that level only while some connect is under way (it
// costs a formatted line per call at that level).
std::mutex& socketWatchMutex() {
    static auto* mutex = new std::mutex();  // outlives the library's threads
    return *mutex;
}
int g_socketWatchers = 0;  // guarded by socketWatchMutex()

void onTrace(enum MQTTASYNC_TRACE_LEVELS, char* message) {
    static constexpr char kNewSocket[] = "New socket ";
    const char* at = message ? std::strstr(message, kNewSocket) : nullptr;
    if (!at) {
        return;
    }
    // Steps over the prefix, without its terminating NUL, to the digits. From "New socket 12 for
    // broker, port 443" strtol reads 12 and end points at " for "; a line of another shape is
    // ignored, so no unrelated number is taken for a descriptor.
    at += sizeof(kNewSocket) - 1;
    char* end = nullptr;
    const long fd = std::strtol(at, &end, 10);
    if (end == at || std::strncmp(end, " for ", 5) != 0 || fd < 0 || fd > INT_MAX) {
        return;
    }
    // The result of the call is not checked: if the option cannot be set, the connection goes on
    // without it.
    const int on = 1;
    ::setsockopt(static_cast<int>(fd), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Holds the trace level up for as long as it lives. The level belongs to the whole library, so
// watchers are counted: the first raises it and the last lowers it, and overlapping connects of
// several clients do not switch it off for each other.
struct SocketWatch {
    SocketWatch() {
        std::lock_guard lock(socketWatchMutex());
        static bool installed = false;
        if (!installed) {
            MQTTAsync_setTraceCallback(&onTrace);
            installed = true;
        }
        if (g_socketWatchers++ == 0) {
            MQTTAsync_setTraceLevel(MQTTASYNC_TRACE_MINIMUM);
        }
    }
    ~SocketWatch() {
        std::lock_guard lock(socketWatchMutex());
        if (--g_socketWatchers == 0) {
            MQTTAsync_setTraceLevel(MQTTASYNC_TRACE_ERROR);
        }
    }
    // A copy would lower the count a second time without ever having raised it.
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;
};

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The host of "scheme://host[:port][/path]".
std::string hostOf(const std::string& uri) {
    const auto start = uri.find("://");
    if (start == std::string::npos) {
        return {};
    }
    std::string rest = uri.substr(start + 3);
    rest = rest.substr(0, rest.find_first_of("/?"));
    if (!rest.empty() && rest.front() == '[') {
        return rest.substr(0, rest.find(']') + 1);
    }
    return rest.substr(0, rest.find(':'));
}

// "wss://" anywhere; "ws://" and "tcp://" only to the loopback (tests).
bool acceptableUri(const std::string& uri) {
    // The comparison is exact, so a scheme in capitals is not accepted.
    if (startsWith(uri, "wss://")) {
        return true;
    }
    if (startsWith(uri, "ws://") || startsWith(uri, "tcp://")) {
        const std::string host = hostOf(uri);
        return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    }
    return false;
}

}  // namespace

// The acknowledgement bounds: one thread per factory, sleeping until the
// earliest deadline. A deadline completes its operation through the route
// table, so an answer of the library that came first leaves it nothing to do.
class PahoDeadlines {
  public:
    using SteadyClock = std::chrono::steady_clock;

    PahoDeadlines() = default;
    ~PahoDeadlines() { stop(); }
    PahoDeadlines(const PahoDeadlines&) = delete;
    PahoDeadlines& operator=(const PahoDeadlines&) = delete;

    void watch(std::chrono::milliseconds bound, std::uint64_t routeKey) {
        std::lock_guard lock(m_mutex);
        if (m_stopped) {
            return;
        }
        const auto due = SteadyClock::now() + bound;
        // The thread needs waking only when the new deadline comes before the one it sleeps on.
        // With 5 s pending, a new 3 s bound wakes it, while an 8 s bound is found when its turn
        // comes.
        const bool earliest = m_due.empty() || due < m_due.begin()->first;
        m_due.emplace(due, routeKey);
        // The thread starts with the first deadline, so a factory whose clients set no bounds runs
        // none.
        if (!m_thread.joinable()) {
            m_thread = std::thread([this] { run(); });
        } else if (earliest) {
            m_wake.notify_one();
        }
    }
    // Joins the thread; later deadlines are not watched.
    void stop() {
        std::thread thread;
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            m_due.clear();
            // The thread is moved out so that the join happens without the mutex; run() has to
            // take the mutex to see m_stopped, and joining under it would deadlock. A second
            // stop() finds nothing to join. It must not be called on the deadline thread itself.
            thread = std::move(m_thread);
        }
        m_wake.notify_one();
        if (thread.joinable()) {
            thread.join();
        }
    }

  private:
    void run() {
        std::unique_lock lock(m_mutex);
        while (!m_stopped) {
            if (m_due.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto due = m_due.begin()->first;
            // The loop reads the state afresh after each wake-up, so a spurious wake-up, an
            // earlier deadline and stop() are handled alike.
            if (SteadyClock::now() < due) {
                m_wake.wait_until(lock, due);
                continue;
            }
            const std::uint64_t key = m_due.begin()->second;
            m_due.erase(m_due.begin());
            // dispatch() takes the route table's lock and posts to a queue; releasing this mutex
            // first lets watch() and stop() proceed meanwhile and avoids nesting the locks. If the
            // operation was answered earlier, dispatch() finds no route.
            lock.unlock();
            RouteTable::shared().dispatch(
                contextOf(key), true,
                [](PahoMqttClient& c, const Route& r) { c.onDeadline(r.generation, r.op); });
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // A multimap because several operations can fall due at the same instant. Entries of answered
    // operations stay until they expire.
    std::multimap<SteadyClock::time_point, std::uint64_t> m_due;
    std::thread m_thread;
    bool m_stopped = false;
};

PahoMqttClient::PahoMqttClient(MainQueue& queue, std::shared_ptr<PahoDeadlines> deadlines)
    : m_queue(queue), m_deadlines(std::move(deadlines)) {}

PahoMqttClient::~PahoMqttClient() {
    // Waiting completions are still posted. They hold no reference to the client and can run after
    // it is gone.
    dropHandle("the client was destroyed");
}

void PahoMqttClient::setMessageHandler(MessageHandler handler) {
    m_messageHandler = std::move(handler);
}

void PahoMqttClient::setConnectionLostHandler(ConnectionLostHandler handler) {
    m_lostHandler = std::move(handler);
}

void* PahoMqttClient::route(std::uint64_t op, bool isConnect) {
    // The route freezes the current generation and message limit, so m_options has to be set and
    // the old session dropped beforehand. weak_from_this() needs a client owned by a shared_ptr;
    // otherwise callbacks find no client.
    const std::uint64_t key = RouteTable::shared().add(
        Route{&m_queue, weak_from_this(), m_generation, op, isConnect, m_options.maxMessageSize});
    m_routes.push_back(key);
    return contextOf(key);
}

// A route with a deadline on it. An acknowledgementTimeout of zero or less means waiting without a
// bound. connect() uses the plain route(), as Paho applies connectTimeout itself.
void* PahoMqttClient::boundedRoute(std::uint64_t op) {
    void* context = route(op);
    if (m_deadlines && m_options.acknowledgementTimeout.count() > 0) {
        m_deadlines->watch(m_options.acknowledgementTimeout,
                           static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(context)));
    }
    return context;
}

std::uint64_t PahoMqttClient::addPending(OpKind kind, Completion completion) {
    // The entry has to exist before the answer is handled, because onOperationDone() ignores
    // numbers it does not know.
    const std::uint64_t op = m_nextOp++;
    m_pending.emplace(op, Pending{kind, std::move(completion)});
    return op;
}

// Completions go through the queue instead of being called in place, so they do not run in the
// middle of a method that is still changing the client's state.
void PahoMqttClient::post(Completion completion, std::optional<Error> error) {
    if (!completion) {
        return;
    }
    m_queue.post(
        [completion = std::move(completion), error = std::move(error)] { completion(error); });
}

void PahoMqttClient::failNow(Completion completion, std::string text) {
    post(std::move(completion), Error{Status::connectionError, MQTTASYNC_FAILURE, std::move(text)});
}

// Ends the session and settles whatever is pending. The routes go first, so callbacks that arrive
// while Paho destroys the handle find nothing; the new generation then stops work that was already
// posted. m_status is left alone, and callers set it where needed.
void PahoMqttClient::dropHandle(const std::string& why) {
    m_socketWatch.reset();
    RouteTable::shared().erase(m_routes);
    m_routes.clear();
    if (m_handle) {
        MQTTAsync handle = m_handle;
        MQTTAsync_destroy(&handle);
        m_handle = nullptr;
    }
    ++m_generation;
    // Taken out as a whole, so m_pending is already empty when the completions are posted.
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& [op, p] : pending) {
        if (p.kind == OpKind::disconnect) {
            post(std::move(p.completion), std::nullopt);  // closed either way
        } else {
            failNow(std::move(p.completion), why);
        }
    }
}

void PahoMqttClient::connect(ConnectOptions options, Completion completion) {
    // The checks come before dropHandle(), so a rejected call leaves an open session untouched.
    if (m_shutDown) {
        failNow(std::move(completion), "the client has been shut down");
        return;
    }
    // Emptiness is tested separately because all_of() is true for an empty list.
    if (options.serverURIs.empty() ||
        !std::all_of(options.serverURIs.begin(), options.serverURIs.end(), acceptableUri)) {
        failNow(std::move(completion), "no acceptable server URI");
        return;
    }
    // A newer connect replaces an unfinished one; an open session is closed.
    dropHandle("replaced by a newer connect");
    // Kept in the member because the URI, client id and CA file pointers given to Paho below point
    // into these strings.
    m_options = std::move(options);

    MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
    create.MQTTVersion = MQTTVERSION_3_1_1;
    create.sendWhileDisconnected = 0;
    MQTTAsync handle = nullptr;
    if (MQTTAsync_createWithOptions(&handle, m_options.serverURIs.front().c_str(),
                                    m_options.clientId.c_str(), MQTTCLIENT_PERSISTENCE_NONE,
                                    nullptr, &create) != MQTTASYNC_SUCCESS) {
        failNow(std::move(completion), "the client could not be created");
        return;
    }
    m_handle = handle;
    // Callbacks have to be set before connecting. This route belongs to the session and not to an
    // operation, hence the 0. There is no delivery callback, as each send reports through its own
    // onSuccess.
    MQTTAsync_setCallbacks(handle, route(0), &pahoConnectionLost, &onMessageArrived, nullptr);

    const std::uint64_t op = addPending(OpKind::connect, std::move(completion));
    std::vector<char*> uris;
    for (auto& uri : m_options.serverURIs) {
        uris.push_back(uri.data());
    }
    const bool tls = std::any_of(m_options.serverURIs.begin(), m_options.serverURIs.end(),
                                 [](const std::string& u) { return startsWith(u, "wss://"); });
    MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
    // The first option checks the server's certificate chain, the second that the certificate
    // matches the host name. With only the first, a valid certificate for another host would pass.
    ssl.enableServerCertAuth = 1;
    ssl.verify = 1;
    if (!m_options.caFile.empty()) {
        // The given file is used next to the system directory, not in its place. Without a caFile
        // both fields keep the initializer's values.
        ssl.trustStore = m_options.caFile.c_str();
        ssl.CApath = kSystemCaPath;
    }
    MQTTAsync_connectOptions opts = MQTTAsync_connectOptions_initializer_ws;
    opts.keepAliveInterval =
        static_cast<int>(std::min<long long>(m_options.keepAlive.count(), INT_MAX));
    opts.cleansession = m_options.cleanSession ? 1 : 0;
    // At least one second: a configured 0 becomes 1.
    opts.connectTimeout =
        static_cast<int>(std::max<long long>(1, m_options.connectTimeout.count()));
    // Paho must not reconnect by itself: onConnectionLost() destroys the handle, and a new session
    // starts with another connect().
    opts.automaticReconnect = 0;
    opts.MQTTVersion = MQTTVERSION_3_1_1;
    opts.serverURIcount = static_cast<int>(uris.size());
    opts.serverURIs = uris.data();
    opts.ssl = tls ? &ssl : nullptr;
    opts.onSuccess = &onSuccess;
    opts.onFailure = &onFailure;
    opts.context = route(op, true);
    m_status = Status::connecting;
    // Has to exist before MQTTAsync_connect(), since the sockets are created after that call. It
    // ends when the connect is settled or the handle is dropped.
    m_socketWatch = std::make_shared<SocketWatch>();
    const int rc = MQTTAsync_connect(handle, &opts);
    // When the call itself fails no callback follows. The completion already sits in m_pending,
    // and dropHandle() fails it with this text.
    if (rc != MQTTASYNC_SUCCESS) {
        m_status = Status::connectionError;
        dropHandle("the connection could not be started (" + std::to_string(rc) + ")");
    }
}

void PahoMqttClient::subscribe(const std::string& topic, int qos, Completion completion) {
    // The status is checked as well because a handle already exists while the connect is under
    // way.
    if (!m_handle || m_status != Status::connected) {
        failNow(std::move(completion), "not connected");
        return;
    }
    const std::uint64_t op = addPending(OpKind::other, std::move(completion));
    MQTTAsync_responseOptions opts = MQTTAsync_responseOptions_initializer;
    opts.onSuccess = &onSuccess;
    opts.onFailure = &onFailure;
    opts.context = boundedRoute(op);
    const int rc = MQTTAsync_subscribe(m_handle, topic.c_str(), std::clamp(qos, 0, 1), &opts);
    // A refused call brings no callback, so the operation is settled here. Its deadline may still
    // fire later, but onDeadline() then finds no pending entry.
    if (rc != MQTTASYNC_SUCCESS) {
        onOperationDone(m_generation, op,
                        Error{Status::connectionError, rc, "the subscription was refused"});
    }
}

void PahoMqttClient::unsubscribe(const std::string& topic, Completion completion) {
    if (!m_handle || m_status != Status::connected) {
        failNow(std::move(completion), "not connected");
        return;
    }
    const std::uint64_t op = addPending(OpKind::other, std::move(completion));
    MQTTAsync_responseOptions opts = MQTTAsync_responseOptions_initializer;
    opts.onSuccess = &onSuccess;
    opts.onFailure = &onFailure;
    opts.context = boundedRoute(op);
    const int rc = MQTTAsync_unsubscribe(m_handle, topic.c_str(), &opts);
    // Settled at once, as in subscribe().
    if (rc != MQTTASYNC_SUCCESS) {
        onOperationDone(m_generation, op,
                        Error{Status::connectionError, rc, "the unsubscription was refused"});
    }
}

void PahoMqttClient::publish(const std::string& topic, const std::string& payload, int qos,
                             Completion completion) {
    if (!m_handle || m_status != Status::connected) {
        failNow(std::move(completion), "not connected");
        return;
    }
    // Paho's payloadlen is an int; a larger size would not survive the cast below.
    if (payload.size() > static_cast<std::size_t>(INT_MAX)) {
        failNow(std::move(completion), "the message is too large");
        return;
    }
    const std::uint64_t op = addPending(OpKind::other, std::move(completion));
    MQTTAsync_message message = MQTTAsync_message_initializer;
    message.payload = const_cast<char*>(payload.data());
    message.payloadlen = static_cast<int>(payload.size());
    // QoS 2 is lowered to 1. With 1, success waits for the broker's acknowledgement; with 0 it
    // means no more than that the message was sent.
    message.qos = std::clamp(qos, 0, 1);
    message.retained = 0;
    MQTTAsync_responseOptions opts = MQTTAsync_responseOptions_initializer;
    opts.onSuccess = &onSuccess;
    opts.onFailure = &onFailure;
    opts.context = boundedRoute(op);
    const int rc = MQTTAsync_sendMessage(m_handle, topic.c_str(), &message, &opts);
    if (rc != MQTTASYNC_SUCCESS) {
        onOperationDone(m_generation, op,
                        Error{Status::connectionError, rc, "the message was refused"});
    }
}

void PahoMqttClient::disconnect(Completion completion) {
    if (!m_handle) {
        if (m_status == Status::connecting || m_status == Status::connected) {
            m_status = Status::disconnected;
        }
        post(std::move(completion), std::nullopt);
        return;
    }
    // The pending connect fails with "closed by disconnect", while this call itself completes
    // without an error.
    if (m_status != Status::connected) {
        // Connecting (or failed): abandon the attempt.
        dropHandle("closed by disconnect");
        m_status = Status::disconnected;
        post(std::move(completion), std::nullopt);
        return;
    }
    // Looked up before the new entry is added, which would otherwise find itself.
    const bool already = std::any_of(m_pending.begin(), m_pending.end(), [](const auto& p) {
        return p.second.kind == OpKind::disconnect;
    });
    const std::uint64_t op = addPending(OpKind::disconnect, std::move(completion));
    if (already) {
        return;  // completes with the disconnection under way
    }
    MQTTAsync_disconnectOptions opts = MQTTAsync_disconnectOptions_initializer;
    // Milliseconds that Paho may spend on finishing messages in flight before it closes the link.
    opts.timeout = 1000;
    opts.onSuccess = &onSuccess;
    opts.onFailure = &onFailure;
    opts.context = boundedRoute(op);
    const int rc = MQTTAsync_disconnect(m_handle, &opts);
    // A disconnect that cannot be started still counts as done, because onOperationDone() destroys
    // the handle anyway.
    if (rc != MQTTASYNC_SUCCESS) {
        onOperationDone(m_generation, op, std::nullopt);
    }
}

void PahoMqttClient::shutdown() {
    if (m_shutDown) {
        return;
    }
    // The flag is not cleared again: later connects fail at once. Other requests fail with "not
    // connected", as the handle is gone.
    m_shutDown = true;
    dropHandle("the client has been shut down");
    // An earlier error status is kept, so the reason for a failed connect can still be read.
    if (m_status == Status::connecting || m_status == Status::connected) {
        m_status = Status::disconnected;
    }
}

void PahoMqttClient::onOperationDone(std::uint64_t generation, std::uint64_t op,
                                     std::optional<Error> error) {
    auto it = m_pending.find(op);
    // An answer for an earlier session or an operation already settled is dropped, so a completion
    // is not posted twice.
    if (generation != m_generation || it == m_pending.end()) {
        return;
    }
    // Taken out before dropHandle() can run; otherwise that would settle this request too, with
    // its general text in place of the actual error.
    Pending done = std::move(it->second);
    m_pending.erase(it);
    switch (done.kind) {
        case OpKind::connect:
            m_socketWatch.reset();
            if (error) {
                // The status takes the kind of the error, such as connectionRefused, and the
                // caller gets the same error through the post at the end.
                m_status = error->kind;
                dropHandle("the connection failed");
            } else {
                m_status = Status::connected;
            }
            break;
        case OpKind::disconnect: {
            // Every disconnect request waiting completes; the rest fails.
            error.reset();
            // Requests that joined the running disconnect. Their completions are posted after the
            // failures from dropHandle(), and that of the answered request comes last.
            std::vector<Completion> waiting;
            for (auto p = m_pending.begin(); p != m_pending.end();) {
                if (p->second.kind == OpKind::disconnect) {
                    waiting.push_back(std::move(p->second.completion));
                    p = m_pending.erase(p);
                } else {
                    ++p;
                }
            }
            dropHandle("the connection was closed");
            m_status = Status::disconnected;
            for (auto& w : waiting) {
                post(std::move(w), std::nullopt);
            }
            break;
        }
        case OpKind::other:
            break;
    }
    post(std::move(done.completion), std::move(error));
}

// Runs on the queue after dispatch() has forgotten the route, so an answer that Paho gives later
// is ignored. Requests other than disconnect fail while the session stays open.
void PahoMqttClient::onDeadline(std::uint64_t generation, std::uint64_t op) {
    auto it = m_pending.find(op);
    if (generation != m_generation || it == m_pending.end()) {
        return;
    }
    if (it->second.kind == OpKind::disconnect) {
        onOperationDone(generation, op, std::nullopt);  // closed either way
        return;
    }
    // Only the wait ends: whether the link is gone is the keep-alive's call
    // (a slow link still delivers, and the library cannot safely drop a
    // WebSocket link in the middle of an incoming frame).
    onOperationDone(generation, op,
                    Error{Status::connectionError, MQTTASYNC_FAILURE,
                          "no acknowledgement from the broker in time"});
}

void PahoMqttClient::onConnectionLost(std::uint64_t generation) {
    if (generation != m_generation) {
        return;
    }
    // Read before the status changes. The handler hears of the loss of an established session, not
    // of a connect that never succeeded.
    const bool wasConnected = m_status == Status::connected;
    dropHandle("the connection was lost");
    m_status = Status::disconnected;
    if (wasConnected && m_lostHandler) {
        // Posted after the failures from dropHandle(), so pending requests are settled before the
        // handler runs. The handler is looked up again at that time, as it may have been cleared
        // or the client destroyed.
        m_queue.post([weak = weak_from_this()] {
            if (auto self = weak.lock(); self && self->m_lostHandler) {
                self->m_lostHandler("the connection was lost");
            }
        });
    }
}

void PahoMqttClient::onMessage(std::uint64_t generation, std::string topic, std::string payload) {
    // Messages queued before a newer connect or a shutdown carry the old generation and are not
    // handed over.
    if (generation != m_generation || !m_messageHandler) {
        return;
    }
    m_messageHandler(topic, payload);
}

void PahoMqttClient::onOversizedMessage(std::uint64_t generation, const std::string& topic,
                                        std::size_t size) {
    if (generation != m_generation || !m_options.oversizedMessageHandler) {
        return;
    }
    auto handler = m_options.oversizedMessageHandler;  // it may replace the options
    handler(topic, size);
}

// ---------------------------------------------------------------- factory

namespace {

// Creates clients on one queue with one deadline thread between them. It holds them weakly, so
// their lifetime is up to the callers.
class PahoMqttClientFactory : public MqttClientFactory {
  public:
    explicit PahoMqttClientFactory(MainQueue& queue) : m_queue(queue) {}
    std::shared_ptr<MqttClient> makeClient() override {
        auto client = std::make_shared<PahoMqttClient>(m_queue, m_deadlines);
        std::lock_guard lock(m_mutex);
        // After shutdown callers still get a client, but one whose connect() reports failure
        // through its completion.
        if (m_shutDown) {
            client->shutdown();
        }
        // Drops entries of destroyed clients, so the list does not grow with each client ever
        // made.
        std::erase_if(m_clients, [](const auto& w) { return w.expired(); });
        m_clients.push_back(client);
        return client;
    }
    void shutdown() {
        std::vector<std::weak_ptr<PahoMqttClient>> clients;
        {
            std::lock_guard lock(m_mutex);
            m_shutDown = true;
            // The list is taken out so that the mutex is free during sync(). Holding it could
            // deadlock with a makeClient() on the main queue that waits for the same mutex.
            clients.swap(m_clients);
        }
        // The clients' state lives on the main queue.
        m_queue.sync([&clients] {
            for (auto& weak : clients) {
                if (auto c = weak.lock()) {
                    c->shutdown();
                }
            }
        });
        // Comes last: the clients have settled their requests by then, so no bound is cut off
        // while someone waits for it.
        m_deadlines->stop();
    }

  private:
    MainQueue& m_queue;
    // Shared with the clients, so one that outlives the factory can still call watch().
    std::shared_ptr<PahoDeadlines> m_deadlines = std::make_shared<PahoDeadlines>();
    std::mutex m_mutex;
    bool m_shutDown = false;
    std::vector<std::weak_ptr<PahoMqttClient>> m_clients;
};

}  // namespace

std::shared_ptr<MqttClientFactory> MqttClientFactory::makeDefault(Runtime& rt) {
    auto factory = std::make_shared<PahoMqttClientFactory>(rt.mainQueue());
    std::weak_ptr<PahoMqttClientFactory> weak = factory;
    // The weak pointer keeps the shutdown hook from holding the factory alive; if the factory is
    // already gone, the hook does nothing.
    rt.onShutdown([weak] {
        if (auto f = weak.lock()) {
            f->shutdown();
        }
    });
    return factory;
}

}  // namespace quellarion::platform
