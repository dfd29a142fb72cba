#include "support/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace quellarion::testing {
namespace {

using namespace std::chrono_literals;

// A process that is gone, or dead and waiting for whoever adopted it to reap
// it (a child of a child that ended is reaped by the system, not by us).
bool processEnded(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) {
        return true;
    }
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z' ||
           stat[close + 2] == 'X';
}

std::string programOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

bool endsWithin(pid_t pid, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!processEnded(pid)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

ChildSpec command(std::vector<std::string> argv, int output = -1) {
    ChildSpec spec;
    spec.argv = std::move(argv);
    spec.output = output;
    return spec;
}

// The number on the first whole line of `file`, waiting for it (bounded).
pid_t firstNumber(const std::string& file, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file);
        std::string line;
        if (std::getline(in, line) && !in.eof() && !line.empty()) {
            return static_cast<pid_t>(std::stol(line));
        }
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// The kernel ties a child's parent-death signal to the thread that forked it:
// a child started from a thread that then ends keeps running.
TEST(ChildProcessTest, AChildStartedFromAThreadThatEndedKeepsRunning) {
    pid_t child = -1;
    pid_t starter = 0;
    std::thread([&] {
        starter = static_cast<pid_t>(::syscall(SYS_gettid));
        child = spawnChild(command({"sleep", "300"}));
        // The thread ends only once the child runs its program, so after
        // anything the child set up for itself before that.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (child > 0 && programOf(child) != "sleep" &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    }).join();
    ASSERT_EQ(programOf(child), "sleep");
    ASSERT_GT(child, 0);
    // Once the thread's task is gone, the kernel has signalled whatever that
    // thread's children were to get.
    const std::string task = "/proc/self/task/" + std::to_string(starter);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (::access(task.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(::access(task.c_str(), F_OK), 0) << "the starting thread did not end";
    EXPECT_FALSE(childEnded(child, 500ms)) << "the child ended with the thread that started it";
    stopChild(child, 3s);
    EXPECT_EQ(child, -1);
}

// stopChild() ends the child and whatever the child started, also what does
// not act on SIGTERM and what a child that already ended left behind.
TEST(ChildProcessTest, StopEndsWhatTheChildStarted) {
    struct Case {
        const char* name;
        const char* script;  // prints its own child's pid
    };
    const Case cases[] = {
        {"a child and its child that end on SIGTERM", "sleep 300 & echo $!; wait"},
        {"a child and its child that ignore SIGTERM", "trap '' TERM; sleep 300 & echo $!; wait"},
        {"a child that ended, leaving its child", "sleep 300 & echo $!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string out = dir.file("out");
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        pid_t child = spawnChild(command({"sh", "-c", c.script}, fd));
        ::close(fd);
        ASSERT_GT(child, 0);
        const pid_t grandchild = firstNumber(out, 10s);
        ASSERT_GT(grandchild, 0);
        ASSERT_FALSE(processEnded(grandchild));
        stopChild(child, 200ms);
        EXPECT_EQ(child, -1);
        EXPECT_TRUE(endsWithin(grandchild, 10s)) << "pid " << grandchild << " outlived the stop";
    }
}

// A program given an environment of its own sees that one only; its input is
// /dev/null unless given.
TEST(ChildProcessTest, AChildGetsTheEnvironmentAndDescriptorsItIsGiven) {
    TempDir dir;
    const std::string out = dir.file("out");
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ChildSpec spec = command({"/bin/sh", "-c", "echo \"$ONLY:${HOME:-none}\"; cat; echo end"}, fd);
    spec.environment = {"ONLY=this", "PATH=/usr/bin:/bin"};
    spec.error = fd;
    pid_t child = spawnChild(spec);
    ::close(fd);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(childEnded(child, 10s));
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "this:none\nend\n");
}

}  // namespace
}  // namespace quellarion::testing
