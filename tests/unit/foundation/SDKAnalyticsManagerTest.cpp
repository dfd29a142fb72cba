// What one analytics event becomes: its nine entries, the label rule, the
// metadata merge, the time and the host's name.
#include "foundation/SDKAnalyticsManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AnalyticsRecordStore.h"
#include "foundation/AppConfiguration.h"
#include "foundation/Dictionary.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "quellarion/QuellarionApp.h"
#include "support/RecordedEvents.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using A = AnalyticsEventAction;
using E = AnalyticsEventName;

// Each test gets its own ScopedRuntime, a calendar that stands still until a test moves it, and a
// bundle name for the host, so the time and app_type entries of a record have known values. Tests
// that call makeRecord check the map it returns; tests that call trackEvent read the stored record
// back through only().
class SDKAnalyticsManagerTest : public ::testing::Test {
  protected:
    // The calendar must be in place before a record is built, because the timestamp entry comes
    // from it. The instant and the name set here are the ones the nine-entry test expects under
    // timestamp and app_type.
    void SetUp() override {
        rt.runtime().setLayer<platform::DeviceCalendar>(calendar);
        calendar->setNow(platform::DeviceCalendar::Instant(1766140000s));
        rt.bundle().setHostInfo(ValueMap{{"CFBundleName", "Pool Pal"}});
    }
    // Expects exactly one stored record and returns it. EXPECT_EQ notes a failure but lets the
    // code run on, so an empty store needs its own branch: back() on an empty vector is undefined.
    // With several records the last one is returned.
    ValueMap only() {
        auto all = rt.runtime().layer<AnalyticsRecordStore>()->records();
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? ValueMap{} : all.back();
    }

    // Declared before the calendar, so it is constructed first and destroyed last.
    testing::ScopedRuntime rt;
    // Shared with the runtime as its DeviceCalendar layer, so a later setNow in a test body
    // changes the time the next record carries.
    std::shared_ptr<platform::FakeDeviceCalendar> calendar =
        std::make_shared<platform::FakeDeviceCalendar>();
};

// Works on the events alone and needs no runtime, hence TEST and not TEST_F. Each row is checked
// first, then the seen flags show that no case was left without a row.
TEST(AnalyticsEventNameTest, EveryEventHasItsNameCategoryAndLabelPart) {
    struct Row {
        E event;
        const char* name;
        const char* category;
        // The label part made from the event's payload. nullopt marks an event without a payload,
        // and the check of E::plain below depends on that.
        std::optional<std::string> extra;
    };
    // Payload events turn their arguments into one text. serverError joins the address and the
    // reason with an underscore, and a missing reason becomes "failed with unknown reason", so "U"
    // gives "U_failed with unknown reason". awsError puts "AWS_Error_" in front, and
    // fetchLastHistory writes its number as text, sign included.
    const std::vector<Row> rows = {
        {E::sendCommand("LED"), "send_command", "controller", "LED"},
        {E::sendOneTimeBLECommand("RTC"), "send_one_time_ble_command", "controller", "RTC"},
        {E::changeConnectivity("manualWifi"), "change_connectivity", "controller", "manualWifi"},
        {E::fetchLastHistory(-12), "fetch_last_history_record", "controller", "-12"},
        {E::serverError("https://h/api/x", "refused"), "server_error", "general",
         "https://h/api/x_refused"},
        {E::serverError("U", std::nullopt), "server_error", "general",
         "U_failed with unknown reason"},
        {E::awsError("timeout"), "aws_error", "general", "AWS_Error_timeout"},
        {E::configureSDK(), "SDK_configuration", "general", std::nullopt},
        {E::refreshToken(), "refresh_token", "general", std::nullopt},
        {E::refreshRobotDetails(), "refresh_robot_details", "general", std::nullopt},
        {E::login(), "login", "login", std::nullopt},
        {E::register_(), "register", "login", std::nullopt},
        {E::connectWithOrvelan(), "connect_with_orvelan", "login", std::nullopt},
        {E::connectWithSocial(), "connect_with_social", "login", std::nullopt},
        {E::connectWithApple(), "connect_with_apple", "login", std::nullopt},
        {E::scanForRobots(), "scan_for_robots", "scanner", std::nullopt},
        {E::scanQRcode(), "scan_QR_code", "scanner", std::nullopt},
        {E::disconnectFromRobot(), "disconnect_from_robot", "controller", std::nullopt},
        {E::connectToRobot(), "connect_via_controller", "controller", std::nullopt},
        {E::switchMUScanner(), "switch_mu", "scanner", std::nullopt},
        {E::autoSwitchMUScanner(), "auto_switch_mu", "controller", std::nullopt},
        {E::fetchInternalData(), "fetch_internal_data", "controller", std::nullopt},
        {E::fetchHistory(), "fetch_history", "controller", std::nullopt},
        {E::fetchRobotFeatures(), "fetch_robot_features", "general", std::nullopt},
        {E::forgotPassword(), "forgot_password", "login", std::nullopt},
        {E::isEmailExists(), "is_email_exists", "login", std::nullopt},
    };
    // One flag for each case, indexed by the case's integer value. This needs the cases to be
    // numbered from 0 to kCaseCount - 1 without gaps.
    std::vector<bool> seen(E::kCaseCount, false);
    for (const auto& row : rows) {
        // A failed EXPECT does not end the loop, so the trace tells which row a failure belongs
        // to.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.event.name(), row.name);
        EXPECT_EQ(row.event.category(), row.category);
        EXPECT_EQ(row.event.getExtraParams(), row.extra);
        // Two rows of one case, such as the two for serverError, set the same flag, so extra rows
        // do no harm.
        seen[static_cast<int>(row.event.eventCase())] = true;
        // The plain form of a case is the same event; the payload cases have none.
        const auto plain = E::plain(row.event.eventCase());
        // Exactly one of the two holds a value: a payload case cannot be built without its
        // argument, so plain gives nullopt for it.
        EXPECT_EQ(plain.has_value(), !row.extra.has_value());
        // The check above does not stop the test, and dereferencing an empty optional is
        // undefined, hence the guard.
        if (plain) {
            EXPECT_EQ(*plain, row.event);
        }
    }
    // A case that is counted in kCaseCount but has no row above fails here with its number.
    for (int i = 0; i < E::kCaseCount; ++i) {
        EXPECT_TRUE(seen[i]) << "no row for case " << i;
    }
    // auto is a C++ keyword, so the enumerator ends in an underscore that its text leaves out.
    const std::vector<std::pair<A, const char*>> actions = {
        {A::click, "click"}, {A::auto_, "auto"}, {A::invoke, "invoke"}, {A::response, "response"}};
    for (const auto& [action, expected] : actions) {
        EXPECT_EQ(text(action), expected);
    }
}

