// Cleaning history: connect to the robot, move to the cloud (history is read
// from the cloud only), wait until the kit says history can be fetched, then
// read the most recent finished cycle and a page of the history, newest first.
// A failed step prints its status and the program exits with 1.
#include <quellarion/Quellarion.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "DemoPeers.h"
#include "ExampleSupport.h"

using namespace quellarion;
using namespace demo;

namespace {

// The host's delegate: history can be fetched once the cloud reported the
// robot's data.
class HistoryWatcher final : public QuellarionRobotControllerProtocol {
  public:
    void historyDataIsReadyToFetch() override {
        std::lock_guard lock(m_mutex);
        m_ready = true;
        m_changed.notify_all();
    }
    bool waitUntilReady(std::chrono::milliseconds bound) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return m_ready; });
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
};

// One cycle: "turnOnCount", "date" (seconds since 1970), "totalWorkTime",
// "cleaningMode", "cycleTime", "cycleStatus", ...
std::string cycleText(const ValueMap& record) {
    std::string out;
    for (const char* key : {"turnOnCount", "totalWorkTime", "cycleTime", "cleaningMode"}) {
        const Value* v = record.find(key);
        out += std::string(out.empty() ? "" : ", ") + key + " " + (v ? oneLine(*v) : "-");
    }
    return out;
}

}  // namespace

int main() {
    Demo demo;
    // The cloud side of the demo with a history table of a few cycles.
    DemoPeers::Options options;
    options.cloud = true;
    options.history = true;
    if (!demo.start(options)) {
        return 1;
    }
    const StatusDictionary signedIn = signIn(demo.peers().account());
    if (!succeeded(signedIn)) {
        return fail("sign-in", signedIn);
    }
    say("signed in: " + demo.peers().account().email + "; scanning for the robot");
    const auto uuid = findRobot();
    if (!uuid) {
        say("FAILED scan: no robot of the user was listed");
        return 1;
    }
    auto watcher = std::make_shared<HistoryWatcher>();
    auto& controller = QuellarionRobotController::shared();
    controller.setDelegate(watcher);
    const Outcome connect = connectRobot(*uuid);
    if (!connect.success) {
        return fail("connect", connect.status);
    }
    say("connected over Bluetooth; switching to the cloud: waiting for the power supply to say "
        "that it reaches the cloud, then for the kit's cloud session (a few seconds)");
    Pending<Outcome> switched;
    QuellarionRobotController::switchConnectivity(
        RobotConnectivityType::wifi,
        [done = switched.receiver()](bool ok, const std::optional<StatusDictionary>& s) {
            done({ok, s});
        });
    const Outcome toCloud = switched.wait(60s).value_or(Outcome{});
    if (!toCloud.success) {
        return fail("switch to the cloud", toCloud.status);
    }
    say("on the cloud: " + statusText(toCloud.status) +
        "; waiting for the cloud to report the robot's data, which history needs");
    if (!watcher->waitUntilReady(30s) && !QuellarionRobotController::historyDataReady()) {
        say("FAILED history: the kit never said history can be fetched");
        return 1;
    }

    // The most recent finished cycle that was not a pickup.
    using Last = std::pair<std::optional<ValueMap>, std::optional<StatusDictionary>>;
    Pending<Last> last;
    controller.fetchLastHistoryRecord(
        [done = last.receiver()](const std::optional<ValueMap>& record,
                                 const std::optional<StatusDictionary>& status) {
            done({record, status});
        });
    const Last lastRecord = last.wait(30s).value_or(Last{});
    if (!succeeded(lastRecord.second) || !lastRecord.first) {
        return fail("last history record", lastRecord.second);
    }
    say("last cycle: " + cycleText(*lastRecord.first));

    // A page read from the three most recent cycles, the robot's current
    // turn-on count down; pickups are left out of it, so it may hold fewer.
    using Page = std::pair<std::optional<std::vector<ValueMap>>, std::optional<StatusDictionary>>;
    Pending<Page> page;
    controller.fetchHistoryData(
        std::nullopt, 3,
        [done = page.receiver()](const std::optional<std::vector<ValueMap>>& records,
                                 const std::optional<StatusDictionary>& status) {
            done({records, status});
        });
    const Page firstPage = page.wait(30s).value_or(Page{});
    if (!succeeded(firstPage.second)) {
        return fail("history page", firstPage.second);
    }
    const auto records = firstPage.first.value_or(std::vector<ValueMap>{});
    if (records.empty()) {
        return fail("history page: no cycles", firstPage.second);
    }
    say("history page: " + std::to_string(records.size()) + " cycles");
    for (const auto& record : records) {
        say("  cycle: " + cycleText(record));
    }

    const Outcome disconnect = disconnectRobot();
    if (!disconnect.success) {
        return fail("disconnect", disconnect.status);
    }
    say("disconnected: " + statusText(disconnect.status));
    return signOut();
}
