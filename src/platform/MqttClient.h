#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quellarion::platform {

// An MQTT 3.1.1 client session for the cloud link: WebSocket over TLS
// ("wss://", the service's form) or, for tests on the loopback only, plain
// "ws://" and "tcp://". One object per session; it never reconnects by itself
// (a presigned URL expires: the owner signs a fresh one and connects again).
//
// Threading: call it on the main queue. Every completion and handler runs on
// the main queue, never inside the caller's stack. Each completion runs
// exactly once: on success, on failure, when a newer connect() replaces an
// unfinished one, when the connection is lost or closed with operations in
// flight, when the client is destroyed and at the runtime's shutdown.
//
// Every wait on the broker has a bound: a connect fails after connectTimeout;
// an operation the broker must acknowledge (subscribe, unsubscribe, publish)
// fails after acknowledgementTimeout (the connection stays: a slow link still
// delivers); with a keep-alive interval a broker that answers nothing (a
// half-open link) is noticed as a lost connection.
// Every connection is opened with TCP_NODELAY: the protocol's small packets
// (acknowledgements, pings, short commands) go out at once.
//
// Secrets: server URIs (presigned URLs) and payloads never reach a log line;
// error texts name neither.
class MqttClient {
  public:
    // The client statuses, with the numbers the cloud link reports them under.
    enum class Status {
        unknown = 0,
        connecting = 1,
        connected = 2,
        disconnected = 3,
        connectionRefused = 4,
        connectionError = 5,
        protocolError = 6,
    };

    struct Error {
        // connectionRefused (the broker answered the CONNECT with a refusal),
        // connectionError (transport, TLS, time-out, lost, closed, shut down),
        // protocolError (the broker's answer made no sense).
        Status kind = Status::connectionError;
        int code = 0;      // the library's code (a CONNACK return code for a refusal)
        std::string text;  // safe to log
    };
    // Absent: success.
    using Completion = std::function<void(std::optional<Error>)>;
    using MessageHandler =
        std::function<void(const std::string& topic, const std::string& payload)>;
    using ConnectionLostHandler = std::function<void(const std::string& cause)>;
    // A message larger than ConnectOptions::maxMessageSize: dropped unread,
    // only its topic and size are reported (on the main queue).
    using OversizedMessageHandler = std::function<void(const std::string& topic, std::size_t size)>;

    struct ConnectOptions {
        // Tried in order; given afresh at every connect (a new presigned URL).
        std::vector<std::string> serverURIs;
        std::string clientId;
        // 0: no keep-alive pings. Otherwise a ping goes out after this long
        // without traffic, and a broker that has sent nothing for about twice
        // as long is taken as gone (the connection-lost handler runs).
        std::chrono::seconds keepAlive{0};
        bool cleanSession = true;
        std::chrono::seconds connectTimeout{10};
        // How long a subscribe, unsubscribe or publish waits for the broker's
        // acknowledgement (a QoS 0 publish: for being written) before it fails;
        // 0: as long as the library waits.
        std::chrono::milliseconds acknowledgementTimeout{10000};
        // Larger incoming messages are dropped unread and reported to
        // oversizedMessageHandler (when set); 0: no bound.
        std::size_t maxMessageSize = 0;
        OversizedMessageHandler oversizedMessageHandler;
        // An extra CA certificate file (PEM) to trust besides the system's;
        // TLS verification (chain and host name) is always on.
        std::string caFile;
    };

    virtual ~MqttClient() = default;

    virtual void setMessageHandler(MessageHandler handler) = 0;
    // Called when an established connection drops without disconnect().
    virtual void setConnectionLostHandler(ConnectionLostHandler handler) = 0;

    // Opens the session. A connect while another is unfinished fails the older
    // one; a connect while connected closes that connection first.
    virtual void connect(ConnectOptions options, Completion completion) = 0;
    virtual void subscribe(const std::string& topic, int qos, Completion completion) = 0;
    virtual void unsubscribe(const std::string& topic, Completion completion) = 0;
    // A text message; with QoS 1 the completion runs once the broker has it.
    // An acknowledgement that comes after the bound finds nothing to complete.
    virtual void publish(const std::string& topic, const std::string& payload, int qos,
                         Completion completion) = 0;
    // Closes the session; succeeds at once when there is none.
    virtual void disconnect(Completion completion) = 0;

    virtual Status status() const = 0;
};

}  // namespace quellarion::platform
