#include "support/MosquittoBroker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace quellarion::testing {

namespace {

using namespace std::chrono_literals;

// A port that was free a moment ago (the kernel's choice for port 0).
int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

bool accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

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
        m_tcpPort = freePort();
        m_wsPort = freePort();
        m_wssPort = options.certFile.empty() || options.caFile.empty() ? 0 : freePort();
        const std::string conf = dir + "/mosquitto.conf";
        m_logFile = dir + "/mosquitto.log";
        {
            std::ofstream out(conf, std::ios::trunc);
            // As root the broker would change to its own user, which cannot
            // read the test's key file (mode 0600).
            out << "user root\n"
                << "per_listener_settings false\n"
                << "allow_anonymous true\n"
                << "persistence false\n"
                << "set_tcp_nodelay true\n"
                << "log_dest stderr\n"
                << "log_type error\nlog_type warning\nlog_type notice\nlog_type information\n"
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
        const pid_t pid = ::fork();
        if (pid < 0) {
            return false;
        }
        if (pid == 0) {
            const int log = ::open(m_logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = ::open("/dev/null", O_RDONLY);
            if (log >= 0) {
                ::dup2(log, 1);
                ::dup2(log, 2);
            }
            if (null >= 0) {
                ::dup2(null, 0);
            }
            ::execl(exe.c_str(), exe.c_str(), "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_pid = pid;
        const auto deadline = std::chrono::steady_clock::now() + options.startBound;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;  // it ended (a port taken, most likely)
                break;
            }
            if (accepts(m_tcpPort) && accepts(m_wsPort) && (!m_wssPort || accepts(m_wssPort))) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        stop();
    }
    return false;
}

void MosquittoBroker::reap(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || r < 0) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(5ms);
    }
}

void MosquittoBroker::stop() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGTERM);
    reap(3000ms);
    if (m_pid > 0) {
        kill();
    }
}

void MosquittoBroker::kill() {
    if (m_pid <= 0) {
        return;
    }
    ::kill(m_pid, SIGKILL);
    reap(3000ms);
    m_pid = -1;
}

std::string MosquittoBroker::tcpUri() const {
    return "tcp://127.0.0.1:" + std::to_string(m_tcpPort);
}

std::string MosquittoBroker::wsUri(const std::string& pathAndQuery) const {
    return "ws://127.0.0.1:" + std::to_string(m_wsPort) + pathAndQuery;
}

std::string MosquittoBroker::wssUri(const std::string& pathAndQuery) const {
    return "wss://127.0.0.1:" + std::to_string(m_wssPort) + pathAndQuery;
}

std::string MosquittoBroker::log() const {
    std::ifstream in(m_logFile);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace quellarion::testing
