#include "DemoCloudPeers.h"

#include <quellarion/QuellarionSettings.h>

#include <stdlib.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/AwsSigV4.h"
#include "platform/HttpClient.h"
#include "platform/Runtime.h"
#include "robot/CloudRobotSimulator.h"
#include "support/DynaliteServer.h"
#include "support/MosquittoBroker.h"

namespace demo {

using namespace std::chrono_literals;
using json = nlohmann::json;
namespace sim = quellarion::sim;
namespace platform = quellarion::platform;
using quellarion::testing::DynaliteServer;
using quellarion::testing::MosquittoBroker;

namespace {

constexpr const char* kRegion = "eu-central-1";
constexpr const char* kTableName = "quellarion_demo_history";
// The table's owner: dynalite reads the signature's form, not its key.
const platform::AwsCredentials kTableOwner{"AKIDDEMOTABLEOWNER", "demo-table-owner", std::nullopt};

// Waits for a result that a completion on the kit's main queue hands over.
template <class T>
std::optional<T> awaitResult(const std::function<void(std::function<void(T)>)>& call,
                             std::chrono::milliseconds bound) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    call([promise](T value) { promise->set_value(std::move(value)); });
    if (future.wait_for(bound) != std::future_status::ready) {
        return std::nullopt;
    }
    return future.get();
}

}  // namespace

struct DemoCloudPeers::State {
    MosquittoBroker broker;
    std::shared_ptr<sim::CloudRobotSimulator> device;
    std::unique_ptr<DynaliteServer> dynalite;
    std::string historyEndpoint;

    ~State() {
        // Not waited for: the kit's main queue may have stopped already.
        if (device) {
            platform::Runtime::current().mainQueue().post([d = device] { d->stop(); });
        }
    }

    // One call of the table's JSON API, signed as its owner; the reply's JSON.
    std::optional<json> call(const std::string& target, const json& body) {
        auto request = dynalite->apiRequest(target, body.dump(), kRegion, kTableOwner);
        auto http = platform::Runtime::current().layer<platform::HttpClient>();
        const auto reply = awaitResult<platform::HttpResult>(
            [&](std::function<void(platform::HttpResult)> done) {
                http->send(request, std::move(done));
            },
            10s);
        if (!reply || reply->httpStatus != 200) {
            return std::nullopt;
        }
        return json::parse(reply->data.value_or(""), nullptr, false);
    }

    // The table and a few finished cycles of the robot, the newest the highest
    // turn-on count; one is a pickup, which the history leaves out. Each cycle
    // carries what a robot records: its start in the power supply's local time
    // (the device's zone, `zoneMinutes` from GMT), how it was started, its mode,
    // its length and how it ended.
    bool fillTable(const std::string& motorUnit, std::int64_t zoneMinutes) {
        const auto created = call(
            "CreateTable",
            json{{"TableName", kTableName},
                 {"AttributeDefinitions",
                  json::array({json{{"AttributeName", "musn"}, {"AttributeType", "S"}},
                               json{{"AttributeName", "rTurnOnCount"}, {"AttributeType", "N"}}})},
                 {"KeySchema",
                  json::array({json{{"AttributeName", "musn"}, {"KeyType", "HASH"}},
                               json{{"AttributeName", "rTurnOnCount"}, {"KeyType", "RANGE"}}})},
                 {"ProvisionedThroughput", {{"ReadCapacityUnits", 5}, {"WriteCapacityUnits", 5}}}});
        if (!created) {
            return false;
        }
        for (int count = 1; count <= kCycles; ++count) {
            const DemoCycle cycle = demoCycle(count);
            json fields = json::array();
            for (int i = 0; i < 120; ++i) {
                std::string field = "0";
                switch (i) {
                    case 6:  // the cycle's total work time
                        field = std::to_string(90 + 10 * count);
                        break;
                    case 107:  // who programmed a timed start
                        field = "iot";
                        break;
                    case 110:  // how the cycle started
                        field = count % 2 == 0 ? "weeklyTimer" : "manualMobile";
                        break;
                    case 111:  // the start, seconds in the power supply's local time
                        field = std::to_string(cycle.startUtc + zoneMinutes * 60);
                        break;
                    case 112:  // the cycle's length in minutes
                        field = std::to_string(cycle.minutes);
                        break;
                    case 114:
                        field = cycle.mode;
                        break;
                    case 115:
                        field = "successful";
                        break;
                    default:
                        break;
                }
                fields.push_back({{"S", field}});
            }
            json item{{"musn", {{"S", motorUnit}}},
                      {"rTurnOnCount", {{"N", std::to_string(count)}}},
                      {"RobotSerial", {{"S", "RS-" + motorUnit}}},
                      {"PickUpMode", {{"N", count == 5 ? "1" : "0"}}},
                      {"SystemData", {{"L", fields}}}};
            if (!call("PutItem", json{{"TableName", kTableName}, {"Item", item}})) {
                return false;
            }
        }
        return true;
    }
};

