/*
 * Runs a private D-Bus daemon and a keyring daemon on it as child processes, with their files
 * under one directory. start() brings up the bus, points this process's bus variable at it, then
 * brings up the service; stop() undoes this in reverse. spawn() gives the children their
 * environment, input and log, and both start methods poll until the new process answers, ends or
 * runs out of time. A positive pid member means that process counts as running, and the other
 * methods decide by it.
 */
#include "support/SecretServiceSession.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/linux/SecretServiceSecureStore.h"
#include "support/ChildProcess.h"

namespace quellarion::testing {

namespace {

using namespace std::chrono_literals;

// Takes the first path this process may execute, so the order of the list is the order of
// preference; empty when there is none.
std::string firstExecutable(std::initializer_list<const char*> paths) {
    for (const char* path : paths) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return {};
}

// Connects for real instead of looking for the file, because a socket file can exist with nobody
// listening on it.
bool socketAccepts(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The zeroed struct and the one byte held back keep the path terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A file that cannot be opened reads as an empty string, so log() also works before a process has
// written anything.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string SecretServiceSession::busProgram() {
    return firstExecutable({"/usr/bin/dbus-daemon", "/bin/dbus-daemon"});
}

std::string SecretServiceSession::keyringProgram() {
    return firstExecutable({"/usr/bin/gnome-keyring-daemon", "/bin/gnome-keyring-daemon"});
}

std::string SecretServiceSession::unavailableReason() {
    if (busProgram().empty()) {
        return "dbus-daemon is not installed (scripts/install-deps.sh installs it)";
    }
    if (keyringProgram().empty()) {
        return "gnome-keyring-daemon is not installed (scripts/install-deps.sh installs it)";
    }
    return {};
}

SecretServiceSession::SecretServiceSession(std::string dir, std::string password)
    : m_dir(std::move(dir)), m_password(std::move(password)) {
    m_socket = m_dir + "/bus";
    m_address = "unix:path=" + m_socket;
}

SecretServiceSession::~SecretServiceSession() {
    stop();
}

pid_t SecretServiceSession::spawn(const std::vector<std::string>& argv, const std::string& input,
                                  const std::string& logFile) const {
    // This is the whole environment handed to the child. Home and the XDG directories lie under
    // m_dir, which keeps the daemons away from the user's own keyrings and settings.
    std::vector<std::string> env = {
        "HOME=" + m_dir + "/home",
        "XDG_DATA_HOME=" + m_dir + "/data",
        "XDG_CONFIG_HOME=" + m_dir + "/config",
        "XDG_CACHE_HOME=" + m_dir + "/cache",
        "XDG_RUNTIME_DIR=" + m_dir + "/run",
        "DBUS_SESSION_BUS_ADDRESS=" + m_address,
        "PATH=/usr/bin:/bin",
        "LANG=C",
    };
    // The result is ignored because the directories already exist from the second spawn on.
    for (const char* sub : {"/home", "/data", "/config", "/cache", "/run"}) {
        ::mkdir((m_dir + sub).c_str(), 0700);
    }
    int pipeFds[2];
    // Close-on-exec matters for the write end: a copy left open in the child would keep it from
    // ever seeing the end of its input.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return -1;
    }
    // Appending keeps the output of earlier runs when a service is started again on the same log.
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // The process ends with the test, whatever way the test ends.
    const pid_t pid = spawnChild({argv, env, pipeFds[0], log, log});
    ::close(pipeFds[0]);
    if (log >= 0) {
        ::close(log);
    }
    if (pid > 0 && !input.empty()) {
        // A pipe holds far more than a password; the child reads it at leisure.
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], input.data(), input.size());
    }
    ::close(pipeFds[1]);
    return pid;
}

