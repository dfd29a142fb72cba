#pragma once

// A kit configured against the maker-server simulator over HTTPS on 127.0.0.1,
// for the integration tests that talk to the real HTTP client.

#include <memory>
#include <optional>
#include <string>

#include "foundation/AppConfiguration.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion::testing {

// Starts the simulator over HTTPS with a CA and server certificate made in
// `dir` for this test; null when either could not be had.
inline std::unique_ptr<sim::MakerServerSimulator> startHttpsServer(const TempDir& dir,
                                                                   sim::TestCertificates& certs) {
    auto made = sim::TestCertificates::generate(dir.path());
    if (!made) {
        return nullptr;
    }
    certs = *made;
    auto server = std::make_unique<sim::MakerServerSimulator>(
        sim::MakerServerSimulator::Options{certs.certFile, certs.keyFile, 0});
    if (!server->start()) {
        return nullptr;
    }
    return server;
}

// Makes `dir` the bundle of `rt` with the host's property list (test
// environment), points the test environment's REST host at `server` and
// configures the kit without its start-up calls.
inline void configureKitAgainst(ScopedRuntime& rt, const TempDir& dir,
                                const sim::MakerServerSimulator& server) {
    rt.bundle().bundleDirectory = dir.path();
    dir.write("QuellarionSDK-Info.plist",
              R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
              "<key>AppKey</key><string>app-key-1</string>"
              "<key>Environment</key><string>test</string></dict></plist>");
    app::setConfigureHooks({});
    app::setRestHost(AppConfigurationEnv::test, server.hostAndPort());
    app::configure();
}

}  // namespace quellarion::testing
