#include "support/DynaliteServer.h"

#include <unistd.h>

#include <cstdlib>

namespace quellarion::testing {

using namespace std::chrono_literals;

std::string DynaliteServer::program() {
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

}  // namespace quellarion::testing
