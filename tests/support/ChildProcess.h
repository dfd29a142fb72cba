#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quellarion::testing {

// What a peer program of a test is started with.
struct ChildSpec {
    // argv[0] is searched on PATH.
    std::vector<std::string> argv;
    // The child's whole environment; absent: this process's environment.
    std::optional<std::vector<std::string>> environment;
    // Descriptors for the child's standard input, output and error; -1 gives
    // /dev/null for input and this process's own output and error.
    int input = -1;
    int output = -1;
    int error = -1;
};

// Starts a child that dies with this process, however it ends (also by
// SIGKILL): the kernel sends the child SIGKILL when its parent goes. The child
// leads a process group of its own, so that stopChild() reaches whatever it
// starts in turn. Every child is forked by one thread that lives as long as
// the process, since the kernel ties the child to the thread that forked it,
// not to the process. -1 when it could not be started.
pid_t spawnChild(const ChildSpec& spec);

// SIGTERM to the child's process group, SIGKILL to the group after `bound`
// (or at once when the child ended, for what it left behind), then reaps the
// child. Sets pid to -1. Nothing happens for a pid <= 0.
void stopChild(pid_t& pid, std::chrono::milliseconds bound);
// SIGKILL to the child's process group at once, then reaps the child. Sets pid to -1.
void killChild(pid_t& pid);

// Whether the child ended (reaped then; pid becomes -1), waiting at most `bound`.
bool childEnded(pid_t& pid, std::chrono::milliseconds bound = std::chrono::milliseconds(0));

}  // namespace quellarion::testing
