// A host program built against the installed kit: public headers only.
#include <quellarion/Quellarion.h>

#include <cstring>
#include <iostream>

// Failed checks are gathered in `ok` instead of ending the run, so the later steps still execute;
// the exit code is 0 only when all of them held.
int main() {
    using namespace quellarion;
    const std::string version = QuellarionApp::SDKVersion();
    std::cout << version << "\n";
    // `rfind` with position 0 tests for a prefix. The comparison stops after 12 characters, the
    // length of the marker, so the text after it may vary.
    bool ok = version.rfind("V", 0) == 0 && QuellarionIoTSDKVersionNumber == 2.0 &&
              std::strncmp(reinterpret_cast<const char*>(QuellarionIoTSDKVersionString),
                           "@(#)PROGRAM:", 12) == 0;

    // The settings surface round-trips.
    QuellarionSettings settings = QuellarionApp::settings();
    settings.test.restHost = "127.0.0.1:9";
    settings.requestTimeout = std::chrono::milliseconds(1000);
    QuellarionApp::setSettings(settings);
    // Read back through a fresh call, since the local copy would match in any case.
    ok = ok && QuellarionApp::settings().test.restHost == "127.0.0.1:9" &&
         QuellarionApp::settings().requestTimeout == std::chrono::milliseconds(1000);

    // After shutdown a call completes at once, with a failure a host can compare.
    QuellarionRuntime::shutdown();
    int calls = 0;
    StatusDictionary status;
    // The handler captures locals by reference and is expected to run before `login` returns;
    // `calls == 1` below checks that.
    QuellarionLoginManager::login("user@example.com", "secret",
                                  [&](const StatusDictionary& s, const Value& user) {
                                      ++calls;
                                      status = s;
                                      ok = ok && user.isNull();
                                  });
    const std::string generalError = StatusCode::generalError("").code();
    ok = ok && calls == 1 && status.count(generalError) == 1;
    std::cout << (ok ? "ok" : "failed") << "\n";
    return ok ? 0 : 1;
}