// Every combination of event, action and label the kit records, as its record.
TEST_F(SDKAnalyticsManagerTest, EachRecordedCombinationGivesItsNineEntries) {
    struct Row {
        E event;
        A action;
        // The label the caller passes, where nullopt means that none was given.
        std::optional<std::string> label;
        // The joined label the record must hold. An event with neither a part of its own nor a
        // caller's label still has the entry, as an empty text; refreshRobotDetails shows this.
        const char* eventLabel;
    };
    // The event's own part comes first, then a space, then the caller's label: "LED" and "wifi"
    // give "LED wifi". The parts are joined even when they are equal, so changeConnectivity("ble")
    // with the label "ble" gives "ble ble".
    const std::vector<Row> rows = {
        {E::sendCommand("LED"), A::invoke, "ble", "LED ble"},
        {E::sendCommand("LED"), A::invoke, "wifi", "LED wifi"},
        {E::sendCommand("LED"), A::response, "ble_fail", "LED ble_fail"},
        {E::sendCommand("LED"), A::response, "wifi_fail", "LED wifi_fail"},
        {E::sendOneTimeBLECommand("RTC"), A::invoke, std::nullopt, "RTC"},
        {E::changeConnectivity("ble"), A::invoke, "ble", "ble ble"},
        {E::changeConnectivity("wifi"), A::invoke, "wifi", "wifi wifi"},
        {E::changeConnectivity("manualBle"), A::invoke, "auto", "manualBle auto"},
        {E::fetchLastHistory(42), A::invoke, std::nullopt, "42"},
        {E::fetchLastHistory(42), A::response, "fail", "42 fail"},
        {E::serverError("U", std::nullopt), A::response, std::nullopt,
         "U_failed with unknown reason"},
        {E::awsError("7"), A::response, std::nullopt, "AWS_Error_7"},
        {E::configureSDK(), A::response, "success", "success"},
        {E::configureSDK(), A::response, "plist_file_not_exist", "plist_file_not_exist"},
        {E::configureSDK(), A::response, "fail", "fail"},
        {E::refreshToken(), A::response, "success", "success"},
        {E::refreshToken(), A::response, "fail", "fail"},
        {E::refreshRobotDetails(), A::invoke, std::nullopt, ""},
        {E::login(), A::invoke, "start", "start"},
        {E::login(), A::response, "success", "success"},
        {E::register_(), A::response, "fail", "fail"},
        {E::connectWithOrvelan(), A::invoke, "start", "start"},
        {E::connectWithSocial(), A::response, "success", "success"},
        {E::connectWithApple(), A::response, "fail", "fail"},
        {E::forgotPassword(), A::invoke, "start", "start"},
        {E::isEmailExists(), A::invoke, "start", "start"},
        {E::scanForRobots(), A::invoke, "start_ble_scanning", "start_ble_scanning"},
        {E::scanForRobots(), A::invoke, "stop_ble_scanning", "stop_ble_scanning"},
        {E::scanForRobots(), A::invoke, "no_compatible_device_found", "no_compatible_device_found"},
        {E::scanForRobots(), A::invoke, "no_new_compatible_device_found",
         "no_new_compatible_device_found"},
        {E::scanQRcode(), A::invoke, "start_scan_qr_process", "start_scan_qr_process"},
        {E::scanQRcode(), A::response, "success", "success"},
        {E::scanQRcode(), A::response, "fail", "fail"},
        {E::switchMUScanner(), A::invoke, "start", "start"},
        {E::switchMUScanner(), A::invoke, "fail", "fail"},
        {E::autoSwitchMUScanner(), A::invoke, "scan_unit_connection", "scan_unit_connection"},
        {E::autoSwitchMUScanner(), A::invoke, "direct_connection", "direct_connection"},
        {E::autoSwitchMUScanner(), A::response, "scan_unit_connection_failed",
         "scan_unit_connection_failed"},
        {E::autoSwitchMUScanner(), A::response, "direct_connection_failed",
         "direct_connection_failed"},
        {E::connectToRobot(), A::invoke, "ble", "ble"},
        {E::connectToRobot(), A::invoke, "wifi", "wifi"},
        {E::connectToRobot(), A::response, "ble_failed", "ble_failed"},
        {E::connectToRobot(), A::response, "wifi_failed", "wifi_failed"},
        {E::disconnectFromRobot(), A::invoke, "ble", "ble"},
        {E::disconnectFromRobot(), A::response, "wifi_failed", "wifi_failed"},
        {E::fetchInternalData(), A::invoke, "wifi", "wifi"},
        {E::fetchHistory(), A::invoke, "from_turn_on_count_17", "from_turn_on_count_17"},
        {E::fetchHistory(), A::response, "fail", "fail"},
        {E::fetchRobotFeatures(), A::invoke, std::nullopt, ""},
        {E::fetchRobotFeatures(), A::response, "downloaded", "downloaded"},
        {E::fetchRobotFeatures(), A::response, "updated", "updated"},
    };
    // Must come before the loop, as every expected record below holds "Development" as its
    // environment.
    app::setEnv("development");
    for (const auto& row : rows) {
        // Many events fill several rows, so the name alone would not identify the row; the label
        // is added to it.
        SCOPED_TRACE(row.event.name() + " / " + row.eventLabel);
        const ValueMap record =
            SDKAnalyticsManager::makeRecord(row.event, row.action, row.label, {});
        // Whole maps are compared, so an entry too many fails just like a wrong or missing one.
        // The timestamp is text, not a number, and meta_data is an empty map, not absent, when
        // there is nothing to merge.
        const ValueMap expected = {
            {"event_action", Value(text(row.action))},
            {"event_category", Value(row.event.category())},
            {"app_type", "Pool Pal"},
            {"app_platform", "iOS"},
            {"app_environment", "Development"},
            {"event_name", Value(row.event.name())},
            {"timestamp", "1766140000"},
            {"event_label", row.eventLabel},
            {"meta_data", Value(ValueMap{})},
        };
        EXPECT_EQ(record, expected) << Value(record).json();
    }
}

