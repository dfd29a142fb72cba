/*
 * Plays the cloud side of a robot over MQTT: it keeps a device shadow in memory, answers get and
 * update requests on the shadow topics, and answers temperature requests on a dynamic topic.
 * start() makes a client and connects it, and three subscriptions then feed onMessage(), which
 * records the message and passes the matching handler to answer(). There a queued fault may delay,
 * refuse or swallow the reply, or drop the connection; otherwise the handler runs at once and
 * publishes through send(). The handlers share the reported sections and the version number, which
 * an accepted update raises. stop() ends pending timers and disconnects.
 */
#include "robot/CloudRobotSimulator.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "foundation/vocabulary/JsonValue.h"
#include "platform/MqttClientFactory.h"
#include "platform/Runtime.h"
#include "robot/SimulatedRobotState.h"

namespace quellarion::sim {

namespace {

// The size test comes first because the subtraction would wrap around for a suffix longer than the
// text. An empty suffix matches every text.
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A section of the shadow merged key by key (nested objects merged too).
void mergeSection(Value& into, const Value& change) {
    // Recursion goes on only while both sides are maps; a scalar, a list or a change of kind
    // replaces the old value whole. Merging {"ledIntensity": 50} into the "led" section leaves
    // "ledEnable" and "ledMode" as they were.
    if (into.map() && change.map()) {
        for (const auto& [key, value] : *change.map()) {
            Value* existing = into.map()->find(key);
            if (existing) {
                mergeSection(*existing, value);
            } else {
                into.map()->set(key, value);
            }
        }
        return;
    }
    into = change;
}

// The minutes the device runs a cleaning mode (its shadow text) for: the same
// table as the Bluetooth side's; an unknown text runs as "all".
std::int64_t cycleTimeOf(const std::string& mode) {
    // The position of a name here is its index into SimulatedRobotState::cycleTimes, so both must
    // keep the same order: "floor" is at 3 and gives cycleTimes[3].
    static const char* const kModes[] = {"all",  "short", "cove",   "floor",  "water", "ultra",
                                         "spot", "wall",  "tictac", "custom", "pickup"};
    const SimulatedRobotState defaults;
    std::string lower = mode;
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char above 127 may become.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (std::size_t i = 0; i < std::size(kModes); ++i) {
        if (lower == kModes[i]) {
            return defaults.cycleTimes[i];
        }
    }
    return defaults.cycleTimes[0];
}

}  // namespace

// The object must be owned by a shared_ptr: the callbacks set up in start(), connect() and
// answer() rely on weak_from_this(), which gives an empty pointer otherwise.
std::shared_ptr<CloudRobotSimulator> CloudRobotSimulator::create(Config config) {
    return std::shared_ptr<CloudRobotSimulator>(new CloudRobotSimulator(std::move(config)));
}

// The body reads m_config, not config, which has already been moved from.
CloudRobotSimulator::CloudRobotSimulator(Config config) : m_config(std::move(config)) {
    m_shadowPath = "$aws/things/" + m_config.motorUnit + "/shadow";
    m_dynamicTopic = m_config.dynamicTopic.empty() ? "Quellarion/" + m_config.motorUnit + "/dynamic"
                                                   : m_config.dynamicTopic;
    m_reported.set("systemState", Value(ValueMap{{"pwsState", Value("on")},
                                                 {"robotState", Value("scanning")},
                                                 {"isBusy", Value(false)},
                                                 {"rTurnOnCount", Value(std::int64_t{12})},
                                                 {"timeZone", Value(std::int64_t{120})}}));
    m_reported.set("isConnected", Value(ValueMap{{"connected", Value(std::int64_t{1})}}));
    m_reported.set("led", Value(ValueMap{{"ledEnable", Value(std::int64_t{1})},
                                         {"ledIntensity", Value(std::int64_t{80})},
                                         {"ledMode", Value(std::int64_t{1})}}));
    m_reported.set(
        "versions",
        Value(ValueMap{{"pwsVersion", Value(ValueMap{{"pwsSwVersion", Value("1.2.3")}})},
                       {"robotVersion", Value(ValueMap{{"muSwVersion", Value("4.5.6")}})},
                       {"sysVersion", Value(std::int64_t{1})}}));
    m_reported.set("wifi", Value(ValueMap{{"netName", Value("PoolNet")}}));
    // Controls only whether the shadow names the topic; connect() subscribes to it in either case.
    if (m_config.announceDynamicTopic) {
        m_reported.set("dynamicTopics", Value(ValueList{Value(m_dynamicTopic)}));
    }
}

// The message handler is set before connecting, so it is in place when the first subscription
// delivers. It holds the simulator weakly, because the simulator owns the client and a strong
// capture would keep both alive.
void CloudRobotSimulator::start(std::function<void(bool)> done) {
    m_client = platform::Runtime::current().layer<platform::MqttClientFactory>()->makeClient();
    m_client->setMessageHandler(
        [weak = weak_from_this()](const std::string& topic, const std::string& payload) {
            if (auto self = weak.lock()) {
                self->onMessage(topic, payload);
            }
        });
    connect(std::move(done));
}

// Used for the first connection and for the return after a dropDevice fault. A non-null done hears
// false at once when connecting fails, otherwise the combined result after the last subscription
// has been answered.
void CloudRobotSimulator::connect(std::function<void(bool)> done) {
    platform::MqttClient::ConnectOptions options;
    options.serverURIs = {m_config.brokerUri};
    options.clientId = "device-" + m_config.motorUnit;
    options.connectTimeout = std::chrono::seconds(5);
    m_client->connect(std::move(options), [weak = weak_from_this(), done](auto error) {
        auto self = weak.lock();
        if (!self || error) {
            if (done) {
                done(false);
            }
            return;
        }
        // Must equal the number of subscribe() calls below: with a higher count done would never
        // run, with a lower one it would run before the last answer. The counter and the flag are
        // shared because each call gets its own copy of the callback.
        auto remaining = std::make_shared<int>(3);
        auto ok = std::make_shared<bool>(true);
        auto subscribed = [weak, remaining, ok, done](auto e) {
            *ok = *ok && !e;
            if (--*remaining == 0) {
                if (auto s = weak.lock()) {
                    s->m_ready = *ok;
                }
                if (done) {
                    done(*ok);
                }
            }
        };
        self->m_client->subscribe(self->m_shadowPath + "/get", 1, subscribed);
        self->m_client->subscribe(self->m_shadowPath + "/update", 1, subscribed);
        self->m_client->subscribe(self->m_dynamicTopic, 1, subscribed);
    });
}

void CloudRobotSimulator::stop() {
    // Drops delayed replies and reconnects that have not run yet, before the client is told to
    // leave.
    m_timers.clear();
    m_ready = false;
    if (m_client) {
        // The callback carries a copy of the client handle, so the client outlives a replacement
        // of m_client while the disconnect is under way.
        m_client->disconnect([client = m_client](auto) {});
    }
}

std::vector<CloudRobotSimulator::Received> CloudRobotSimulator::receivedOn(
    const std::string& suffix) const {
    std::vector<Received> out;
    for (const auto& r : m_received) {
        if (endsWith(r.topic, suffix)) {
            out.push_back(r);
        }
    }
    return out;
}

void CloudRobotSimulator::onMessage(const std::string& topic, const std::string& payload) {
    // Recorded before a fault is looked up, so receivedOn() also shows requests that were refused
    // or left unanswered. The simulator's own dynamic-topic answers come back here too, as it
    // subscribes to that topic.
    m_received.push_back({topic, payload});
    if (topic == m_shadowPath + "/get") {
        answer(topic, [this] { handleGet(); });
    } else if (topic == m_shadowPath + "/update") {
        answer(topic, [this, payload] { handleUpdate(payload); });
    } else if (topic == m_dynamicTopic) {
        answer(topic, [this, payload] { handleDynamic(payload); });
    }
}

// Applies at most one fault per request: the first in the list whose suffix fits, where an empty
// suffix fits every topic. With faults for "/update" and "/get" queued, a get request skips the
// first, uses up the second and leaves the "/update" one waiting.
void CloudRobotSimulator::answer(const std::string& requestTopic, std::function<void()> reply) {
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!it->topicSuffix.empty() && !endsWith(requestTopic, it->topicSuffix)) {
            continue;
        }
        // Copied because the erase destroys the element and invalidates the iterator. For the same
        // reason each case below has to return instead of going back to the loop.
        const CloudFault fault = *it;
        m_faults.erase(it);
        auto& queue = platform::Runtime::current().mainQueue();
        switch (fault.kind) {
            case CloudFault::Kind::noAnswer:
                return;
            case CloudFault::Kind::late: {
                auto timer = std::make_unique<platform::Timer>(queue);
                // The reply captures a bare this, so the weak pointer is checked before it runs.
                // The shadow is read when the timer fires: a late get reports updates made in the
                // meantime.
                timer->scheduleOnce(fault.delay, [weak = weak_from_this(), reply] {
                    if (weak.lock()) {
                        reply();
                    }
                });
                // The list keeps the timer alive after this scope ends; stop() clears it.
                m_timers.push_back(std::move(timer));
                return;
            }
            case CloudFault::Kind::refuse:
                send(requestTopic + "/rejected", ValueMap{{"code", Value(std::int64_t{400})},
                                                          {"message", Value("Request refused")}});
                return;
            // The request that triggers the drop gets no reply. The device stays not ready until
            // the delay has passed and connect() has all three subscriptions again; the shadow and
            // its version survive the drop.
            case CloudFault::Kind::dropDevice: {
                // Leave without a goodbye: a new handle replaces the connection.
                m_ready = false;
                m_client =
                    platform::Runtime::current().layer<platform::MqttClientFactory>()->makeClient();
                // The handler belongs to the client, so the new one needs its own before connect()
                // subscribes.
                m_client->setMessageHandler(
                    [weak = weak_from_this()](const std::string& t, const std::string& p) {
                        if (auto self = weak.lock()) {
                            self->onMessage(t, p);
                        }
                    });
                auto timer = std::make_unique<platform::Timer>(queue);
                timer->scheduleOnce(fault.delay, [weak = weak_from_this()] {
                    if (auto self = weak.lock()) {
                        self->connect(nullptr);
                    }
                });
                m_timers.push_back(std::move(timer));
                return;
            }
        }
    }
    reply();
}

