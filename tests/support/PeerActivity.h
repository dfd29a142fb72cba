#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/MainQueue.h"
#include "platform/MqttClientFactory.h"

namespace quellarion::platform {
class Runtime;
}

namespace quellarion::testing {

// What a runtime of the tests has asked of real peers (the REST server and
// dynalite over HTTP, the MQTT broker and the robot's cloud side on it) and not
// yet had back. Tests move the manual clock only while nothing is outstanding,
// so that a slow machine makes a real peer answer later in real time but never
// later in the kit's time: load can slow a test, never change its outcome.
//
// Outstanding are:
// - an HTTP request, from send() until its completion has run on the main queue;
// - an MQTT operation (connect, subscribe, unsubscribe, publish, disconnect),
//   from the call until its completion has run;
// - an MQTT message published by a client of this runtime on a topic that a
//   client of this runtime had subscribed to (granted) when it was published,
//   until that subscriber's message handler has run, or its session has ended.
// Not outstanding: a subscription waiting for messages nobody has sent, and a
// request that a peer holds back on purpose (held(), below).
class PeerActivity {
  public:
    // The longest real time a wait for quiet takes before it gives up (with a
    // line on stderr saying what was still outstanding).
    static constexpr std::chrono::milliseconds kQuietBound{30000};

    void httpStarted() { ++m_http; }
    void httpEnded() { --m_http; }
    void operationStarted() { ++m_operations; }
    void operationEnded() { --m_operations; }
    void deliveriesExpected(long n) { m_deliveries += n; }

    // A count of requests that a peer holds back on purpose until the test
    // lets them go (a reply scripted to wait for release()): those do not hold
    // the clock, or a test could never move time while one waits.
    void addHeld(std::shared_ptr<const std::atomic<std::size_t>> held);

    std::size_t outstanding() const;
    std::size_t held() const;
    bool quiet() const { return outstanding() <= held(); }
    // "2 HTTP, 1 MQTT operation, 0 deliveries, 1 held".
    std::string describe() const;

    // Pumps `queue` until quiet() holds (at most `bound` of real time). False
    // when it gave up; then it has said so on stderr.
    bool waitUntilQuiet(platform::MainQueue& queue, std::chrono::milliseconds bound = kQuietBound);

  private:
    std::atomic<long> m_http{0};
    std::atomic<long> m_operations{0};
    std::atomic<long> m_deliveries{0};
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<const std::atomic<std::size_t>>> m_held;
};

// The runtime's HTTP client (the real one, made on first use) with every
// request counted in `activity`.
class TrackedHttpClient final : public platform::HttpClient {
  public:
    TrackedHttpClient(platform::Runtime& rt, std::shared_ptr<PeerActivity> activity);
    void send(platform::HttpRequest request, Completion completion) override;
    void setCaFile(std::string path) override;
    void shutdown() override;

  private:
    std::shared_ptr<platform::HttpClient> inner();

    platform::Runtime& m_rt;
    std::shared_ptr<PeerActivity> m_activity;
    std::mutex m_mutex;
    std::shared_ptr<platform::HttpClient> m_inner;
};

// The runtime's MQTT clients (the real ones) with every operation and every
// message between two of them counted in `activity`.
class TrackedMqttFactory final : public platform::MqttClientFactory {
  public:
    TrackedMqttFactory(platform::Runtime& rt, std::shared_ptr<PeerActivity> activity);
    ~TrackedMqttFactory() override;
    std::shared_ptr<platform::MqttClient> makeClient() override;

    struct Traffic;

  private:
    platform::Runtime& m_rt;
    std::shared_ptr<Traffic> m_traffic;
    std::shared_ptr<platform::MqttClientFactory> m_inner;
};

// Whether an MQTT topic filter ("+" one level, "#" the rest) takes a topic.
bool topicMatches(const std::string& filter, const std::string& topic);

}  // namespace quellarion::testing
