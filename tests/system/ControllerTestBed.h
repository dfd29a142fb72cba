#pragma once

// The robot controller end to end: the public controller, the kit wired as a
// host gets it, the maker-server simulator over HTTPS on 127.0.0.1 and the
// robot simulator on the simulated radio, on the manual clock (the REST
// replies arrive in real time; the clock moves only while none is awaited).

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/RobotServerModel.h"
#include "ble/QuellarionBLEManager.h"
#include "controller/ControllerLayers.h"
#include "foundation/vocabulary/JsonValue.h"
#include "integration/SimulatedServerKit.h"
#include "model/features/RobotFeatures.h"
#include "model/holders/BLEScannedRobotModel.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "platform/HttpClient.h"
#include "protocol/commands/ApplicationCommand.h"
#include "protocol/session/CloudTransport.h"
#include "quellarion/QuellarionLoginManager.h"
#include "quellarion/QuellarionRobotController.h"
#include "robot/RobotSimulator.h"
#include "server/MakerServerSimulator.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion::testing {

using namespace std::chrono_literals;

// The robot's features on the server: cleaning modes, the delayed start, the
// water temperature and the history.
inline constexpr const char* kFeaturesJson = R"({
  "isSmart": false, "PACKAGE_PN": "PN-100",
  "features": [
    {"id": "2", "description": "Cleaning modes", "mode": "both", "toPurchase": false,
     "info1": "", "info2": "",
     "subFeatures": [{"id": "23", "description": "Floor only", "mode": "both"},
                     {"id": "24", "description": "Water line", "mode": "both"}]},
    {"id": "5", "description": "Delay", "mode": "both", "toPurchase": false,
     "info1": "", "info2": "",
     "subFeatures": [{"id": "52", "description": "Regular delay", "mode": "both"}]},
    {"id": "30", "description": "Temperature", "mode": "both", "toPurchase": false,
     "info1": "", "info2": "",
     "subFeatures": [{"id": "301", "description": "Temperature", "mode": "both"}]},
    {"id": "12", "description": "History", "mode": "both", "toPurchase": false,
     "info1": "", "info2": ""}
  ]})";

// The same robot with the temperature only (another feature tree).
inline constexpr const char* kTemperatureOnlyJson = R"({
  "isSmart": false, "PACKAGE_PN": "PN-100",
  "features": [
    {"id": "30", "description": "Temperature", "mode": "both", "toPurchase": false,
     "info1": "", "info2": ""}
  ]})";

inline constexpr const char* kSerial = "SN-100";
inline constexpr const char* kMotorUnit = "K7351PVN";

// What the host's delegate heard, in order, as "name" or "name:detail".
class RecordingHost final : public QuellarionRobotControllerProtocol {
  public:
    void observeSystemState(const ValueMap&) override { events.push_back("observeSystemState"); }
    void observeBLERssi(std::int64_t) override { ++rssis; }
    void observeCommandsAcknolage(AppCommand command, const std::optional<Value>& data,
                                  const StatusDictionary& status) override {
        events.push_back("ack:" + std::to_string(static_cast<int>(command)) + ":" + first(status));
        if (command == AppCommand::temperature) {
            temperature = data;
            ++temperatureAcks;
        }
    }
    void userDetailsDidChange(const ValueMap& user, const StatusDictionary& status) override {
        events.push_back("user:" + first(status));
        lastUser = user;
    }
    void robotInternalDataIsReady() override { events.push_back("internalDataIsReady"); }
    void connectivityType(const std::string& type) override {
        events.push_back("connectivityType:" + type);
    }
    void historyDataIsReadyToFetch() override { events.push_back("historyDataIsReadyToFetch"); }
    void connectionStatus(RobotConnectionStatus status) override {
        events.push_back("connectionStatus:" + rawValue(status));
    }
    void robotFeaturesDidChange(const ValueMap& features, const StatusDictionary& status) override {
        featureReports.push_back(first(status) + (features.size() ? "" : ":empty"));
        events.push_back("robotFeatures:" + first(status));
    }
    void pwsFeaturesDidChange(const ValueMap&, const StatusDictionary& status) override {
        events.push_back("pwsFeatures:" + first(status));
        ++pwsReports;
    }

    static std::string first(const StatusDictionary& status) {
        return status.empty() ? std::string() : status.begin()->first;
    }
    std::size_t count(const std::string& event) const {
        std::size_t n = 0;
        for (const auto& e : events) {
            n += e == event ? 1 : 0;
        }
        return n;
    }
    // Position of the first event with that text; events.size() when none.
    std::size_t indexOf(const std::string& event) const {
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i] == event) {
                return i;
            }
        }
        return events.size();
    }

    std::vector<std::string> events;
    std::vector<std::string> featureReports;
    int rssis = 0;
    int pwsReports = 0;
    int temperatureAcks = 0;
    std::optional<Value> temperature;
    ValueMap lastUser;
};

