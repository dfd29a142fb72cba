#pragma once

#include <string>

#include "platform/AwsSigV4.h"
#include "platform/HttpClient.h"
#include "support/PeerProcess.h"

namespace quellarion::testing {

// A dynalite of the test's own (the DynamoDB peer, from the repository's
// tests/peers node packages) on 127.0.0.1 on a free port, its tables in
// memory, a new table usable at once. Started and stopped by pid with bounded waits; stopped on
// destruction.
class DynaliteServer {
  public:
    // The dynalite program (its cli.js), or empty when node or the package is missing.
    static std::string program();

    // Starts it, logging into `dir`; true once it accepts connections.
    bool start(const std::string& dir);
    void stop() { m_process.stop(); }
    bool running() const { return m_process.running(); }

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT"
    std::string endpoint() const;
    std::string log() const { return m_process.log(); }

    // One request of the JSON API ("DynamoDB_20120810." + target) with a
    // JSON body, signed as `owner` in `region`: what a test sends to create
    // and fill its tables.
    platform::HttpRequest apiRequest(const std::string& target, const std::string& body,
                                     const std::string& region,
                                     const platform::AwsCredentials& owner) const;

  private:
    PeerProcess m_process;
    int m_port = 0;
};

}  // namespace quellarion::testing
