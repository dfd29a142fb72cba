#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/MqttClient.h"
#include "platform/Timer.h"
#include "quellarion/Value.h"

namespace quellarion::sim {

// A fault the simulated device applies to the next request it matches (any
// request when `topicSuffix` is empty, else one whose topic ends with it).
struct CloudFault {
    enum class Kind {
        noAnswer,    // the request is read and never answered
        late,        // the answer goes out `delay` later
        refuse,      // a shadow request is answered on ".../rejected"
        dropDevice,  // the device leaves the broker without a goodbye and comes back `delay` later
    };
    Kind kind;
    std::string topicSuffix;
    std::chrono::milliseconds delay{0};
};

// The robot's power supply as a device on an MQTT broker: it keeps the
// device shadow of "$aws/things/<MU>/shadow" and a dynamic topic.
//   ".../get"     -> ".../get/accepted" {"state":{"reported":{...}},"version":n,"timestamp":t}
//   ".../update"  -> applies "desired" (and "reported") sections key by key to
//                    the reported state (a requested "cleaningMode" is reported
//                    with the cycle time the device runs it for), then
//                    ".../update/accepted" with the reported sections that the
//                    update touched
//   dynamic topic -> a "pwsRequest" for "temperature" is answered with an
//                    "iotResponse" reading; "joystick" requests are recorded
// The dynamic topic is announced in the reported state ("dynamicTopics").
// Runs on the main queue of the runtime in force, through the platform's MQTT
// client (plain TCP to a local broker).
class CloudRobotSimulator : public std::enable_shared_from_this<CloudRobotSimulator> {
  public:
    struct Config {
        std::string brokerUri;  // e.g. "tcp://127.0.0.1:1883"
        std::string motorUnit = "MU4242";
        // Empty: "Quellarion/<MU>/dynamic".
        std::string dynamicTopic;
        // Announce the dynamic topic in the reported state.
        bool announceDynamicTopic = true;
        double temperature = 27.5;
        std::string inWaterStatus = "in";
    };

    // What the device has received, in order.
    struct Received {
        std::string topic;
        std::string payload;
    };

    // Connects and subscribes; `done` runs once with whether it is ready.
    static std::shared_ptr<CloudRobotSimulator> create(Config config);
    void start(std::function<void(bool)> done);
    void stop();

    // The reported state (one member per shadow key).
    ValueMap& reported() { return m_reported; }
    // Publishes the given reported sections on ".../update/accepted", as the
    // device does when its own state changes.
    void reportChange(const ValueMap& sections);
    void inject(CloudFault fault) { m_faults.push_back(std::move(fault)); }

    const std::vector<Received>& received() const { return m_received; }
    // The requests received on a topic ending with `suffix`.
    std::vector<Received> receivedOn(const std::string& suffix) const;
    const std::string& shadowPath() const { return m_shadowPath; }
    const std::string& dynamicTopic() const { return m_dynamicTopic; }
    bool ready() const { return m_ready; }

  private:
    explicit CloudRobotSimulator(Config config);
    void connect(std::function<void(bool)> done);
    void onMessage(const std::string& topic, const std::string& payload);
    void answer(const std::string& requestTopic, std::function<void()> send);
    void handleGet();
    void handleUpdate(const std::string& payload);
    void handleDynamic(const std::string& payload);
    void send(const std::string& topic, const ValueMap& document);

    Config m_config;
    std::shared_ptr<platform::MqttClient> m_client;
    std::string m_shadowPath;
    std::string m_dynamicTopic;
    ValueMap m_reported;
    std::int64_t m_version = 1;
    std::deque<CloudFault> m_faults;
    std::vector<Received> m_received;
    std::vector<std::unique_ptr<platform::Timer>> m_timers;
    bool m_ready = false;
};

}  // namespace quellarion::sim