bool SecretServiceSession::startBus(std::chrono::milliseconds bound) {
    // A bus that is already up is kept, with its address and its clients.
    if (m_busPid > 0) {
        return true;
    }
    const std::string conf = m_dir + "/bus.conf";
    {
        // The inner scope closes the stream, so the configuration is written out before the daemon
        // opens it.
        std::ofstream out(conf, std::ios::trunc);
        out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>"
            << m_address
            << "</listen>\n"
               "  <auth>EXTERNAL</auth>\n"
               "  <policy context=\"default\">\n"
               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
               "    <allow eavesdrop=\"true\"/>\n"
               "    <allow own=\"*\"/>\n"
               "  </policy>\n"
               "</busconfig>\n";
        if (!out) {
            return false;
        }
    }
    ::unlink(m_socket.c_str());
    // The socket path has to be free by now, since binding to an existing file fails. With
    // --nofork the spawned pid stays the daemon's own, the one that later signals must reach.
    m_busPid = spawn({busProgram(), "--config-file=" + conf, "--nofork", "--nopidfile"}, "",
                     m_dir + "/bus.log");
    if (m_busPid <= 0) {
        m_busPid = -1;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before the socket, so a daemon that exits early ends the wait at once instead of
        // using up the bound.
        if (childEnded(m_busPid)) {
            return false;
        }
        if (socketAccepts(m_socket)) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    stopBus();
    return false;
}

void SecretServiceSession::stopBus() {
    stopChild(m_busPid, 3000ms);
}

bool SecretServiceSession::startService(std::chrono::milliseconds bound) {
    // An already running service gives true and a missing bus gives false; neither spawns
    // anything.
    if (m_servicePid > 0 || m_busPid <= 0) {
        return m_servicePid > 0;
    }
    m_paused = false;
    // --unlock takes the password from standard input, which spawn() writes and then closes.
    // --foreground keeps the daemon under the spawned pid.
    m_servicePid = spawn({keyringProgram(), "--foreground", "--unlock", "--components=secrets"},
                         m_password, m_dir + "/keyring.log");
    if (m_servicePid <= 0) {
        m_servicePid = -1;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        if (childEnded(m_servicePid)) {
            return false;
        }
        // A live process is not enough: the service is ready only once it can be reached over the
        // bus. Each probe gets 500 ms, within the polling loop.
        if (platform::secretServiceAvailable(m_address, 500ms)) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    stopService();
    return false;
}

bool SecretServiceSession::start(std::chrono::milliseconds bound) {
    if (!unavailableReason().empty()) {
        return false;
    }
    // The bus and the service each get the full bound, so with the default of 10 s the two waits
    // can add up to about 20 s.
    if (!startBus(bound)) {
        return false;
    }
    // Set only once the bus accepts connections, so a failed bus start leaves the variable as it
    // was. A failed service start goes through stop(), which resets it.
    m_busVariable = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", m_address.c_str());
    if (!startService(bound)) {
        stop();
        return false;
    }
    return true;
}

// The service goes first, while its bus is still there, and the variable is released last.
void SecretServiceSession::stop() {
    stopService();
    stopBus();
    m_busVariable.reset();
}

void SecretServiceSession::stopService() {
    stopChild(m_servicePid, 3000ms);
    // The flag belongs to the process that has just gone; the next one starts unpaused.
    m_paused = false;
}

void SecretServiceSession::killService() {
    killChild(m_servicePid);
    m_paused = false;
}

void SecretServiceSession::pauseService() {
    if (m_servicePid > 0 && !m_paused) {
        // Set only when the signal was delivered, so resumeService() continues just what was
        // really stopped here.
        m_paused = ::kill(m_servicePid, SIGSTOP) == 0;
    }
}

void SecretServiceSession::resumeService() {
    if (m_servicePid > 0 && m_paused) {
        ::kill(m_servicePid, SIGCONT);
        m_paused = false;
    }
}

// Sends the Lock call with dbus-send as a short-lived child and takes its exit status as the
// answer. Needs a running service.
bool SecretServiceSession::lockDefaultCollection() {
    const std::string sender = firstExecutable({"/usr/bin/dbus-send", "/bin/dbus-send"});
    if (sender.empty() || m_servicePid <= 0) {
        return false;
    }
    // The 5000 ms reply timeout is shorter than the 6000 ms wait below, so an unanswered call
    // normally ends by dbus-send's own timeout and not by being stopped.
    pid_t pid = spawn({sender, "--bus=" + m_address, "--print-reply", "--reply-timeout=5000",
                       "--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                       "org.freedesktop.Secret.Service.Lock",
                       "array:objpath:/org/freedesktop/secrets/aliases/default"},
                      "", m_dir + "/lock.log");
    if (pid <= 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + 6000ms;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            // The child is reaped at this point. Death by a signal counts as failure, as does a
            // non-zero exit.
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        if (r < 0) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    // The pid is held only in this method, so a sender that is still running must be ended before
    // returning.
    stopChild(pid, 3000ms);
    return false;
}

std::string SecretServiceSession::log() const {
    return "bus:\n" + readFile(m_dir + "/bus.log") + "\nkeyring:\n" +
           readFile(m_dir + "/keyring.log") + "\nlock:\n" + readFile(m_dir + "/lock.log");
}

}  // namespace quellarion::testing
