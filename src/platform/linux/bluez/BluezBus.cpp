/*
 * Runs one D-Bus connection from a single poll loop, which also serves jobs queued by other
 * threads and extra descriptors registered through watch(). open() makes the connection, then the
 * wake descriptor, then the thread, because the loop uses both from its first pass. post() and
 * stop() change state under m_mutex and then write to the wake descriptor, which ends the poll
 * early. The proxies and watches have no lock, so only the loop's thread may touch them. On the
 * way out the stop hooks run while the connection still exists.
 */
#include "platform/linux/bluez/BluezBus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>
#include <vector>

namespace quellarion::platform {

namespace {

// The longest the loop sleeps without looking at its jobs (a safety net; a
// posted job wakes it at once).
constexpr int kMaxPollMs = 200;

// Turns an absolute deadline on the monotonic clock, in microseconds, into a poll time-out between
// 0 and kMaxPollMs. UINT64_MAX means no deadline, so the cap applies.
int pollTimeoutMs(std::uint64_t absoluteUsec) {
    if (absoluteUsec == UINT64_MAX) {
        return kMaxPollMs;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto nowUsec = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                         static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    // Tested before the subtraction below, which is unsigned and would wrap to a huge wait for a
    // deadline already past.
    if (absoluteUsec <= nowUsec) {
        return 0;
    }
    // Rounds up so that poll does not return before the deadline: 1500 microseconds left give
    // (1500 + 999) / 1000 = 2 ms. Rounding down would turn the last part of a millisecond into 0
    // and make the loop spin.
    const auto ms = (absoluteUsec - nowUsec + 999) / 1000;
    return ms > kMaxPollMs ? kMaxPollMs : static_cast<int>(ms);
}

// False for a bus socket that is plainly not there. The D-Bus library keeps a
// little memory of every connection that fails to start, so an absent bus is
// not asked.
bool mayExist(const std::optional<std::string>& address) {
    std::string text;
    if (address) {
        text = *address;
    } else if (const char* env = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        text = env;
    } else {
        text = "unix:path=/run/dbus/system_bus_socket";
    }
    const std::string prefix = "unix:path=";
    if (text.rfind(prefix, 0) != 0) {
        return true;  // another kind of address: let the library try it
    }
    // The path ends at a comma (more keys) or a semicolon (another address). For
    // "unix:path=/tmp/bus,guid=1" the prefix is 10 characters and end is 18, so 8 characters are
    // taken: "/tmp/bus".
    const auto end = text.find_first_of(",;", prefix.size());
    const auto path =
        text.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size());
    return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

std::unique_ptr<BluezBus> BluezBus::open(const std::optional<std::string>& address,
                                         std::string* failure) {
    if (!mayExist(address)) {
        if (failure) {
            *failure = "no bus at " + address.value_or("the system bus address");
        }
        return nullptr;
    }
    std::unique_ptr<BluezBus> bus(new BluezBus());
    try {
        bus->m_connection = address ? sdbus::createSessionBusConnectionWithAddress(*address)
                                    : sdbus::createSystemBusConnection();
    } catch (const sdbus::Error& e) {
        if (failure) {
            *failure = e.getName() + ": " + e.getMessage();
        }
        return nullptr;
    }
    bus->m_wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (bus->m_wakeFd < 0) {
        if (failure) {
            *failure = "no event descriptor";
        }
        return nullptr;
    }
    auto* raw = bus.get();
    bus->m_thread = std::thread([raw] { raw->loop(); });
    bus->m_threadId = bus->m_thread.get_id();
    return bus;
}

bool BluezBus::systemBusMayExist() {
    return mayExist(std::nullopt);
}

BluezBus::~BluezBus() {
    stop();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

void BluezBus::post(Job job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            return;
        }
        m_jobs.push_back(std::move(job));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
}

void BluezBus::atStop(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_stopHooks.push_back(std::move(hook));
}

void BluezBus::stop() {
    {
        std::lock_guard lock(m_mutex);
        // A repeated stop, such as the destructor's after an explicit one, ends here once the
        // thread has been joined or detached.
        if (m_stopping && !m_thread.joinable()) {
            return;
        }
        m_stopping = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
    if (m_thread.joinable()) {
        // A thread that joins itself would deadlock, so a stop from a callback only marks the end
        // and lets the loop finish by itself.
        if (isBusThread()) {
            m_thread.detach();  // stopped from one of its own callbacks
        } else {
            m_thread.join();
        }
    }
}

void BluezBus::runJobs() {
    std::deque<Job> jobs;
    {
        std::lock_guard lock(m_mutex);
        // Takes the whole queue at once and runs it unlocked, so a job may itself call post().
        // What it posts waits for the next pass, and the wake-up written by post() keeps the poll
        // from sleeping over it.
        jobs.swap(m_jobs);
    }
    for (auto& job : jobs) {
        try {
            job(*m_connection);
        } catch (const std::exception&) {
            // A job that fails (a bad argument, a closed connection) does
            // nothing further; its owner reads the outcome from its own state.
        }
    }
}

void BluezBus::loop() {
    while (true) {
        runJobs();
        try {
            // Drained before polling: the library may already have read messages into its own
            // queue, where poll on the socket would not see them.
            while (m_connection->processPendingRequest()) {
            }
        } catch (const std::exception&) {
            // A handler that throws ends its own message only.
        }
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                break;
            }
        }
        std::vector<pollfd> fds;
        sdbus::IConnection::PollData data{};
        try {
            data = m_connection->getEventLoopPollData();
        } catch (const std::exception&) {
            break;  // the connection is gone
        }
        fds.push_back(pollfd{data.fd, data.events, 0});
        fds.push_back(pollfd{m_wakeFd, POLLIN, 0});
        for (const auto& [fd, watch] : m_watches) {
            fds.push_back(pollfd{fd, watch.first, 0});
        }
        const int ready = ::poll(fds.data(), fds.size(), pollTimeoutMs(data.timeout_usec));
        // A time-out or an interrupted poll; the next pass still looks at jobs and messages.
        if (ready <= 0) {
            continue;
        }
        // Reading resets the counter to zero, so several posts cost one wake-up. The connection's
        // own entry, fds[0], needs no check because the next pass processes its messages anyway.
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(m_wakeFd, &count, sizeof count);
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            auto it = m_watches.find(fds[i].fd);
            if (it == m_watches.end()) {
                continue;  // unwatched by an earlier handler
            }
            // A copy, because the handler may unwatch or replace its own entry while it runs,
            // which would destroy the function being executed.
            auto handler = it->second.second;
            if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) {
                m_watches.erase(it);
            }
            handler(fds[i].revents);
        }
    }
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(m_mutex);
        hooks.swap(m_stopHooks);
        m_jobs.clear();
    }
    // Last registered, first run, and outside the lock so that a hook may use post() or atStop()
    // without deadlock.
    for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
        (*it)();
    }
    m_watches.clear();
    // The proxies refer to the connection, so they go before it.
    m_proxies.clear();
    m_connection.reset();
}