// Follows the path through the store: trackEvent builds the record and saves it, and only() fails
// if one call left none or two. The last check makes sure the stored form has nine entries as
// well.
TEST_F(SDKAnalyticsManagerTest, TrackEventStoresTheRecordOnce) {
    SDKAnalyticsManager::trackEvent(E::sendCommand("LED"), A::invoke, "start");
    const auto e = testing::readRecord(only());
    EXPECT_EQ(e.label, "LED start");
    EXPECT_EQ(e.category, "controller");
    EXPECT_EQ(e.record.size(), 9u);
}

// Tests the label rule by itself. The space appears only when both parts have text, so an empty
// label acts like an absent one: "LED" with "" stays "LED", with no trailing space.
TEST_F(SDKAnalyticsManagerTest, LabelsJoinTheEventsPartAndTheCallersLabel) {
    struct Row {
        E event;
        std::optional<std::string> label;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {E::login(), std::nullopt, ""},
        {E::login(), "", ""},
        {E::login(), "start", "start"},
        {E::sendCommand("LED"), std::nullopt, "LED"},
        {E::sendCommand("LED"), "", "LED"},
        {E::sendCommand("LED"), "wifi", "LED wifi"},
        {E::serverError("U", std::nullopt), std::nullopt, "U_failed with unknown reason"},
    };
    for (const auto& row : rows) {
        const ValueMap r = SDKAnalyticsManager::makeRecord(row.event, A::invoke, row.label, {});
        // The next line dereferences what find returns, so the test has to stop here if the entry
        // is missing. It must exist even for an empty label.
        ASSERT_TRUE(r.find("event_label"));
        EXPECT_EQ(*r.find("event_label"), Value(row.expected)) << row.expected;
    }
}

