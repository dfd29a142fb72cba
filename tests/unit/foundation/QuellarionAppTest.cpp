/*
 * Runs app::configure() against property lists that each test writes into a temporary directory
 * standing in as the bundle directory, then checks the app state, the recorded events and the
 * order of the hook calls. A scoped catcher turns a fatal stop into a FatalStop exception, so its
 * message can be compared as text; the death tests leave the catcher out and watch the process
 * end. Events are posted to the main queue, so a test has to drain that queue before it can see
 * them. The version test at the end needs no property list and only sets the kit's bundle entries.
 */
#include "quellarion/QuellarionApp.h"

#include <gtest/gtest.h>

#include "foundation/Analytics.h"
#include "foundation/AppConfiguration.h"
#include "platform/PropertyList.h"
#include "support/CraftedPlists.h"
#include "support/RecordedEvents.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion {
namespace {

using testing::FatalStop;

// Wraps key and value elements in an XML property list whose root is one dictionary. The body goes
// in unescaped, so a value with markup characters has to arrive already escaped.
std::string plist(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)" + body +
           "</dict></plist>";
}

// Row::contents is a string while the crafted lists are bytes. Building from iterators keeps the
// full length, so zero bytes inside a binary list do not cut it short.
std::string asText(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// SetUp writes no property list, so a test that calls configure() without writePlist() takes the
// missing-file path. The hooks append to calls, which stays empty as long as configure() stops
// early.
class ConfigureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rt.bundle().bundleDirectory = dir.path();
        app::ConfigureHooks hooks;
        // Notes whether the kit already counted as configured at the moment of the call. That is
        // how the order test can tell that the flag is set before the token refresh and not after
        // it.
        hooks.refreshTokenIfNeeded = [this] {
            calls.push_back(app::didConfigureApp() ? "refresh(configured)"
                                                   : "refresh(unconfigured)");
        };
        hooks.updateRobotDetailsIfNeeded = [this] { calls.push_back("robotDetails"); };
        app::setConfigureHooks(hooks);
    }
    void writePlist(const std::string& body) { dir.write("QuellarionSDK-Info.plist", plist(body)); }
    // The records made so far, without running the main queue.
    std::vector<testing::RecordedEvent> recordsNow() { return testing::recordedEvents(); }
    // The records once the main queue has run what was posted.
    std::vector<testing::RecordedEvent> records() {
        // Drains the current runtime and not rt, because the refused-list test puts a nested
        // runtime in place for each row and its events are posted there.
        platform::Runtime::current().mainQueue().runUntilIdle();
        return recordsNow();
    }
    // Runs configure() and gives the fatal message, or "" when it returned.
    std::string configureAndCatch() {
        // The catcher must be in scope before configure() runs and until it has returned or
        // thrown; without it a fatal stop ends the process instead of reaching the catch below.
        testing::ScopedFatalCatcher catcher;
        try {
            app::configure();
        } catch (const FatalStop& stop) {
            return stop.message;
        }
        return "";
    }

    testing::ScopedRuntime rt;
    testing::TempDir dir;
    std::vector<std::string> calls;
};

TEST_F(ConfigureTest, AcceptedEnvironmentsSelectTheirBaseUrl) {
    struct Row {
        const char* text;
        AppConfigurationEnv env;
    };
    // Case is ignored, so "PRODUCTION" and "Prod" both select production, and each long name has a
    // short form beside it except test. Blanks are not trimmed: " prod" is among the refused rows
    // further down.
    const std::vector<Row> rows = {
        {"prod", AppConfigurationEnv::production},
        {"PRODUCTION", AppConfigurationEnv::production},
        {"Prod", AppConfigurationEnv::production},
        {"dev", AppConfigurationEnv::development},
        {"Development", AppConfigurationEnv::development},
        {"TEST", AppConfigurationEnv::test},
    };
    // The rows share one runtime, so configure() also has to replace the environment that the
    // previous row left in force.
    for (const auto& row : rows) {
        writePlist(
            std::string("<key>AppKey</key><string>key-1</string><key>Environment</key><string>") +
            row.text + "</string>");
        EXPECT_EQ(configureAndCatch(), "") << row.text;
        EXPECT_EQ(app::environment(), row.env) << row.text;
        EXPECT_EQ(app::baseUrl(), "https://" + app::restHost(row.env) + "/api") << row.text;
        EXPECT_EQ(app::appKey(), "key-1");
        EXPECT_TRUE(app::didConfigureApp());
    }
    // The three environments have three different hosts.
    EXPECT_NE(app::baseUrlFor(AppConfigurationEnv::production),
              app::baseUrlFor(AppConfigurationEnv::development));
    EXPECT_NE(app::baseUrlFor(AppConfigurationEnv::development),
              app::baseUrlFor(AppConfigurationEnv::test));
    EXPECT_EQ(app::baseUrlFor(AppConfigurationEnv::notSet), "");
}

