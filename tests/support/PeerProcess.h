#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quellarion::testing {

// A port on 127.0.0.1 that was free a moment ago (the kernel's choice for port 0).
int freeLoopbackPort();
// True when something accepts TCP connections on 127.0.0.1:port.
bool acceptsOnLoopback(int port);

// A peer program of a test, run as a child process with its output in a log
// file, stopped by its pid with bounded waits (SIGTERM, then SIGKILL), and on
// destruction. It dies with this process also when this process is killed
// (spawnChild()).
class PeerProcess {
  public:
    PeerProcess() = default;
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Starts `program` with `args` (standard input /dev/null, output to
    // `logFile`); false when it could not be started.
    bool start(const std::string& program, const std::vector<std::string>& args,
               const std::string& logFile);
    // Waits until ready() holds, at most `bound`; false (and the process
    // stopped) when it ended or did not become ready in time.
    template <class Ready>
    bool waitUntil(Ready ready, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < deadline) {
            if (ended()) {
                return false;
            }
            if (ready()) {
                return true;
            }
            pause();
        }
        stop();
        return false;
    }
    // SIGTERM, then SIGKILL after a bounded wait. Idempotent.
    void stop();
    // SIGKILL at once.
    void kill();
    // SIGSTOP and SIGCONT: a stopped peer keeps its connections open and
    // answers nothing (a half-open link). stop() resumes it first.
    void suspend();
    void resume();
    bool running() const { return m_pid > 0; }
    std::string log() const;

  private:
    bool ended();
    static void pause();
    pid_t m_pid = -1;
    std::string m_logFile;
};

}  // namespace quellarion::testing