// Every call of one completion, in order.
struct Completions {
    struct Call {
        bool success = false;
        StatusDictionary status;
        std::optional<ValueMap> robot;
    };
    std::vector<Call> calls;

    QuellarionRobotController::ConnectCompletion connect() {
        return [this](bool ok, const std::optional<StatusDictionary>& s,
                      const std::optional<ValueMap>& robot) {
            calls.push_back({ok, s.value_or(StatusDictionary{}), robot});
        };
    }
    QuellarionRobotController::DisconnectCompletion disconnect() {
        return [this](bool ok, const std::optional<StatusDictionary>& s) {
            calls.push_back({ok, s.value_or(StatusDictionary{}), std::nullopt});
        };
    }
    QuellarionRobotController::StatusCallback status() {
        return [this](const std::optional<StatusDictionary>& s) {
            calls.push_back({true, s.value_or(StatusDictionary{}), std::nullopt});
        };
    }
    // The codes of every call's status, in order, joined by "," within a call.
    std::vector<std::string> codes() const {
        std::vector<std::string> out;
        for (const auto& call : calls) {
            std::string joined;
            for (const auto& [code, description] : call.status) {
                joined += (joined.empty() ? "" : ",") + code;
            }
            out.push_back(joined);
        }
        return out;
    }
};

// A cloud link scripted by the test: its state is a field, each connection
// and disconnection waits for the test or answers as scripted.
class ScriptedCloudTransport final : public CloudTransport {
  public:
    using Interface = CloudTransport;

    void setDataDelegate(std::weak_ptr<QuellarionDataProtocol> delegate) override {
        dataDelegate = std::move(delegate);
    }
    void startConnectionProcess(const std::optional<std::string>& robotId,
                                ConnectCompletion completion) override {
        connects.push_back(robotId);
        pendingConnect = std::move(completion);
    }
    void disconnectRobot(DisconnectCompletion completion) override {
        ++disconnects;
        pendingDisconnect = std::move(completion);
    }
    RobotConnectionStatus connectionStatus() const override { return status; }
    void sendCommand(const ApplicationCommand& appAction, std::optional<CommandArguments>,
                     StatusCallback callback) override {
        commands.push_back(appAction.kind());
        if (callback) {
            callback(appAction, StatusCode(StatusCode::Case::Success).dictionary());
        }
    }
    void requestSystemStatus() override { ++statusRequests; }
    std::shared_ptr<SystemDataFromPWS> systemData() const override { return m_system; }
    std::shared_ptr<InternalPWSParamsData> internalPwsData() const override { return m_pws; }
    std::shared_ptr<InternalRobotParamsData> internalRobotData() const override { return m_robot; }
    std::shared_ptr<HistoryDataFromRobot> historyData() const override { return m_history; }
    void resetData() override { ++resets; }

    RobotConnectionStatus status = RobotConnectionStatus::unknown;
    std::weak_ptr<QuellarionDataProtocol> dataDelegate;
    std::vector<std::optional<std::string>> connects;
    ConnectCompletion pendingConnect;
    DisconnectCompletion pendingDisconnect;
    int disconnects = 0;
    int statusRequests = 0;
    int resets = 0;
    std::vector<CommandCase> commands;

  private:
    std::shared_ptr<SystemDataFromPWS> m_system = std::make_shared<SystemDataFromPWS>();
    std::shared_ptr<InternalPWSParamsData> m_pws = std::make_shared<InternalPWSParamsData>();
    std::shared_ptr<InternalRobotParamsData> m_robot = std::make_shared<InternalRobotParamsData>();
    std::shared_ptr<HistoryDataFromRobot> m_history = std::make_shared<HistoryDataFromRobot>();
};

class ControllerTestBed {
  public:
    struct Options {
        bool configure = true;
        bool signIn = true;
        std::string featuresJson = kFeaturesJson;
        // The motor unit of the user's robot in the server's table.
        std::string serverMotorUnit = kMotorUnit;
        sim::RobotSimulator::Config robot{};
    };

    ControllerTestBed() : ControllerTestBed(Options{}) {}
    explicit ControllerTestBed(Options options) {
        server = startHttpsServer(dir, certs);
        if (!server) {
            return;
        }
        account.email = "ann@example.com";
        account.password = "secret";
        account = server->addAccount(account);
        sim::SimRobot mine;
        mine.serialNumber = kSerial;
        mine.motorUnit = options.serverMotorUnit;
        mine.ownerEmail = account.email;
        mine.featuresJson = options.featuresJson;
        server->addRobot(mine);

        rt = std::make_unique<ScopedRuntime>();
        installControllerLayers(rt->runtime());
        robot = sim::RobotSimulator::create(rt->radio(), options.robot);
        if (options.configure) {
            configure();
            if (options.signIn) {
                signIn();
            }
        }
    }
    // What a host's start-up does (also for a bed made without it).
    void configure() { configureKitAgainst(*rt, dir, *server, certs); }
    ~ControllerTestBed() {
        robot.reset();
        rt.reset();
        if (server) {
            server->stop();
        }
    }

