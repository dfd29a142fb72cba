#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MqttClient.h"

namespace quellarion::platform {

class MainQueue;
class PahoDeadlines;

// MqttClient over Eclipse Paho C (the asynchronous library with TLS). Paho's
// callbacks arrive on its own threads; each is turned into a task on the main
// queue, where all of this object's state lives. Paho's automatic reconnect
// stays off. One Paho handle per connect (a new client identifier and server
// URI each time); events of an older handle are ignored.
//
// Paho offers no socket option of its own: TCP_NODELAY is set on each socket
// the library opens while a connect of ours is under way, from its trace
// callback (the library announces a new socket there, on its own thread,
// before connecting it). That callback is the process's one Paho trace
// callback; a host that installs its own replaces it.
//
// Acknowledgement bounds run in real time, as the library's connect time-out
// and keep-alive do, on the factory's deadline thread (`deadlines`); without
// one, operations wait as long as the library does.
class PahoMqttClient : public MqttClient, public std::enable_shared_from_this<PahoMqttClient> {
  public:
    explicit PahoMqttClient(MainQueue& queue, std::shared_ptr<PahoDeadlines> deadlines = nullptr);
    ~PahoMqttClient() override;
    PahoMqttClient(const PahoMqttClient&) = delete;
    PahoMqttClient& operator=(const PahoMqttClient&) = delete;

    void setMessageHandler(MessageHandler handler) override;
    void setConnectionLostHandler(ConnectionLostHandler handler) override;
    void connect(ConnectOptions options, Completion completion) override;
    void subscribe(const std::string& topic, int qos, Completion completion) override;
    void unsubscribe(const std::string& topic, Completion completion) override;
    void publish(const std::string& topic, const std::string& payload, int qos,
                 Completion completion) override;
    void disconnect(Completion completion) override;
    Status status() const override { return m_status; }

    // Closes the session at the runtime's shutdown: every operation in flight
    // fails, later calls fail at once.
    void shutdown();

    // What Paho's C callbacks hand over (on the main queue).
    void onOperationDone(std::uint64_t generation, std::uint64_t op, std::optional<Error> error);
    void onConnectionLost(std::uint64_t generation);
    // An operation's acknowledgement bound has passed.
    void onDeadline(std::uint64_t generation, std::uint64_t op);
    void onMessage(std::uint64_t generation, std::string topic, std::string payload);
    void onOversizedMessage(std::uint64_t generation, const std::string& topic, std::size_t size);

  private:
    using Handle = void*;
    enum class OpKind { connect, disconnect, other };
    struct Pending {
        OpKind kind;
        Completion completion;
    };

    // A context for Paho's callbacks of this handle generation and operation.
    void* route(std::uint64_t op, bool isConnect = false);
    // The context of an operation the broker must answer within the bound.
    void* boundedRoute(std::uint64_t op);
    std::uint64_t addPending(OpKind kind, Completion completion);
    void post(Completion completion, std::optional<Error> error);
    void failNow(Completion completion, std::string text);
    // Destroys the Paho handle and fails every operation in flight with `why`
    // (a disconnection in flight succeeds: the session is closed).
    void dropHandle(const std::string& why);

    MainQueue& m_queue;
    std::shared_ptr<PahoDeadlines> m_deadlines;
    // Held while a connect is under way: the library's new sockets get TCP_NODELAY.
    std::shared_ptr<void> m_socketWatch;
    Handle m_handle = nullptr;
    std::uint64_t m_generation = 0;
    std::uint64_t m_nextOp = 1;
    std::map<std::uint64_t, Pending> m_pending;
    std::vector<std::uint64_t> m_routes;
    Status m_status = Status::unknown;
    bool m_shutDown = false;
    ConnectOptions m_options;
    MessageHandler m_messageHandler;
    ConnectionLostHandler m_lostHandler;
};

}  // namespace quellarion::platform
