#pragma once

#include <chrono>
#include <string>

#include "support/PeerProcess.h"

namespace quellarion::testing {

// A mosquitto broker of the test's own on 127.0.0.1: a plain TCP listener (the
// broker does not start with WebSocket listeners only), a WebSocket listener
// and a TLS WebSocket listener, each on a free port. The TLS listener uses the
// certificate and key the test gives (made at run time). Started and stopped
// by pid, with bounded waits; stopped on destruction.
class MosquittoBroker {
  public:
    struct Options {
        // PEM files; all three or no TLS listener.
        std::string caFile;
        std::string certFile;
        std::string keyFile;
        std::chrono::milliseconds startBound{5000};
        // Every line the broker can log (each packet it receives and sends),
        // for tests that read what reached it.
        bool logEverything = false;
    };

    // The mosquitto program, or empty when it is not installed.
    static std::string program();

    MosquittoBroker();
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    // Writes the configuration into `dir` and starts the broker; true once
    // every listener accepts connections.
    bool start(const std::string& dir, const Options& options);
    // SIGTERM, then SIGKILL after a bounded wait. Idempotent.
    void stop();
    // SIGKILL at once: the connections drop without a goodbye.
    void kill();
    // SIGSTOP / SIGCONT: the connections stay open and nothing is answered.
    void suspend() { m_process.suspend(); }
    void resume() { m_process.resume(); }
    bool running() const { return m_process.running(); }

    int tcpPort() const { return m_tcpPort; }
    int wsPort() const { return m_wsPort; }
    int wssPort() const { return m_wssPort; }
    std::string tcpUri() const;
    std::string wsUri(const std::string& pathAndQuery = "/mqtt") const;
    std::string wssUri(const std::string& pathAndQuery = "/mqtt") const;
    // The broker's own output (its log), for a failing test's message.
    std::string log() const;

  private:
    PeerProcess m_process;
    int m_tcpPort = 0;
    int m_wsPort = 0;
    int m_wssPort = 0;
    std::string m_logFile;
};

}  // namespace quellarion::testing
