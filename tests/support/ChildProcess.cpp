#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace quellarion::testing {

namespace {

using namespace std::chrono_literals;

// The thread that forks every child. The kernel's parent-death signal follows
// the thread that forked, so a child forked by a short-lived thread (a test's
// helper thread, a worker of the kit) would be killed when that thread ends;
// this thread ends only with the process. Never destroyed: it may still wait
// for work while static destructors run.
class Spawner {
  public:
    static Spawner& current() {
        static std::mutex guard;
        static Spawner* spawner = nullptr;
        std::lock_guard lock(guard);
        // A forked copy of this process has no spawner thread: it makes its own.
        if (!spawner || spawner->m_owner != ::getpid()) {
            spawner = new Spawner;
        }
        return *spawner;
    }

    pid_t run(std::function<pid_t()> fork) {
        std::packaged_task<pid_t()> task(std::move(fork));
        auto result = task.get_future();
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_wake.notify_one();
        return result.get();
    }

  private:
    Spawner() : m_owner(::getpid()) {
        std::thread([this] { loop(); }).detach();
    }

    [[noreturn]] void loop() {
        for (;;) {
            std::packaged_task<pid_t()> task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    const pid_t m_owner;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<pid_t()>> m_tasks;
};

// In the child between fork and exec: async-signal-safe calls only.
void placeDescriptor(int from, int to) {
    if (from < 0) {
        return;
    }
    if (from == to) {
        ::fcntl(to, F_SETFD, 0);  // keep it open across exec
    } else {
        ::dup2(from, to);
    }
}

// Bounded wait for the child to end, leaving it unreaped (a zombie keeps its
// pid and its process group from being reused); true once it ended.
bool endedUnreaped(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            return true;  // not our child (any more)
        }
        if (info.si_pid == pid) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// SIGKILL to whatever is left of the child's group, then reap the child.
void killGroupAndReap(pid_t& pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);  // a child that had no group of its own yet
    childEnded(pid, 3000ms);
    pid = -1;
}

}  // namespace

pid_t spawnChild(const ChildSpec& spec) {
    if (spec.argv.empty()) {
        return -1;
    }
    // Everything the child needs is made before the fork.
    std::vector<char*> argv;
    for (const auto& a : spec.argv) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (spec.environment) {
        for (const auto& e : *spec.environment) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
    }
    const int null = spec.input < 0 ? ::open("/dev/null", O_RDONLY | O_CLOEXEC) : -1;
    const int input = spec.input < 0 ? null : spec.input;

    const pid_t pid = Spawner::current().run([&]() -> pid_t {
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        if (child != 0) {
            return child;
        }
        // Dies with this process; a parent that went before the signal was
        // set would never send it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::setpgid(0, 0);
        placeDescriptor(input, 0);
        placeDescriptor(spec.output, 1);
        placeDescriptor(spec.error, 2);
        // The spawner's mask and this process's ignored signals are not the child's.
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
            ::sigaction(sig, &standard, nullptr);
        }
        if (spec.environment) {
            ::execvpe(argv[0], argv.data(), envp.data());
        } else {
            ::execvp(argv[0], argv.data());
        }
        ::_exit(127);
    });
    if (null >= 0) {
        ::close(null);
    }
    if (pid > 0) {
        // Also from this side, so the group exists before anyone signals it.
        ::setpgid(pid, pid);
    }
    return pid < 0 ? -1 : pid;
}

void stopChild(pid_t& pid, std::chrono::milliseconds bound) {
    if (pid <= 0) {
        return;
    }
    for (int sig : {SIGCONT, SIGTERM}) {  // a stopped process cannot act on SIGTERM
        if (::kill(-pid, sig) != 0) {
            ::kill(pid, sig);
        }
    }
    endedUnreaped(pid, bound);
    killGroupAndReap(pid);
}

void killChild(pid_t& pid) {
    if (pid <= 0) {
        return;
    }
    killGroupAndReap(pid);
}

bool childEnded(pid_t& pid, std::chrono::milliseconds bound) {
    if (pid <= 0) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || r < 0) {
            pid = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

}  // namespace quellarion::testing