// The general entries are set once and every row is merged with them. A row therefore also shows
// that the row before it did not write into them: after one row turned connectivityType into
// "ble", the next expects "wifi" again.
TEST_F(SDKAnalyticsManagerTest, MetadataMergesGeneralEntriesThenEachDictionaryIgnoringCase) {
    SDKAnalyticsManager::setGeneralMetaData("connectivityType", Value("wifi"));
    SDKAnalyticsManager::setGeneralMetaData("SERNUM", Value("S1"));
    SDKAnalyticsManager::setGeneralMetaData("gone", Value("x"));
    // nullopt takes an entry out again, which is why "gone" appears in no expected map.
    SDKAnalyticsManager::setGeneralMetaData("gone", std::nullopt);
    struct Row {
        const char* name;
        // Merged from first to last, so the order decides which value stays for a repeated key: k
        // = 1 followed by K = 2 leaves k = 2.
        std::vector<AnalyticsMetaData> meta;
        // Dropping a credential keeps the container it was in: a list whose one map held just
        // SecretAccessKey becomes a list with an empty map, and user keeps its email when its
        // password goes.
        ValueMap expected;
    };
    // Keys are matched without regard to letter case, and the spelling that came first stays. An
    // empty Value removes its match, so "sernum" takes out SERNUM. In the last row "straße" finds
    // "STRASSE" although the two differ in length, so comparing character by character would not
    // be enough.
    const std::vector<Row> rows = {
        {"general entries alone", {}, {{"connectivityType", "wifi"}, {"SERNUM", "S1"}}},
        {"another letter case replaces the value under the first key",
         {AnalyticsMetaData::unspecified(ValueMap{{"ConnectivityType", "ble"}})},
         {{"connectivityType", "ble"}, {"SERNUM", "S1"}}},
        {"an absent value removes the entry",
         {AnalyticsMetaData::unspecified(ValueMap{{"sernum", Value()}, {"Email", "a@b.c"}})},
         {{"connectivityType", "wifi"}, {"Email", "a@b.c"}}},
        {"later dictionaries win, one without a dictionary adds nothing",
         {AnalyticsMetaData::unspecified(ValueMap{{"k", 1}}),
          AnalyticsMetaData::unspecified(std::nullopt),
          AnalyticsMetaData::unspecified(ValueMap{{"K", 2}})},
         {{"connectivityType", "wifi"}, {"SERNUM", "S1"}, {"k", 2}}},
        {"credentials never travel, at any depth",
         {AnalyticsMetaData::unspecified(
             ValueMap{{"Token", "t"},
                      {"AppKey", "k"},
                      {"user", Value(ValueMap{{"password", "pw"}, {"email", "a@b.c"}})},
                      {"list", Value(ValueList{Value(ValueMap{{"SecretAccessKey", "s"}})})}})},
         {{"connectivityType", "wifi"},
          {"SERNUM", "S1"},
          {"user", Value(ValueMap{{"email", "a@b.c"}})},
          {"list", Value(ValueList{Value(ValueMap{})})}}},
        {"beyond ASCII letter case",
         {AnalyticsMetaData::unspecified(ValueMap{{"STRASSE", "a"}}),
          AnalyticsMetaData::unspecified(ValueMap{{"straße", "b"}})},
         {{"connectivityType", "wifi"}, {"SERNUM", "S1"}, {"STRASSE", "b"}}},
    };
    for (const auto& row : rows) {
        const ValueMap r =
            SDKAnalyticsManager::makeRecord(E::login(), A::invoke, "start", row.meta);
        // Both halves are needed before the next line dereferences twice: the entry must exist and
        // must hold a map. The && keeps map() from being called on a missing entry.
        ASSERT_TRUE(r.find("meta_data") && r.find("meta_data")->map()) << row.name;
        EXPECT_EQ(*r.find("meta_data")->map(), row.expected) << row.name;
    }
    // The one-dictionary form is the same as a list of one.
    SDKAnalyticsManager::trackEvent(E::login(), A::invoke, "start",
                                    ValueMap{{"CONNECTIVITYTYPE", "ble"}});
    // only() expects a single record, so this also shows that the six makeRecord calls in the loop
    // stored nothing.
    EXPECT_EQ(testing::readRecord(only()).metaData,
              (ValueMap{{"connectivityType", "ble"}, {"SERNUM", "S1"}}));
}

