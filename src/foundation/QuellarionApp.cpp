/*
 * Holds the kit's app-wide settings and configures the kit from the host's property list. The
 * accessors work on the AppState of the current runtime and take its mutex for each read or write
 * of the key, URL, environment, settings, hooks and logs delegate. configure() passes the file's
 * environment through setEnv(), derives the base URL from the matching REST host, stores the
 * results and then runs the hooks. The base URL is computed there and stored, so hosts and
 * settings have to be in place first: a later setEnv() or setRestHost() leaves baseUrl() as it
 * was.
 */
#include "quellarion/QuellarionApp.h"

#include <algorithm>
#include <cctype>

#include "foundation/Analytics.h"
#include "foundation/AppConfiguration.h"
#include "platform/Fatal.h"
#include "platform/HttpClient.h"
#include "platform/PropertyList.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace detail {
AppState& appState() {
    return appState(platform::Runtime::current());
}
AppState& appState(platform::Runtime& rt) {
    return *rt.singleton<AppState>();
}
}  // namespace detail

namespace app {

std::string appKey() {
    auto& s = detail::appState();
    std::lock_guard lock(s.mutex);
    return s.appKey;
}

std::string baseUrl() {
    auto& s = detail::appState();
    std::lock_guard lock(s.mutex);
    return s.baseUrl;
}

AppConfigurationEnv environment() {
    auto& s = detail::appState();
    std::lock_guard lock(s.mutex);
    return s.environment;
}

bool didConfigureApp() {
    auto& s = detail::appState();
    std::lock_guard lock(s.mutex);
    return s.didConfigureApp;
}

// Matches without regard to case: "Production" becomes "production" and selects production. Text
// that matches nothing, such as "staging", stores notSet and so replaces an earlier valid
// environment.
void setEnv(const std::string& envString) {
    std::string lower = envString;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    AppConfigurationEnv env = AppConfigurationEnv::notSet;
    if (lower == "prod" || lower == "production") {
        env = AppConfigurationEnv::production;
    } else if (lower == "dev" || lower == "development") {
        env = AppConfigurationEnv::development;
    } else if (lower == "test") {
        env = AppConfigurationEnv::test;
    }
    auto& s = detail::appState();
    std::lock_guard lock(s.mutex);
    s.environment = env;
}

std::string restHost(AppConfigurationEnv env) {
    auto& s = detail::appState();
    std::lock_guard lock(s.mutex);
    // The pointer leads into the shared settings, so the host is copied out while the lock is
    // still held.
    const QuellarionEnvironmentSettings* hosts = s.settings.environment(env);
    return hosts ? hosts->restHost : "";
}

void setRestHost(AppConfigurationEnv env, const std::string& host) {
    auto& s = detail::appState();
    std::lock_guard lock(s.mutex);
    // An environment without an entry in the settings is ignored silently.
    if (QuellarionEnvironmentSettings* hosts = s.settings.environment(env)) {
        hosts->restHost = host;
    }
}

// Adds the scheme and the path, so the stored host must carry neither. An empty result means there
// is no usable host, which configure() treats as a failure.
std::string baseUrlFor(AppConfigurationEnv env) {
    const std::string host = restHost(env);
    if (host.empty()) {
        return "";
    }
    return "https://" + host + "/api";
}

std::chrono::milliseconds requestTimeout() {
    auto& s = detail::appState();
    std::lock_guard lock(s.mutex);
    return s.settings.requestTimeout;
}

void setRequestTimeout(std::chrono::milliseconds timeout) {
    auto& s = detail::appState();
    std::lock_guard lock(s.mutex);
    s.settings.requestTimeout = timeout;
}

bool isShutDown() {
    return platform::Runtime::current().isShutDown();
}

// acceptHostCompletion() passes this status, as a dictionary, to the completions it pays because
// of shutdown.
StatusCode shutDownStatus() {
    return StatusCode::generalError("Quellarion SDK is shut down");
}

void setConfigureHooks(ConfigureHooks hooks) {
    setConfigureHooks(platform::Runtime::current(), std::move(hooks));
}

void setConfigureHooks(platform::Runtime& rt, ConfigureHooks hooks) {
    auto& s = detail::appState(rt);
    std::lock_guard lock(s.mutex);
    s.hooks = std::move(hooks);
}

namespace {
constexpr const char* kPlistName = "QuellarionSDK-Info";
constexpr const char* kNoFileMessage =
    "QuellarionSDK-Info.plist file not exist in the app root dictionary";
constexpr const char* kCorruptedMessage = "QuellarionSDK-Info.plist is corrupted";

// A value of the host's file as it may appear in a message: printable ASCII,
// at most 40 characters.
std::string shown(const std::string& text) {
    // The length is tested before each further character, so 40 characters appear whole and a 41st
    // turns the rest into "...". Every byte of a multi-byte UTF-8 character becomes its own "?".
    std::string out;
    for (char c : text) {
        if (out.size() == 40) {
            return "\"" + out + "...\"";
        }
        out.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    }
    return "\"" + out + "\"";
}

// The second line of the corrupted-file stop: what in the file is at fault.
std::string corruptionReason(const std::string& path, const std::optional<ValueMap>& plist,
                             AppConfigurationEnv env) {
    // The checks run in order and the first fault found is the one reported. Past the "AppKey"
    // checks the key is known to be usable, so the missing base URL must be the cause and only the
    // environment is left to explain.
    if (!plist) {
        return path + ": not a property-list dictionary";
    }
    const Value* key = plist->find("AppKey");
    if (!key) {
        return path + ": no \"AppKey\" entry";
    }
    if (!key->isText()) {
        return path + ": \"AppKey\" is not text";
    }
    if (key->text()->empty()) {
        return path + ": \"AppKey\" is empty";
    }
    const Value* name = plist->find("Environment");
    // Tested before the entry itself, since an environment can be in force from an earlier
    // setEnv() even when the file names none.
    if (env != AppConfigurationEnv::notSet) {
        return path + ": the environment has no REST host in the kit's settings";
    }
    if (!name) {
        return path + ": no \"Environment\" entry, and no earlier one is in force";
    }
    if (!name->isText()) {
        return path + ": \"Environment\" is not text, and no earlier one is in force";
    }
    return path + ": \"Environment\" is " + shown(*name->text()) +
           ", not one of prod, production, dev, development, test";
}

// The property list as analytics metadata: everything but the app key, which
// is a credential of the host and must not travel with the records.
std::optional<ValueMap> analyticsMetaData(const std::optional<ValueMap>& plist) {
    if (!plist) {
        return std::nullopt;
    }
    // Works on a copy because configure() still passes the original to corruptionReason(), which
    // would otherwise report "AppKey" as missing.
    ValueMap copy = *plist;
    copy.erase("AppKey");
    return copy;
}

// configure() runs on the host's thread; its analytics record hops to the
// main queue like every other change of kit state.
void recordConfigure(const char* label, std::optional<ValueMap> metaData) {
    // The label is captured as a bare pointer and read later on the main queue, so callers must
    // pass text that outlives the call, such as a string literal. The metadata is moved into the
    // task.
    platform::Runtime::current().mainQueue().post([label, metaData = std::move(metaData)] {
        SDKAnalyticsManager::trackEvent(AnalyticsEventName::configureSDK(),
                                        AnalyticsEventAction::response, label, metaData);
    });
}
}  // namespace

void configure() {
    auto& rt = platform::Runtime::current();
    // 1. The property list in the host's bundle.
    auto path = rt.bundle().pathForResource(kPlistName, "plist");
    if (!path) {
        recordConfigure("plist_file_not_exist", std::nullopt);
        // The code below dereferences path, so it relies on this call not returning.
        platform::fatalError(std::string(kNoFileMessage) +
                             "\nsearched: " + rt.bundle().resourceLocation(kPlistName, "plist"));
    }
    // 2. Read as a dictionary; anything else counts as no dictionary.
    std::optional<ValueMap> plist;
    if (auto value = platform::readPropertyListFile(*path); value && value->isMap()) {
        // Copied out because value ends with the if statement.
        plist = *value->map();
    }
    // 3. The app key, when it is text.
    std::string key;
    // A missing dictionary, a missing entry and a non-text entry all leave key empty, so step 6
    // needs just one test for them.
    if (plist) {
        if (const Value* v = plist->find("AppKey"); v && v->isText()) {
            key = *v->text();
        }
    }
    // 4. The environment, when it is text; otherwise the previous one stays.
    if (plist) {
        if (const Value* v = plist->find("Environment"); v && v->isText()) {
            // Has to come before step 5, which reads the environment back. Unrecognised text does
            // not keep the previous environment: setEnv() stores notSet for it.
            setEnv(*v->text());
        }
    }
    // 5. The base URL of the environment.
    const std::string url = baseUrlFor(environment());
    ConfigureHooks hooks;
    {
        auto& s = detail::appState();
        std::lock_guard lock(s.mutex);
        s.appKey = key;
        s.baseUrl = url;
        // The hooks are copied so that they can run after the lock is released; a hook that calls
        // appKey() or baseUrl() would otherwise lock a mutex its own thread already holds.
        hooks = s.hooks;
    }
    // 6. Both are required.
    if (key.empty() || url.empty()) {
        recordConfigure("fail", analyticsMetaData(plist));
        platform::fatalError(std::string(kCorruptedMessage) + "\n" +
                             corruptionReason(*path, plist, environment()));
    }
    // 7. Configured.
    {
        auto& s = detail::appState();
        std::lock_guard lock(s.mutex);
        // Set after the key and URL are stored and before the hooks run, so a hook already sees
        // didConfigureApp() as true.
        s.didConfigureApp = true;
    }
    // 8, 9. The two background refreshes; nothing is taken from their outcome.
    if (hooks.refreshTokenIfNeeded) {
        // Runs on the thread that called configure(); an unset hook is skipped.
        hooks.refreshTokenIfNeeded();
    }
    if (hooks.updateRobotDetailsIfNeeded) {
        hooks.updateRobotDetailsIfNeeded();
    }
    // 10.
    recordConfigure("success", analyticsMetaData(plist));
}

}  // namespace app

