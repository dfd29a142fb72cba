#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace sdbus {
class IConnection;
class IProxy;
class MethodCall;
class MethodReply;
class Message;
}  // namespace sdbus

namespace quellarion::platform {

// One D-Bus connection served by a thread of its own. Every use of the
// connection (calls, replies, exported objects, watched descriptors) happens
// on that thread: other threads hand it jobs with post(), and what a job or a
// callback learns goes back to the kit by posting to the main queue. Nothing
// here ever blocks the caller, apart from the bounded start and stop.
class BluezBus {
  public:
    struct CallError {
        std::string name;  // the D-Bus error name ("org.bluez.Error.Failed", ...)
        std::string message;
    };
    using Job = std::function<void(sdbus::IConnection&)>;
    // Called on the bus thread with the reply (null on error) or the error.
    using ReplyHandler = std::function<void(sdbus::MethodReply* reply, const CallError* error)>;
    using ArgumentWriter = std::function<void(sdbus::MethodCall&)>;
    using FdHandler = std::function<void(short revents)>;

    // The system bus; a bus at `address` (a private bus of a test) when given.
    // Absent when the connection cannot be made.
    static std::unique_ptr<BluezBus> open(const std::optional<std::string>& address,
                                          std::string* failure = nullptr);
    // False when the system bus's socket is plainly not there.
    static bool systemBusMayExist();
    ~BluezBus();
    BluezBus(const BluezBus&) = delete;
    BluezBus& operator=(const BluezBus&) = delete;

    // Runs job on the bus thread, after every job posted before. Safe from any thread.
    void post(Job job);
    // Runs at the end, on the bus thread, before the connection closes (the
    // owners of exported objects release them there). Safe from any thread.
    void atStop(std::function<void()> hook);
    // Stops the thread (bounded); later jobs are dropped.
    void stop();
    bool isBusThread() const { return std::this_thread::get_id() == m_threadId; }

    // Bus thread only: an asynchronous method call with a bounded time-out.
    // The handler runs exactly once, on the bus thread, also when the call
    // cannot be sent (with an error named "org.quellarion.Error.SendFailed").
    void call(const std::string& destination, const std::string& path, const std::string& interface,
              const std::string& member, const ArgumentWriter& args,
              std::chrono::milliseconds timeout, ReplyHandler handler);
    // Bus thread only: watches a descriptor until unwatch() or its handler
    // reports POLLHUP/POLLERR (the watch then ends by itself).
    void watch(int fd, short events, FdHandler handler);
    void unwatch(int fd);

    // Calls sent and not answered yet (any thread).
    std::size_t pendingCalls() const { return m_pending.load(); }

  private:
    BluezBus() = default;
    void loop();
    void runJobs();
    sdbus::IProxy& proxy(const std::string& destination, const std::string& path);

    std::unique_ptr<sdbus::IConnection> m_connection;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<sdbus::IProxy>> m_proxies;
    std::map<int, std::pair<short, FdHandler>> m_watches;
    mutable std::mutex m_mutex;
    std::deque<Job> m_jobs;
    std::vector<std::function<void()>> m_stopHooks;
    bool m_stopping = false;
    int m_wakeFd = -1;
    std::atomic<std::size_t> m_pending{0};
    std::thread m_thread;
    std::thread::id m_threadId;
};

}  // namespace quellarion::platform