TEST_F(ConfigureTest, SuccessRunsTheStepsInOrderAndRecordsTheDictionaryWithoutTheAppKey) {
    // Extra is a key the kit does not need. It is there to show that the recorded dictionary keeps
    // unknown entries and leaves out only the app key.
    writePlist(
        "<key>AppKey</key><string>secret-app-key</string><key>Environment</key><string>test</"
        "string>"
        "<key>Extra</key><string>kept</string>");
    ASSERT_EQ(configureAndCatch(), "");
    // Both refreshes run after the kit is marked configured, token first.
    EXPECT_EQ(calls, (std::vector<std::string>{"refresh(configured)", "robotDetails"}));
    // The record hops to the main queue: nothing is recorded inside the host's call.
    EXPECT_TRUE(recordsNow().empty());
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].name, "SDK_configuration");
    EXPECT_EQ(recs[0].action, "response");
    EXPECT_EQ(recs[0].label, "success");
    EXPECT_FALSE(recs[0].metaData.contains("AppKey"));
    EXPECT_EQ(*recs[0].metaData.find("Environment"), Value("test"));
    EXPECT_EQ(*recs[0].metaData.find("Extra"), Value("kept"));
}

// Whatever is wrong with the file, the outcome has the same shape: a two-line stop message, one
// event labelled "fail", and a kit that is not marked configured.
TEST_F(ConfigureTest, RefusedPropertyListsStopAfterTheFailEvent) {
    struct Row {
        const char* name;
        std::string contents;
        bool metaData;       // the dictionary travels only when the file read as one
        const char* reason;  // the second line of the stop, after the file's path
    };
    const std::vector<Row> rows = {
        {"unknown environment",
         plist("<key>AppKey</key><string>k</string><key>Environment</key><string>staging</string>"),
         true,
         ": \"Environment\" is \"staging\", not one of prod, production, dev, development, test"},
        {"environment with a blank",
         plist("<key>AppKey</key><string>k</string><key>Environment</key><string> prod</string>"),
         true, ": \"Environment\" is \" prod\", not one of"},
        {"no environment", plist("<key>AppKey</key><string>k</string>"), true,
         ": no \"Environment\" entry, and no earlier one is in force"},
        {"environment not text",
         plist("<key>AppKey</key><string>k</string><key>Environment</key><integer>1</integer>"),
         true, ": \"Environment\" is not text"},
        {"empty app key",
         plist("<key>AppKey</key><string></string><key>Environment</key><string>prod</string>"),
         true, ": \"AppKey\" is empty"},
        {"app key a number",
         plist("<key>AppKey</key><integer>7</integer><key>Environment</key><string>prod</string>"),
         true, ": \"AppKey\" is not text"},
        {"no app key", plist("<key>Environment</key><string>prod</string>"), true,
         ": no \"AppKey\" entry"},
        {"not a dictionary",
         R"(<?xml version="1.0"?><plist version="1.0"><array><string>x</string></array></plist>)",
         false, ": not a property-list dictionary"},
        {"not a property list", "AppKey=k\nEnvironment=prod\n", false,
         ": not a property-list dictionary"},
        {"empty file", "", false, ": not a property-list dictionary"},
        // Refused before libplist reads them: they would exhaust its memory or stack.
        {"shared references 30 levels deep", asText(testing::sharedReferencePlist(30)), false,
         ": not a property-list dictionary"},
        {"binary chain 100,000 deep", asText(testing::binaryChainPlist(100'000)), false,
         ": not a property-list dictionary"},
        {"XML nested a million deep", testing::xmlNestedPlist(1'000'000), false,
         ": not a property-list dictionary"},
    };
    for (const auto& row : rows) {
        // A new runtime for each row keeps the events of earlier rows out of the count below.
        // SetUp prepared only rt, so the bundle directory has to be set again here.
        testing::ScopedRuntime fresh;
        fresh.bundle().bundleDirectory = dir.path();
        dir.write("QuellarionSDK-Info.plist", row.contents);
        const std::string file = dir.path() + "/QuellarionSDK-Info.plist";
        const std::string message = configureAndCatch();
        // Compares the first line only. If there were no newline, find() would give npos and
        // substr() would return the whole message.
        EXPECT_EQ(message.substr(0, message.find('\n')), "QuellarionSDK-Info.plist is corrupted")
            << row.name;
        // The searched text begins with the newline, so when the message has a second line, equal
        // positions mean that the path and reason follow the first line directly. What comes after
        // the reason is left open, which lets the " prod" row stop at "not one of" without
        // repeating the list.
        EXPECT_EQ(message.find("\n" + file + row.reason), message.find('\n'))
            << row.name << ": " << message;
        EXPECT_FALSE(app::didConfigureApp()) << row.name;
        auto recs = records();
        ASSERT_EQ(recs.size(), 1u) << row.name;
        EXPECT_EQ(recs[0].label, "fail") << row.name;
        // A dictionary's entries travel (without the app key); nothing else does.
        if (!row.metaData) {
            EXPECT_TRUE(recs[0].metaData.empty()) << row.name;
        }
        EXPECT_FALSE(recs[0].metaData.contains("AppKey")) << row.name;
    }
    EXPECT_TRUE(calls.empty());
}

// A missing file is told apart from a corrupted one by its own message and event label, and the
// second line of the message names the full path that was searched.
TEST_F(ConfigureTest, AMissingFileStopsAfterItsOwnEvent) {
    EXPECT_EQ(configureAndCatch(),
              "QuellarionSDK-Info.plist file not exist in the app root dictionary\nsearched: " +
                  dir.path() + "/QuellarionSDK-Info.plist");
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].label, "plist_file_not_exist");
    EXPECT_TRUE(recs[0].metaData.empty());
    EXPECT_FALSE(app::didConfigureApp());
    EXPECT_TRUE(calls.empty());
}