// Changes one source at a time and builds a new record after each change, so a value kept from an
// earlier record would be noticed.
TEST_F(SDKAnalyticsManagerTest, EnvironmentTimeAndHostName) {
    struct Row {
        const char* env;
        const char* expected;
    };
    // "TEST" shows that upper case is accepted. A name that is not recognised, here "staging",
    // gives "notSet" and is not passed through.
    for (const auto& row : std::vector<Row>{{"prod", "Production"},
                                            {"development", "Development"},
                                            {"TEST", "Test"},
                                            {"staging", "notSet"}}) {
        app::setEnv(row.env);
        const ValueMap r = SDKAnalyticsManager::makeRecord(E::login(), A::invoke, {}, {});
        EXPECT_EQ(*r.find("app_environment"), Value(row.expected)) << row.env;
    }
    {
        // The nested runtime is the current one until this block ends, so the environment and
        // bundle name set outside do not reach it. Afterwards the outer runtime is current again,
        // and the checks that follow depend on that.
        testing::ScopedRuntime fresh;  // before any configuration
        const ValueMap r = SDKAnalyticsManager::makeRecord(E::login(), A::invoke, {}, {});
        EXPECT_EQ(*r.find("app_environment"), Value("notSet"));
        EXPECT_EQ(*r.find("app_type"), Value(""));  // no bundle name
    }
    // Whole seconds, the fraction cut off.
    calendar->setNow(platform::DeviceCalendar::Instant(1766140000s + 900ms));
    EXPECT_EQ(*SDKAnalyticsManager::makeRecord(E::login(), A::invoke, {}, {}).find("timestamp"),
              Value("1766140000"));
    // The host's name: the setting over the bundle's, a bundle name that is not text is none.
    auto settings = QuellarionApp::settings();
    // settings is a copy, so the new name counts only once setSettings has handed it back.
    settings.appName = "Configured";
    QuellarionApp::setSettings(settings);
    EXPECT_EQ(*SDKAnalyticsManager::makeRecord(E::login(), A::invoke, {}, {}).find("app_type"),
              Value("Configured"));
    // An empty name counts as not configured, which lets the bundle's name be used again.
    settings.appName.clear();
    QuellarionApp::setSettings(settings);
    // A number under CFBundleName is not converted, so app_type becomes an empty text and not "7".
    rt.bundle().setHostInfo(ValueMap{{"CFBundleName", 7}});
    EXPECT_EQ(*SDKAnalyticsManager::makeRecord(E::login(), A::invoke, {}, {}).find("app_type"),
              Value(""));
}

// Four threads track fifty events each, so 4 * 50 = 200 records must be in the store. Each thread
// also changes the general entries between its events, while other threads may be merging them
// into a record.
TEST_F(SDKAnalyticsManagerTest, EventsFromManyThreadsAreAllKept) {
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. kEach
        // is a constant expression and needs no capture.
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
                SDKAnalyticsManager::setGeneralMetaData("thread" + std::to_string(t), Value(i));
                SDKAnalyticsManager::trackEvent(E::fetchLastHistory(i), A::invoke);
            }
        });
    }
    // Every thread must have finished before the store is counted. A std::thread destroyed while
    // still joinable would also end the program.
    for (auto& th : threads) {
        th.join();
    }
    // Just the number is checked, since the order of the records depends on how the threads were
    // scheduled.
    EXPECT_EQ(rt.runtime().layer<AnalyticsRecordStore>()->records().size(),
              static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace quellarion