// Joins the two bundle entries: "1.2" and "34" give "V1.2b34". A missing or non-text entry adds
// nothing, so without both the result is "Vb".
std::string QuellarionApp::SDKVersion() {
    const ValueMap info = platform::Runtime::current().bundle().kitInfoDictionary();
    auto entry = [&](const char* key) -> std::string {
        if (const Value* v = info.find(key); v && v->isText()) {
            return *v->text();
        }
        return "";
    };
    // Appended piece by piece: GCC 12 at -O3 reports a false overlap inside
    // `"literal" + std::string`.
    std::string version = "V";
    version += entry("CFBundleShortVersionString");
    version += 'b';
    version += entry("CFBundleVersion");
    return version;
}

bool QuellarionApp::isDebugEnabled() {
    return detail::appState().isDebugEnabled.isOn();
}

void QuellarionApp::setIsDebugEnabled(bool enabled) {
    detail::appState().isDebugEnabled.set(enabled);
}

std::shared_ptr<QuellarionLogsProtocol> QuellarionApp::logsDelegate() {
    auto& s = detail::appState();
    std::lock_guard lock(s.mutex);
    // Null once the host has released its delegate, because setLogsDelegate() does not keep it
    // alive.
    return s.logsDelegate.lock();
}

void QuellarionApp::setLogsDelegate(const std::shared_ptr<QuellarionLogsProtocol>& delegate) {
    auto& s = detail::appState();
    std::lock_guard lock(s.mutex);
    s.logsDelegate = delegate;
}

