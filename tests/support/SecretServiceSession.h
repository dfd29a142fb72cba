#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/ScopedEnv.h"

namespace quellarion::testing {

// A Secret Service of the test's own: a private D-Bus bus (its own
// configuration, its socket in the test's directory) with gnome-keyring-daemon
// on it, whose keyrings live in the test's directory and whose login keyring
// is created or unlocked with a test password fed on its standard input. The
// machine's own session bus is never used: while the session runs, the test
// process's DBUS_SESSION_BUS_ADDRESS names the private bus (the old value is
// back after stop()). The processes are started and stopped by pid with bounded waits,
// end with the test process, and are stopped on destruction.
class SecretServiceSession {
  public:
    // The programs it runs, or empty when one is not installed.
    static std::string busProgram();
    static std::string keyringProgram();
    // Why a test cannot have a session here (empty when it can).
    static std::string unavailableReason();

    // `dir` holds the socket, the keyrings and the logs; it outlives the session.
    explicit SecretServiceSession(std::string dir, std::string password = "test-password");
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    // Starts the bus and the service; true once the service owns its name.
    bool start(std::chrono::milliseconds bound = std::chrono::milliseconds(10000));
    // Stops the service and the bus. Idempotent.
    void stop();

    // The service alone: started again on the same keyrings (true once it
    // owns its name), stopped (SIGTERM, then SIGKILL after a bounded wait),
    // killed at once, paused (it keeps its name and the bus queues the calls
    // to it, which it never answers) and resumed.
    bool startService(std::chrono::milliseconds bound = std::chrono::milliseconds(10000));
    void stopService();
    void killService();
    void pauseService();
    void resumeService();
    bool serviceRunning() const { return m_servicePid > 0; }

    // Locks the login keyring (the default collection) through the service's
    // own interface; true when the service did.
    bool lockDefaultCollection();

    // The bus address for DBUS_SESSION_BUS_ADDRESS or the code under test.
    const std::string& address() const { return m_address; }
    // The bus's and the service's output, for a failing test's message.
    std::string log() const;

  private:
    bool startBus(std::chrono::milliseconds bound);
    void stopBus();
    pid_t spawn(const std::vector<std::string>& argv, const std::string& input,
                const std::string& logFile) const;

    std::string m_dir;
    std::string m_password;
    std::string m_socket;
    std::string m_address;
    pid_t m_busPid = -1;
    pid_t m_servicePid = -1;
    bool m_paused = false;
    std::unique_ptr<ScopedEnv> m_busVariable;
};

}  // namespace quellarion::testing
