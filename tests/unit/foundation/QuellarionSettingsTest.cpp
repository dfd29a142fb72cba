/*
 * Checks how the public settings reach the parts of the kit that use them: the base URL, the HTTP
 * client and the runtime options. A test takes a copy of the settings, changes it and hands it
 * back with setSettings(); until then the kit does not see the change. REST hosts need one more
 * step, because the base URL in force is worked out in configure(). A recording HTTP client takes
 * the place of the real one, so no request leaves the process.
 */
#include "quellarion/QuellarionSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/AppConfiguration.h"
#include "platform/HttpClient.h"
#include "quellarion/QuellarionApp.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion {
namespace {

// Records the CA files it is handed.
class CaRecordingHttpClient final : public platform::HttpClient {
  public:
    // Drops the request and never runs its completion, so a test using this client must not wait
    // for an answer.
    void send(platform::HttpRequest, Completion) override {}
    void setCaFile(std::string path) override {
        std::lock_guard lock(m_mutex);
        m_caFiles.push_back(std::move(path));
    }
    void shutdown() override {}
    // Returns a copy made under the lock, so a path that arrives later cannot change a list the
    // caller is already comparing.
    std::vector<std::string> caFiles() const {
        std::lock_guard lock(m_mutex);
        return m_caFiles;
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_caFiles;
};

// The recording client is a member with its own initializer, so it exists before the constructor
// body installs it as a layer. The empty hooks leave configure() with no refresh work to start.
class SettingsTest : public ::testing::Test {
  protected:
    SettingsTest() {
        rt.runtime().setLayer<platform::HttpClient>(http);
        rt.bundle().bundleDirectory = dir.path();
        app::setConfigureHooks({});
    }
    void configureFor(const std::string& environment) {
        dir.write("QuellarionSDK-Info.plist",
                  R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                  "<key>AppKey</key><string>key-1</string><key>Environment</key><string>" +
                      environment + "</string></dict></plist>");
        app::configure();
    }

    testing::ScopedRuntime rt;
    testing::TempDir dir;
    // Shared with the runtime, which calls the client while the test keeps this pointer to read
    // back what was recorded.
    std::shared_ptr<CaRecordingHttpClient> http = std::make_shared<CaRecordingHttpClient>();
};

TEST_F(SettingsTest, EachEnvironmentsRestHostMakesItsBaseUrlAtConfigure) {
    QuellarionSettings settings = QuellarionApp::settings();
    // The kit's own hosts until the host changes them.
    EXPECT_EQ(app::baseUrlFor(AppConfigurationEnv::production), "https://api.quellarion.com/api");
    settings.production.restHost = "prod.invalid";
    settings.development.restHost = "dev.invalid:8443";
    settings.test.restHost = "127.0.0.1:9443";
    QuellarionApp::setSettings(settings);
    struct Row {
        const char* environment;
        const char* baseUrl;
    };
    for (const Row& row :
         {Row{"prod", "https://prod.invalid/api"}, Row{"dev", "https://dev.invalid:8443/api"},
          Row{"test", "https://127.0.0.1:9443/api"}}) {
        configureFor(row.environment);
        EXPECT_EQ(app::baseUrl(), row.baseUrl) << row.environment;
    }
    // configure() fixed the base URL: a later change waits for the next configure().
    settings.test.restHost = "later.invalid";
    QuellarionApp::setSettings(settings);
    EXPECT_EQ(app::baseUrl(), "https://127.0.0.1:9443/api");
    // The new host is already stored and readable although the base URL above still shows the old
    // one.
    EXPECT_EQ(QuellarionApp::settings().test.restHost, "later.invalid");
    // The internal setter and the settings are one and the same.
    app::setRestHost(AppConfigurationEnv::development, "other.invalid");
    EXPECT_EQ(QuellarionApp::settings().development.restHost, "other.invalid");
}

TEST_F(SettingsTest, TheCaFileGoesToTheHttpClientOnlyWhenThereIsOneOrItChanged) {
    QuellarionSettings settings = QuellarionApp::settings();
    QuellarionApp::setSettings(settings);  // none before, none now
    EXPECT_TRUE(http->caFiles().empty());
    settings.caFile = "/tmp/ca.pem";
    QuellarionApp::setSettings(settings);
    settings.caFile.clear();
    QuellarionApp::setSettings(settings);  // taken back
    // Three setSettings() calls leave two entries. The first changed nothing and is not passed on,
    // while clearing the path is, so the client learns that the earlier file no longer applies.
    EXPECT_EQ(http->caFiles(), (std::vector<std::string>{"/tmp/ca.pem", ""}));
    EXPECT_EQ(QuellarionApp::settings().caFile, "");
}

TEST_F(SettingsTest, DirectoriesAndTheTimeoutAreThereToReadBack) {
    QuellarionSettings settings = QuellarionApp::settings();
    EXPECT_EQ(settings.requestTimeout, std::chrono::milliseconds(35000));
    // The directory is optional: unset is a state of its own, different from an empty path.
    EXPECT_FALSE(settings.dataDirectory.has_value());
    settings.requestTimeout = std::chrono::milliseconds(1200);
    settings.dataDirectory = dir.file("data");
    settings.bundleDirectory = dir.path();
    QuellarionApp::setSettings(settings);
    const QuellarionSettings back = QuellarionApp::settings();
    EXPECT_EQ(back.requestTimeout, std::chrono::milliseconds(1200));
    EXPECT_EQ(app::requestTimeout(), std::chrono::milliseconds(1200));
    EXPECT_EQ(back.dataDirectory, dir.file("data"));
    EXPECT_EQ(back.bundleDirectory, dir.path());
    // The value has to arrive in the runtime's options too, not merely be stored and handed back.
    EXPECT_EQ(rt.runtime().options().dataDirectory, dir.file("data"));
    // The single setters and the settings are one surface.
    QuellarionApp::setDataDirectory(dir.file("other"));
    EXPECT_EQ(QuellarionApp::settings().dataDirectory, dir.file("other"));
}

// environment() points into the settings object itself, so the pointer is good only while that
// object lives. Callers have to expect null for notSet.
TEST(SettingsEnvironmentTest, NotSetHasNoServicesAndTheOthersTheirOwn) {
    QuellarionSettings settings;
    EXPECT_EQ(settings.environment(AppConfigurationEnv::notSet), nullptr);
    EXPECT_EQ(settings.environment(AppConfigurationEnv::production), &settings.production);
    EXPECT_EQ(settings.environment(AppConfigurationEnv::development), &settings.development);
    EXPECT_EQ(settings.environment(AppConfigurationEnv::test), &settings.test);
    // The const overload has to find the same member, not a copy of it.
    const QuellarionSettings& constant = settings;
    EXPECT_EQ(constant.environment(AppConfigurationEnv::test), &settings.test);
}

}  // namespace
}  // namespace quellarion
