/*
 * Runs a local DynamoDB API server as a node child process and builds signed requests for it.
 * start() takes the script path from program(), tries up to three ports and succeeds only when
 * both the server's log and its port show it is up. endpoint() and apiRequest() use the port of
 * the latest attempt, so they are meaningful only after start() returned true.
 */
#include "support/DynaliteServer.h"

#include <chrono>

#include <unistd.h>

#include <cstdlib>

namespace quellarion::testing {

using namespace std::chrono_literals;

std::string DynaliteServer::program() {
    // Without the variable the path is relative, so the tests must then run from the repository
    // root.
    const char* source = std::getenv("QUELLARION_SOURCE_DIR");
    const std::string cli =
        std::string(source ? source : ".") + "/tests/peers/node_modules/dynalite/cli.js";
    if (::access(cli.c_str(), R_OK) != 0 || std::system("command -v node >/dev/null 2>&1") != 0) {
        return {};
    }
    return cli;
}

bool DynaliteServer::start(const std::string& dir) {
    const std::string cli = program();
    if (cli.empty() || running()) {
        return false;
    }
    // A port taken between the probe and dynalite's bind: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freeLoopbackPort();
        // A failed launch ends the search at once, since another port would not help; only a
        // server that does not come up is retried.
        if (!m_process.start("node",
                             {cli, "--host", "127.0.0.1", "--port", std::to_string(m_port),
                              "--createTableMs", "0", "--deleteTableMs", "0"},
                             dir + "/dynalite.log")) {
            return false;
        }
        // Its "listening" line, not only an accepting port: a port taken
        // between the probe and dynalite's bind accepts for its other owner.
        const auto listening = [this] {
            return m_process.log().find("Dynalite listening at") != std::string::npos;
        };
        const int port = m_port;
        // Each attempt may wait 15 s for the log line, so three silent ones take about 45 s before
        // start() gives up.
        if (m_process.waitUntil(listening, 15000ms) && acceptsOnLoopback(port)) {
            return true;
        }
        m_process.stop();
    }
    return false;
}

std::string DynaliteServer::endpoint() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

platform::HttpRequest DynaliteServer::apiRequest(const std::string& target, const std::string& body,
                                                 const std::string& region,
                                                 const platform::AwsCredentials& owner) const {
    platform::AwsSigV4::Request r;
    // The signature covers the host with its port, so this must stay the same authority as in
    // endpoint().
    r.host = "127.0.0.1:" + std::to_string(m_port);
    r.headers = {{"content-type", "application/x-amz-json-1.0"},
                 {"x-amz-target", "DynamoDB_20120810." + target}};
    r.payload = body;
    const auto signedHeaders = platform::AwsSigV4("dynamodb", region)
                                   .signHeaders(r, owner, std::chrono::system_clock::now());
    platform::HttpRequest request;
    request.method = "POST";
    request.url = endpoint() + "/";
    request.headers = r.headers;
    request.headers.insert(request.headers.end(), signedHeaders.headers.begin(),
                           signedHeaders.headers.end());
    request.body = r.payload;
    return request;
}

}  // namespace quellarion::testing