// Creates a proxy on first use and keeps it for later calls to the same destination and path. The
// reference holds until the loop ends.
sdbus::IProxy& BluezBus::proxy(const std::string& destination, const std::string& path) {
    auto& slot = m_proxies[{destination, path}];
    if (!slot) {
        slot = sdbus::createProxy(*m_connection, destination, path);
    }
    return *slot;
}

void BluezBus::call(const std::string& destination, const std::string& path,
                    const std::string& interface, const std::string& member,
                    const ArgumentWriter& args, std::chrono::milliseconds timeout,
                    ReplyHandler handler) {
    // Shared because both the reply callback and the catch blocks below may need the handler.
    auto shared = std::make_shared<ReplyHandler>(std::move(handler));
    try {
        auto& p = proxy(destination, path);
        auto message = p.createMethodCall(interface, member);
        if (args) {
            args(message);
        }
        // Counted before sending, so that the reply's decrement has something to take back. A
        // throw from callMethod undoes it below; a failure before this point was never counted.
        ++m_pending;
        try {
            p.callMethod(
                message,
                [this, shared](sdbus::MethodReply& reply, const sdbus::Error* error) {
                    --m_pending;
                    if (error) {
                        const CallError e{error->getName(), error->getMessage()};
                        (*shared)(nullptr, &e);
                    } else {
                        (*shared)(&reply, nullptr);
                    }
                },
                std::chrono::duration_cast<std::chrono::microseconds>(timeout));
        } catch (...) {
            --m_pending;
            throw;
        }
    } catch (const sdbus::Error& e) {
        const CallError failed{"org.quellarion.Error.SendFailed",
                               e.getName() + ": " + e.getMessage()};
        (*shared)(nullptr, &failed);
    } catch (const std::exception& e) {
        const CallError failed{"org.quellarion.Error.SendFailed", e.what()};
        (*shared)(nullptr, &failed);
    }
}

// Watching a descriptor again replaces its events and handler, which is how a caller changes the
// events it waits for.
void BluezBus::watch(int fd, short events, FdHandler handler) {
    m_watches[fd] = {events, std::move(handler)};
}

void BluezBus::unwatch(int fd) {
    m_watches.erase(fd);
}

}  // namespace quellarion::platform
