#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quellarion::platform {

// Writes behind those who change things: a change marks the write due, and a
// thread of its own runs the write one interval later, so that one write
// carries every change of the interval and no caller waits for the disk.
// Writes never overlap, so they reach the store in the order they ran.
//
// The thread starts with the first change. stop() (the runtime's shutdown and
// the owner's destruction) runs a last write and ends the thread; from then on
// each change is written at once, on the caller's thread.
//
// Threading: every call from any thread; the write runs on the thread or on
// the caller of flush() and stop(), never two at a time. The write must not
// call back into this object.
class WriteBehind {
  public:
    // Writes what is due; true when something stays due (a write that failed),
    // to be tried again one interval later.
    using Write = std::function<bool()>;

    WriteBehind(std::chrono::milliseconds interval, Write write);
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Something changed: written within the interval (at once after stop()).
    void markDue();
    // Writes now, on the caller's thread, once any write under way is done.
    void flush();
    // Writes what is due and ends the thread. Idempotent.
    void stop();

    std::chrono::milliseconds interval() const { return m_interval; }

  private:
    void run();
    bool writeNow();

    const std::chrono::milliseconds m_interval;
    const Write m_write;
    std::mutex m_writeMutex;  // one write at a time
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_due = false;
    bool m_stopped = false;
    bool m_stopDone = false;
    std::thread m_thread;
};

}  // namespace quellarion::platform