// Does nothing before start() has made a client. A document that cannot be written as JSON goes
// out as "{}", and the publish result is ignored.
void CloudRobotSimulator::send(const std::string& topic, const ValueMap& document) {
    if (!m_client) {
        return;
    }
    m_client->publish(topic, writeJson(Value(document)).value_or("{}"), 1, [](auto) {});
}

void CloudRobotSimulator::handleGet() {
    ValueMap state{{"reported", Value(m_reported)}};
    send(m_shadowPath + "/get/accepted", ValueMap{{"state", Value(state)},
                                                  {"version", Value(m_version)},
                                                  {"timestamp", Value(std::int64_t{1700000000})}});
}

// Merges a shadow update into the reported state and answers with the sections it touched. Text
// that is not a JSON object, or has no "state" object, is rejected and leaves state and version
// unchanged.
void CloudRobotSimulator::handleUpdate(const std::string& payload) {
    const auto parsed = parseJsonValue(payload);
    const ValueMap* document = parsed ? parsed->map() : nullptr;
    const Value* state = document ? document->find("state") : nullptr;
    if (!state || !state->map()) {
        send(m_shadowPath + "/update/rejected",
             ValueMap{{"code", Value(std::int64_t{400})}, {"message", Value("Invalid JSON")}});
        return;
    }
    ValueMap touched;
    // "reported" is merged after "desired", so its value wins where both set the same field.
    for (const char* section : {"desired", "reported"}) {
        const Value* part = state->map()->find(section);
        if (!part || !part->map()) {
            continue;
        }
        for (const auto& [key, value] : *part->map()) {
            Value* existing = m_reported.find(key);
            if (existing) {
                mergeSection(*existing, value);
            } else {
                m_reported.set(key, value);
            }
            // Looked up again because the key may have been inserted just above.
            Value& now = *m_reported.find(key);
            // A requested cleaning mode is reported as the device runs it:
            // the mode with its cycle time.
            const Value* mode =
                key == "cleaningMode" && now.map() ? now.map()->find("mode") : nullptr;
            if (mode && mode->text()) {
                now.map()->set("cycleTime", Value(cycleTimeOf(*mode->text())));
            }
            // Stores the whole merged section, after the cycle time was set, so the answer carries
            // both. A desired {"led": {"ledIntensity": 50}} on the initial state is answered with
            // ledEnable 1, ledIntensity 50 and ledMode 1.
            touched.set(key, now);
        }
    }
    // Raised before the answer is built, so the answer and later get replies carry the new number.
    // An update with neither section still counts and reports an empty set.
    ++m_version;
    reportChange(touched);
}