// Only the environment may be left out of a later property list. The first list gives dev and k,
// the second only k2, so development stays in force while the key is replaced.
TEST_F(ConfigureTest, ASecondConfigureKeepsTheEnvironmentWhenTheKeyIsGone) {
    writePlist("<key>AppKey</key><string>k</string><key>Environment</key><string>dev</string>");
    ASSERT_EQ(configureAndCatch(), "");
    writePlist("<key>AppKey</key><string>k2</string>");
    ASSERT_EQ(configureAndCatch(), "");
    EXPECT_EQ(app::environment(), AppConfigurationEnv::development);
    EXPECT_EQ(app::appKey(), "k2");
    // Two hooks for each of two successful configure() calls make four entries, so the second call
    // runs both refreshes again.
    EXPECT_EQ(calls.size(), 4u);
}

using ConfigureDeathTest = ConfigureTest;

TEST_F(ConfigureDeathTest, TheDefaultHandlerEndsTheProcessWithTheMessage) {
    // In this style the child process runs the test binary afresh instead of continuing from a
    // bare fork, which matters when the parent may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No list has been written yet, so this stop is the missing-file one. The expected text is a
    // pattern searched for in the child's error output, so part of the message is enough.
    EXPECT_DEATH(app::configure(),
                 "QuellarionSDK-Info.plist file not exist in the app root dictionary");
    writePlist("<key>AppKey</key><string></string><key>Environment</key><string>prod</string>");
    EXPECT_DEATH(app::configure(), "QuellarionSDK-Info.plist is corrupted");
}

// The text is "V", the short version, "b" and the build number. An entry that is missing or not
// text adds nothing: the number 2 as short version with build "3" gives "Vb3".
TEST(SDKVersionTest, ReportsTheKitsOwnBundleEntries) {
    struct Row {
        ValueMap info;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {ValueMap{{"CFBundleShortVersionString", "2.0.0"}, {"CFBundleVersion", "17"}}, "V2.0.0b17"},
        {ValueMap{{"CFBundleShortVersionString", "2.0.0"}}, "V2.0.0b"},
        {ValueMap{{"CFBundleShortVersionString", 2}, {"CFBundleVersion", "3"}}, "Vb3"},
        {ValueMap{}, "Vb"},
    };
    for (const auto& row : rows) {
        testing::ScopedRuntime rt;
        rt.bundle().setKitInfo(row.info);
        EXPECT_EQ(QuellarionApp::SDKVersion(), row.expected);
    }
    // With no kit info set, the runtime's own default entries have to give the version the build
    // passes in as a macro.
    testing::ScopedRuntime rt;
    EXPECT_EQ(QuellarionApp::SDKVersion(), KIT_VERSION_FOR_TESTS);
}

}  // namespace
}  // namespace quellarion
