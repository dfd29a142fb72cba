/*
 * Runs one helper program as a child process, with its output and errors directed to a log file,
 * and offers loopback port probes for servers started this way. A positive m_pid marks a started
 * child: start() sets it, and the signal and stop methods act on it. log() reads the file by its
 * path, so it also works after the child has ended.
 */
#include "support/PeerProcess.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"

namespace quellarion::testing {

using namespace std::chrono_literals;

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    // The port in addr is 0, so the kernel picks a free one and getsockname() reads it back. The
    // socket is closed before the port is returned, so another process can take it first; a result
    // of 0 means failure.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

bool acceptsOnLoopback(int port) {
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

PeerProcess::~PeerProcess() {
    stop();
}

bool PeerProcess::start(const std::string& program, const std::vector<std::string>& args,
                        const std::string& logFile) {
    if (running()) {
        return false;
    }
    m_logFile = logFile;
    ChildSpec spec;
    spec.argv.push_back(program);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    // O_TRUNC empties the file, so log() shows only the latest run.
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    spec.output = log;
    spec.error = log;
    m_pid = spawnChild(spec);
    if (log >= 0) {
        ::close(log);
    }
    return m_pid > 0;
}

bool PeerProcess::ended() {
    return childEnded(m_pid);
}

void PeerProcess::pause() {
    std::this_thread::sleep_for(10ms);
}

void PeerProcess::stop() {
    stopChild(m_pid, 3000ms);
}

void PeerProcess::kill() {
    killChild(m_pid);
}

void PeerProcess::suspend() {
    // The check matters because kill() with pid 0 would stop the caller's whole process group.
    if (m_pid > 0) {
        ::kill(m_pid, SIGSTOP);
    }
}

void PeerProcess::resume() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGCONT);
    }
}

std::string PeerProcess::log() const {
    std::ifstream in(m_logFile);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace quellarion::testing