// Publishes the sections under the current version; raising the version is left to the caller.
void CloudRobotSimulator::reportChange(const ValueMap& sections) {
    ValueMap state{{"reported", Value(sections)}};
    send(m_shadowPath + "/update/accepted",
         ValueMap{{"state", Value(state)},
                  {"version", Value(m_version)},
                  {"timestamp", Value(std::int64_t{1700000000})}});
}

void CloudRobotSimulator::handleDynamic(const std::string& payload) {
    const auto parsed = parseJsonValue(payload);
    const ValueMap* message = parsed ? parsed->map() : nullptr;
    if (!message) {
        return;
    }
    const Value* type = message->find("type");
    const Value* description = message->find("description");
    // The type check also prevents a loop: the temperature answer below returns on this same topic
    // with the description "temperature", and only its type "iotResponse" keeps it from being
    // answered again.
    if (!type || !type->text() || *type->text() != "pwsRequest" || !description ||
        !description->text()) {
        return;  // its own answers and the kit's uploads
    }
    // Other descriptions of a "pwsRequest" get no reply.
    if (*description->text() == "temperature") {
        send(
            m_dynamicTopic,
            ValueMap{{"type", Value("iotResponse")},
                     {"description", Value("temperature")},
                     {"musn", Value(m_config.motorUnit)},
                     {"content", Value(ValueMap{{"temperature", Value(m_config.temperature)},
                                                {"inWaterStatus", Value(m_config.inWaterStatus)},
                                                {"timeStamp", Value(std::int64_t{1700000000})}})}});
    }
}

}  // namespace quellarion::sim
