/*
 * Runs a mosquitto program for a test: start() picks free ports, writes a configuration file,
 * launches the process and polls the listeners until they accept connections. The port fields are
 * set there and the URI builders read them, so a URI is meaningful only after a successful start.
 * Signals, waiting and log reading go through m_process.
 */
#include "support/MosquittoBroker.h"

#include <unistd.h>

#include <fstream>

namespace quellarion::testing {

// Tries fixed install paths in order and takes the first one this user may execute; PATH is not
// consulted.
std::string MosquittoBroker::program() {
    for (const char* path :
         {"/usr/sbin/mosquitto", "/usr/local/sbin/mosquitto", "/usr/bin/mosquitto"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

MosquittoBroker::MosquittoBroker() = default;

MosquittoBroker::~MosquittoBroker() {
    stop();
}

bool MosquittoBroker::start(const std::string& dir, const Options& options) {
    const std::string exe = program();
    if (exe.empty() || running()) {
        return false;
    }
    // A port taken between the probe and the broker's bind: try again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // New ports on each attempt, so that a collision is not simply repeated. A wss port of 0
        // means no TLS listener, and later steps test for it.
        m_tcpPort = freeLoopbackPort();
        m_wsPort = freeLoopbackPort();
        m_wssPort = options.certFile.empty() || options.caFile.empty() ? 0 : freeLoopbackPort();
        const std::string conf = dir + "/mosquitto.conf";
        m_logFile = dir + "/mosquitto.log";
        {
            // The inner scope closes the stream, so the configuration is written out before the
            // broker is launched.
            std::ofstream out(conf, std::ios::trunc);
            // As root the broker would change to its own user, which cannot
            // read the test's key file (mode 0600).
            out << "user root\n"
                << "per_listener_settings false\n"
                << "allow_anonymous true\n"
                << "persistence false\n"
                << "set_tcp_nodelay true\n"
                << "log_dest stderr\n"
                << (options.logEverything ? "log_type all\n"
                                          : "log_type error\nlog_type warning\nlog_type notice\n"
                                            "log_type information\n")
                << "listener " << m_tcpPort << " 127.0.0.1\n"
                << "socket_domain ipv4\n"
                << "listener " << m_wsPort << " 127.0.0.1\n"
                << "socket_domain ipv4\n"
                << "protocol websockets\n";
            if (m_wssPort) {
                out << "listener " << m_wssPort << " 127.0.0.1\n"
                    << "socket_domain ipv4\n"
                    << "protocol websockets\n"
                    << "cafile " << options.caFile << "\n"
                    << "certfile " << options.certFile << "\n"
                    << "keyfile " << options.keyFile << "\n";
            }
            if (!out) {
                return false;
            }
        }
        if (!m_process.start(exe, {"-c", conf}, m_logFile)) {
            return false;
        }
        const int tcp = m_tcpPort, ws = m_wsPort, wss = m_wssPort;
        if (m_process.waitUntil(
                [=] {
                    // A wss port of 0 counts as ready, so two listeners are enough without TLS.
                    return acceptsOnLoopback(tcp) && acceptsOnLoopback(ws) &&
                           (!wss || acceptsOnLoopback(wss));
                },
                options.startBound)) {
            // A port taken between the probe and the broker's bind accepts for
            // its other owner: the broker then says it could not listen.
            if (m_process.log().find("Error:") == std::string::npos) {
                return true;
            }
            // The process must be gone before the next attempt, since PeerProcess::start() refuses
            // while one is running.
            m_process.stop();
        }
    }
    return false;
}

void MosquittoBroker::stop() {
    m_process.stop();
}

void MosquittoBroker::kill() {
    m_process.kill();
}

std::string MosquittoBroker::tcpUri() const {
    return "tcp://127.0.0.1:" + std::to_string(m_tcpPort);
}

std::string MosquittoBroker::wsUri(const std::string& pathAndQuery) const {
    return "ws://127.0.0.1:" + std::to_string(m_wsPort) + pathAndQuery;
}

// Without the certificate options the port is 0, so the result names no listener.
std::string MosquittoBroker::wssUri(const std::string& pathAndQuery) const {
    return "wss://127.0.0.1:" + std::to_string(m_wssPort) + pathAndQuery;
}

std::string MosquittoBroker::log() const {
    return m_process.log();
}

}  // namespace quellarion::testing
