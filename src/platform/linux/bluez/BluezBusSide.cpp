/*
 * Sends queued values over sockets without blocking the bus thread and notices when the other end
 * closes. Each socket is known by a token, which callbacks look up afresh because the entry may
 * have gone in the meantime. watchSocket() arms the poll, onSocket() handles what it reports and
 * arms it again, and pump() empties the queue as far as the socket accepts. Everything here relies
 * on running on the bus thread, since the maps have no lock.
 */
#include "platform/linux/bluez/BluezBusSide.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/bluez/BluezBus.h"

namespace quellarion::platform {

// Closes the descriptors directly and drops what is queued, running neither the waiting callbacks
// nor ended.
void BluezBackend::BusSide::releaseAll() {
    for (auto& [token, s] : sockets) {
        if (s.fd >= 0) {
            ::close(s.fd);
        }
    }
    sockets.clear();
    pending.clear();
    apps.clear();
}

void BluezBackend::BusSide::closeSocket(std::uint64_t token) {
    auto it = sockets.find(token);
    if (it == sockets.end()) {
        return;
    }
    // Unwatched before closing, since the system may give the same descriptor number to something
    // else at once.
    bus->unwatch(it->second.fd);
    ::close(it->second.fd);
    // Moved out and erased first, so a callback that comes back with this token finds no entry.
    auto waiting = std::move(it->second.waiting);
    sockets.erase(it);
    for (auto& w : waiting) {
        w.second();  // gone: no longer waiting
    }
}

void BluezBackend::BusSide::closeSocketsOf(int manager) {
    // Collected first, because closeSocket() erases from the map being walked.
    std::vector<std::uint64_t> tokens;
    for (const auto& [token, s] : sockets) {
        if (s.manager == manager) {
            tokens.push_back(token);
        }
    }
    for (auto t : tokens) {
        closeSocket(t);
    }
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->second.manager != manager) {
            ++it;
            continue;
        }
        // Answered with an error so that the caller does not wait for its own time-out.
        it->second.result.returnError(
            sdbus::Error("org.bluez.Error.Failed", "The service was withdrawn."));
        it = pending.erase(it);
    }
}

void BluezBackend::BusSide::unregisterApplication(const std::string& adapter,
                                                  const std::string& root,
                                                  std::chrono::milliseconds timeout) {
    bus->call(
        kBluez, adapter, kGattManager, "UnregisterApplication",
        [root](sdbus::MethodCall& m) { m << sdbus::ObjectPath(root); }, timeout,
        [](sdbus::MethodReply*, const BluezBus::CallError*) {});
}

void BluezBackend::BusSide::watchSocket(std::uint64_t token) {
    auto it = sockets.find(token);
    if (it == sockets.end()) {
        return;
    }
    // POLLOUT is asked for only while values wait: an idle socket is nearly always writable, and
    // poll would return at once every time.
    const short events = static_cast<short>(POLLIN | (it->second.waiting.empty() ? 0 : POLLOUT));
    bus->watch(it->second.fd, events, [this, token](short revents) { onSocket(token, revents); });
}

void BluezBackend::BusSide::onSocket(std::uint64_t token, short revents) {
    auto it = sockets.find(token);
    if (it == sockets.end()) {
        return;
    }
    bool closed = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (!closed && (revents & POLLIN)) {
        char scrap[512];
        // Incoming bytes are discarded; only a result of 0, the end of the stream, counts as
        // closed. An error such as EAGAIN leaves the socket open.
        closed = ::recv(it->second.fd, scrap, sizeof scrap, MSG_DONTWAIT) == 0;
    }
    if (closed) {
        // Saved before closeSocket() erases the entry. Only an end found here runs it; a direct
        // closeSocket() does not.
        auto ended = std::move(it->second.ended);
        closeSocket(token);
        if (ended) {
            ended();
        }
        return;
    }
    if (revents & POLLOUT) {
        pump(token);
    }
    watchSocket(token);
}

void BluezBackend::BusSide::pump(std::uint64_t token) {
    auto it = sockets.find(token);
    if (it == sockets.end()) {
        return;
    }
    auto& s = it->second;
    while (!s.waiting.empty()) {
        auto& [value, done] = s.waiting.front();
        const auto n = ::send(s.fd, value.data(), value.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // A full socket keeps the front value for the next POLLOUT. With three waiting and the
        // second refused, the first completes and two stay in order. MSG_NOSIGNAL above turns a
        // broken socket into an error instead of a SIGPIPE that could end the process.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        auto finished = std::move(done);
        s.waiting.pop_front();
        finished();  // sent, or lost with a broken socket (the watch reports its end)
    }
}

}  // namespace quellarion::platform