    bool ready() const { return server && rt; }

    void signIn() {
        bool done = false;
        QuellarionLoginManager::login(
            account.email, account.password,
            [&done](const StatusDictionary&, const Value&) { done = true; });
        runUntil([&] { return done; });
    }

    // Moves the manual clock on in steps of `step`, each taken only once no
    // request to a real peer is outstanding (ScopedRuntime::advance), until
    // done() holds or `bound` / 1 ms steps have been taken (as many as an idle
    // machine took in `bound` of real time). Returns done(). A slow machine
    // makes it take longer, never stop at another point of the kit's time.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 10000ms,
                  platform::Clock::duration step = 50ms) {
        for (auto steps = bound.count(); steps > 0; --steps) {
            rt->advance(step);
            if (done()) {
                return true;
            }
        }
        return done();
    }
    // Lets everything in flight settle: the radio's reports and the REST
    // replies (each move of the clock waits for those), then `quiet` more of
    // the manual clock, then what that started on the server.
    void settle(platform::Clock::duration quiet = 2s) {
        for (int i = 0; i < 20; ++i) {
            rt->advance(10ms);
        }
        rt->advance(quiet);
        rt->settlePeers();
    }

    // The selected robot as the scanner stores it.
    void storeSelection(const std::string& serial = kSerial,
                        const std::string& motorUnit = kMotorUnit) {
        ValueMap dict;
        dict.set("SERNUM", serial);
        dict.set("eSERNUM", motorUnit);
        dict.set("isFree", "N");
        const auto json = RobotServerModel(dict).encode();
        rt->defaults().setData(QuellarionBLEManager::kSelectedServerModel,
                               platform::Bytes(json.begin(), json.end()));
        rt->defaults().set(QuellarionBLEManager::kSelectedUUID, Value(robot->identifier()));
    }
    // The features cached as a connection of the robot stored them.
    void cacheFeatures(const std::string& json) {
        const auto parsed = parseJsonValue(json);
        if (!parsed || !parsed->map()) {
            return;
        }
        const RobotFeatures features(*parsed->map(), kSerial);
        rt->defaults().set(RobotFeatures::kDefaultsKey, Value(features.toDict()));
    }

    // Connects the stored selection through the public controller and waits.
    Completions connect(std::chrono::milliseconds bound = 10000ms) {
        Completions completions;
        controller().connectToRobot(robot->identifier(), completions.connect());
        runUntil([&] { return !completions.calls.empty(); }, bound);
        settle();
        return completions;
    }

    // The commands the robot received, as their internal cases.
    std::vector<CommandCase> robotCommands() const {
        std::vector<CommandCase> out;
        for (const auto& frame : robot->commands()) {
            out.push_back(caseOf(frame));
        }
        return out;
    }
    std::size_t robotReceived(CommandCase c) const {
        std::size_t n = 0;
        for (const auto k : robotCommands()) {
            n += k == c ? 1 : 0;
        }
        return n;
    }
    static CommandCase caseOf(const sim::CommandFrame& frame) {
        for (const auto c : kKnownCases) {
            const ApplicationCommand command(c);
            const auto profile =
                static_cast<std::uint16_t>(std::stoul(command.getProfileName(), nullptr, 16));
            // temperature is framed under the power supply's command profile.
            const auto framed = c == CommandCase::temperature ? std::uint16_t{0xFFF8} : profile;
            if (framed == frame.profile && command.getCommandByte() == frame.command) {
                return c;
            }
        }
        return CommandCase::unknown;
    }

    static QuellarionRobotController& controller() { return QuellarionRobotController::shared(); }

    static constexpr std::array<CommandCase, 13> kKnownCases{
        CommandCase::timeZone,
        CommandCase::realTimeClock,
        CommandCase::getPWSSupportFeatures,
        CommandCase::readInternalParamsPWS,
        CommandCase::readInternalsParams,
        CommandCase::systemStatus07,
        CommandCase::temperature,
        CommandCase::AWSconnectionStatus,
        CommandCase::navigateMethodCleanMode,
        CommandCase::delaySettings,
        CommandCase::syncDataAmount,
        CommandCase::getSystemData,
        CommandCase::startUpBrisken,
    };

    TempDir dir;
    sim::TestCertificates certs;
    std::unique_ptr<sim::MakerServerSimulator> server;
    sim::SimAccount account;
    std::unique_ptr<ScopedRuntime> rt;
    std::shared_ptr<sim::RobotSimulator> robot;
};

}  // namespace quellarion::testing