QuellarionSettings QuellarionApp::settings() {
    auto& rt = platform::Runtime::current();
    QuellarionSettings out;
    {
        auto& s = detail::appState();
        std::lock_guard lock(s.mutex);
        out = s.settings;
    }
    // The stored settings have their directories cleared by setSettings(), so the values in use
    // are taken from the runtime.
    out.bundleDirectory = rt.options().bundleDirectory;
    out.dataDirectory = rt.options().dataDirectory;
    return out;
}

// Replaces the stored settings as a whole, REST hosts and timeout included. A directory left unset
// keeps the runtime's current one.
void QuellarionApp::setSettings(const QuellarionSettings& settings) {
    auto& rt = platform::Runtime::current();
    std::string previousCaFile;
    {
        auto& s = detail::appState();
        std::lock_guard lock(s.mutex);
        // Has to be read before the assignment below overwrites it; the comparison at the end
        // needs the old value.
        previousCaFile = s.settings.caFile;
        s.settings = settings;
        // The directories are the runtime's own (see settings()).
        s.settings.bundleDirectory.reset();
        s.settings.dataDirectory.reset();
    }
    // A directory is changed only when it differs: changing it reopens the
    // bundle and the defaults store.
    if (settings.bundleDirectory && settings.bundleDirectory != rt.options().bundleDirectory) {
        rt.setBundleDirectory(*settings.bundleDirectory);
    }
    if (settings.dataDirectory && settings.dataDirectory != rt.options().dataDirectory) {
        rt.setDataDirectory(*settings.dataDirectory);
    }
    // A non-empty file is passed on even when unchanged. An empty one is passed on only to clear
    // an earlier file: "a.pem" then "" reaches the client, "" then "" does not.
    if (!settings.caFile.empty() || settings.caFile != previousCaFile) {
        rt.layer<platform::HttpClient>()->setCaFile(settings.caFile);
    }
}

// Goes straight to the runtime, without the comparison setSettings() makes first.
void QuellarionApp::setBundleDirectory(const std::string& directory) {
    platform::Runtime::current().setBundleDirectory(directory);
}

void QuellarionApp::setDataDirectory(const std::string& directory) {
    platform::Runtime::current().setDataDirectory(directory);
}

}  // namespace quellarion
