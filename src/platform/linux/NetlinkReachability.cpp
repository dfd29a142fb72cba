/*
 * Tracks reachability by listening for link, address and route events on one netlink socket and,
 * after a quiet spell, reading the full state over another. start() opens the event socket and an
 * eventfd and runs watch() on a thread; watch() passes its verdict to report(), which posts a
 * callback when the value has changed. stop() drops the callbacks, wakes the thread through the
 * eventfd and joins it. The mutex guards the callbacks and the wake descriptor, while the verdict
 * itself is atomic.
 */
#include "platform/linux/NetlinkReachability.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace quellarion::platform {

namespace {

constexpr std::size_t kBufferSize = 32 * 1024;
// Events come in bursts (an interface going up brings its addresses and
// routes); the state is read again once the burst has settled.
constexpr int kSettleMillis = 100;

// With groups 0 the socket receives no event broadcasts, just the answers to its own requests. The
// caller owns the descriptor.
int openSocket(unsigned groups) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return -1;
    }
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = groups;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    timeval tv{1, 0};  // a dump answers at once; never wait long for one
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

template <class Payload>
bool requestDump(int fd, std::uint16_t type, std::uint32_t seq) {
    struct {
        nlmsghdr header;
        Payload payload;
    } request{};
    // The payload stays zeroed, which leaves the address family unspecified, so address and route
    // dumps cover IPv4 and IPv6 alike.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Payload));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = seq;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return ::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                    sizeof kernel) >= 0;
}

// One dump may span many datagrams, so it reads until the parser reports the end. An error, the
// one-second receive timeout or 10000 rounds without an end count as failure.
bool readDump(int fd, NetworkState& state, std::vector<std::uint8_t>& buffer) {
    for (int rounds = 0; rounds < 10000; ++rounds) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        const auto batch = state.apply(buffer.data(), static_cast<std::size_t>(n));
        if (batch.error) {
            return false;
        }
        if (batch.done) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::optional<NetworkState> NetlinkReachability::readState() {
    const int fd = openSocket(0);
    if (fd < 0) {
        return std::nullopt;
    }
    NetworkState state;
    std::vector<std::uint8_t> buffer(kBufferSize);
    // The chain finishes reading one dump before it requests the next, as a socket handles one at
    // a time. If a step fails the partial state is discarded, and the callers treat the empty
    // result as unreachable.
    const bool ok = requestDump<ifinfomsg>(fd, RTM_GETLINK, 1) && readDump(fd, state, buffer) &&
                    requestDump<ifaddrmsg>(fd, RTM_GETADDR, 2) && readDump(fd, state, buffer) &&
                    requestDump<rtmsg>(fd, RTM_GETROUTE, 3) && readDump(fd, state, buffer);
    ::close(fd);
    if (!ok) {
        return std::nullopt;
    }
    return state;
}

NetlinkReachability::NetlinkReachability(Poster post) : m_post(std::move(post)) {
    auto state = readState();
    m_reachable = state && state->reachable();
}

NetlinkReachability::~NetlinkReachability() {
    stop();
}

bool NetlinkReachability::isReachable() const {
    return m_reachable.load();
}

bool NetlinkReachability::start(std::function<void()> onReachable,
                                std::function<void()> onUnreachable) {
    stop();
    // Subscribed before the state is read below: a change that falls in between waits on this
    // socket and leads to a new reading, instead of being missed.
    const int events = openSocket(RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR |
                                  RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (events < 0 || wake < 0) {
        if (events >= 0) {
            ::close(events);
        }
        if (wake >= 0) {
            ::close(wake);
        }
        m_reachable = false;
        return false;
    }
    auto state = readState();
    m_reachable = state && state->reachable();
    {
        std::lock_guard lock(m_mutex);
        // A new object for each start, so tasks posted for an earlier one hold an expired weak
        // pointer and do not reach the new callbacks.
        m_callbacks = std::make_shared<Callbacks>(
            Callbacks{std::move(onReachable), std::move(onUnreachable)});
        m_wakeFd = wake;
    }
    m_thread = std::thread([this, events, wake] { watch(events, wake); });
    return true;
}

void NetlinkReachability::stop() {
    int wake;
    {
        std::lock_guard lock(m_mutex);
        // Dropped first, so that tasks still in the queue find nothing to call. A copy held by
        // report() is gone once the join below returns.
        m_callbacks.reset();
        wake = m_wakeFd;
        // A second stop() sees -1 and neither writes to nor closes the descriptor again.
        m_wakeFd = -1;
    }
    if (wake >= 0) {
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }
    if (m_thread.joinable()) {
        m_thread.join();
    }
    // Closed after the join, since the thread polls this descriptor until it ends; watch() closes
    // the event socket itself.
    if (wake >= 0) {
        ::close(wake);
    }
}

void NetlinkReachability::report(bool reachable) {
    // The exchange stores the new value and tests for a change in one step: readings of true,
    // true, false post one callback, for the false, if the value was true before. isReachable()
    // may therefore run ahead of the callback.
    if (m_reachable.exchange(reachable) == reachable) {
        return;
    }
    std::shared_ptr<Callbacks> callbacks;
    {
        std::lock_guard lock(m_mutex);
        callbacks = m_callbacks;
    }
    if (!callbacks) {
        return;
    }
    std::weak_ptr<Callbacks> weak = callbacks;
    m_post([weak, reachable] {
        // Dropped when stop() or a new start() came in between.
        if (auto c = weak.lock()) {
            const auto& f = reachable ? c->onReachable : c->onUnreachable;
            if (f) {
                f();
            }
        }
    });
}

void NetlinkReachability::watch(int eventSocket, int wakeFd) {
    std::vector<std::uint8_t> buffer(kBufferSize);
    bool pending = false;
    for (;;) {
        std::array<pollfd, 2> fds{pollfd{eventSocket, POLLIN, 0}, pollfd{wakeFd, POLLIN, 0}};
        // Waits without limit when idle, but 100 ms at a time after an event, and each further
        // event starts that wait anew: events at 0, 40 and 90 ms lead to one reading at about 190
        // ms.
        const int ready = ::poll(fds.data(), fds.size(), pending ? kSettleMillis : -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // Looked at before the events, so a stop is not held up by a burst that keeps coming.
        if (ready < 0 || (fds[1].revents & POLLIN)) {
            break;
        }
        if (ready == 0) {
            // The burst has settled: read the whole state and judge.
            pending = false;
            auto state = readState();
            report(state && state->reachable());
            continue;
        }
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            break;
        }
        if (fds[0].revents & POLLIN) {
            // The events only say that something changed (ENOBUFS: that much was
            // lost); the state is read afresh once they stop.
            for (int drained = 0; drained < 10000; ++drained) {
                // Must not block: with the socket's one-second timeout, an emptied queue would
                // delay both the settling and a stop.
                const ssize_t n = ::recv(eventSocket, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n <= 0 && errno != ENOBUFS && errno != EINTR) {
                    break;
                }
            }
            pending = true;
        }
    }
    ::close(eventSocket);
}

}  // namespace quellarion::platform
