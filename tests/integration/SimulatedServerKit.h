#pragma once

// A kit configured against the maker-server simulator over HTTPS on 127.0.0.1,
// for the integration tests that talk to the real HTTP client.

#include <memory>
#include <optional>
#include <string>

#include "account/LoginManagerInternal.h"
#include "platform/HttpClient.h"
#include "quellarion/QuellarionLoginManager.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"
#include "support/KitSetUp.h"
#include "support/Pump.h"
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

// Adds an account with this e-mail and password to the simulator's records;
// the account as the simulator holds it (with its id and tokens).
inline sim::SimAccount addAccount(sim::MakerServerSimulator& server, const std::string& email,
                                  const std::string& password) {
    sim::SimAccount account;
    account.email = email;
    account.password = password;
    return server.addAccount(account);
}

// Adds a robot to the simulator's records, owned by the account with that
// e-mail.
inline void addOwnedRobot(sim::MakerServerSimulator& server, const std::string& serialNumber,
                          const std::string& motorUnit, const std::string& ownerEmail) {
    sim::SimRobot robot;
    robot.serialNumber = serialNumber;
    robot.motorUnit = motorUnit;
    robot.ownerEmail = ownerEmail;
    server.addRobot(robot);
}

// Makes `dir` the bundle of `rt` with the host's property list (test
// environment), points the test environment's REST host at `server` and
// configures the kit without its start-up calls. The replies the server holds
// for release() do not hold the runtime's clock.
inline void configureKitAgainst(ScopedRuntime& rt, const TempDir& dir,
                                const sim::MakerServerSimulator& server) {
    rt.peers().addHeld(server.heldRequests());
    configureKitFor(rt, dir, server.hostAndPort());
}

// The same, with the kit's HTTP client trusting the test's CA.
inline void configureKitAgainst(ScopedRuntime& rt, const TempDir& dir,
                                const sim::MakerServerSimulator& server,
                                const sim::TestCertificates& certs) {
    configureKitAgainst(rt, dir, server);
    rt.runtime().layer<platform::HttpClient>()->setCaFile(certs.caFile);
}

// Signs the account in through the kit's login manager and waits for the
// answer; true when the kit then holds a signed-in user.
inline bool logInAs(const sim::SimAccount& account) {
    int calls = 0;
    QuellarionLoginManager::login(account.email, account.password,
                                  [&](const StatusDictionary&, const Value&) { ++calls; });
    return pumpUntil([&] { return calls > 0; }) &&
           detail::LoginManagerInternal::quellarionUser().has_value();
}

}  // namespace quellarion::testing
