// An example host application of the kit: it configures the kit from the
// QuellarionSDK-Info.plist beside it, starts a maker-server simulator in this
// process (HTTPS on 127.0.0.1 with a certificate made for the run), signs a
// demo user in against it and prints the user's host dictionary with the
// credentials masked.
#include <quellarion/Quellarion.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

// The demo's own server: not part of the kit.
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"

namespace {

class PrintingLogs final : public quellarion::QuellarionLogsProtocol {
  public:
    void qelLogs(const std::string& log) override { std::cout << "[kit] " << log << std::endl; }
};

// The user's host dictionary with every credential replaced.
quellarion::Value masked(const quellarion::Value& user) {
    const quellarion::ValueMap* map = user.map();
    if (!map) {
        return user;
    }
    quellarion::ValueMap out;
    for (const auto& [key, value] : *map) {
        const bool secret =
            key == "token" || key == "refresh_token" || key == "mob_token" || key == "accessKey";
        out.set(key, secret ? quellarion::Value("********") : value);
    }
    return quellarion::Value(std::move(out));
}

// A directory of the run, removed at the end.
struct RunDirectory {
    std::filesystem::path path;
    RunDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quellarion-host-app-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data())) {
            path = made;
        }
    }
    ~RunDirectory() {
        std::error_code ec;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ec);
        }
    }
};

}  // namespace

int main() {
    using namespace quellarion;
    RunDirectory run;
    if (run.path.empty()) {
        std::cerr << "cannot make a directory for the run" << std::endl;
        return 1;
    }
    auto certs = sim::TestCertificates::generate(run.path.string());
    if (!certs) {
        std::cerr << "cannot make the simulator's certificate" << std::endl;
        return 1;
    }
    sim::MakerServerSimulator server({certs->certFile, certs->keyFile, 0});
    if (!server.start()) {
        std::cerr << "cannot start the maker-server simulator" << std::endl;
        return 1;
    }
    sim::SimAccount demo;
    demo.email = "demo@example.com";
    demo.password = "demo password & more";
    demo.firstName = "Demo";
    demo.lastName = "User";
    server.addAccount(demo);
    std::cout << "maker-server simulator on " << server.origin() << std::endl;

    auto logs = std::make_shared<PrintingLogs>();
    QuellarionApp::setLogsDelegate(logs);
    QuellarionApp::setIsDebugEnabled(true);
    // Demo only: the settings point the kit at the simulator (the plist names
    // the test environment) and make it trust the simulator's certificate
    // authority; the kit keeps this run's state apart from any other. A real
    // host keeps the default hosts and authorities.
    QuellarionSettings settings = QuellarionApp::settings();
    settings.test.restHost = server.hostAndPort();
    settings.caFile = certs->caFile;
    settings.dataDirectory = (run.path / "data").string();
    QuellarionApp::setSettings(settings);

    QuellarionApp::configure();
    std::cout << "Quellarion SDK " << QuellarionApp::SDKVersion() << " configured" << std::endl;

    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    StatusDictionary status;
    Value user;
    QuellarionLoginManager::login(demo.email, demo.password,
                                  [&](const StatusDictionary& s, const Value& u) {
                                      std::lock_guard lock(mutex);
                                      status = s;
                                      user = u;
                                      done = true;
                                      answered.notify_all();
                                  });
    {
        std::unique_lock lock(mutex);
        answered.wait_for(lock, std::chrono::seconds(40), [&] { return done; });
    }

    int rc = 0;
    if (!done) {
        std::cout << "no answer from the kit" << std::endl;
        rc = 1;
    } else {
        for (const auto& [code, description] : status) {
            std::cout << "sign-in: " << code << " " << description << std::endl;
        }
        if (status.count("1") == 1 && user.map()) {
            std::cout << "signed-in user:\n" << masked(user).json() << std::endl;
        } else {
            rc = 1;
        }
    }

    // Leave nothing behind: the stored user and its credentials go with the sign-out.
    QuellarionLoginManager::logout();
    QuellarionRuntime::runFor(std::chrono::milliseconds(100));
    QuellarionRuntime::shutdown();
    server.stop();
    return rc;
}