DemoCloudPeers::DemoCloudPeers(std::unique_ptr<State> state) : m_state(std::move(state)) {}
DemoCloudPeers::~DemoCloudPeers() = default;

std::unique_ptr<DemoCloudPeers> DemoCloudPeers::start(const Options& options, std::string& error) {
    if (MosquittoBroker::program().empty()) {
        error = "mosquitto is not installed (scripts/install-deps.sh installs it)";
        return nullptr;
    }
    auto state = std::make_unique<State>();
    if (!state->broker.start(options.runDirectory,
                             {options.caFile, options.certFile, options.keyFile})) {
        error = "the mosquitto broker did not start: " + state->broker.log();
        return nullptr;
    }
    // The power supply on the broker, as its own MQTT client.
    sim::CloudRobotSimulator::Config config;
    config.brokerUri = state->broker.tcpUri();
    config.motorUnit = options.motorUnit;
    auto& queue = platform::Runtime::current().mainQueue();
    state->device = queue.sync([&] { return sim::CloudRobotSimulator::create(config); });
    auto device = state->device;
    const auto ready = awaitResult<bool>(
        [&](std::function<void(bool)> done) {
            queue.post([device, done = std::move(done)] { device->start(done); });
        },
        10s);
    if (!ready || !*ready) {
        error = "the power supply did not reach the broker";
        return nullptr;
    }
    if (options.history) {
        // dynalite is found under the source tree's tests/peers.
        ::setenv("QUELLARION_SOURCE_DIR", QUELLARION_DEMO_SOURCE_DIR, 0);
        if (DynaliteServer::program().empty()) {
            error = "node or the dynalite package is missing (run npm ci in tests/peers)";
            return nullptr;
        }
        state->dynalite = std::make_unique<DynaliteServer>();
        if (!state->dynalite->start(options.runDirectory)) {
            error = "dynalite did not start: " + state->dynalite->log();
            return nullptr;
        }
        state->historyEndpoint = state->dynalite->endpoint();
        // The cycles' local times are in the power supply's own zone.
        const std::int64_t zoneMinutes = queue.sync([&] {
            const quellarion::Value* systemState = device->reported().find("systemState");
            const quellarion::Value* zone =
                systemState && systemState->map() ? systemState->map()->find("timeZone") : nullptr;
            return zone ? zone->integerValue().value_or(0) : std::int64_t{0};
        });
        if (!state->fillTable(options.motorUnit, zoneMinutes)) {
            error = "the history table could not be filled";
            return nullptr;
        }
    }
    return std::unique_ptr<DemoCloudPeers>(new DemoCloudPeers(std::move(state)));
}

void DemoCloudPeers::applyTo(quellarion::QuellarionSettings& settings) const {
    settings.test.cloudEndpoint = "https://127.0.0.1:" + std::to_string(m_state->broker.wssPort());
    if (m_state->dynalite) {
        settings.historyEndpoint = m_state->historyEndpoint;
        settings.historyTableName = kTableName;
    }
}

}  // namespace demo
