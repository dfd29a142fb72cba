/*
 * Two locks split the work: m_mutex guards the flags and the thread handle, while m_writeMutex is
 * held around the write callback. m_mutex is released before writeNow() is called, so a long write
 * does not block markDue() while the thread is in charge.
 */
#include "platform/WriteBehind.h"

#include <utility>

namespace quellarion::platform {

WriteBehind::WriteBehind(std::chrono::milliseconds interval, Write write)
    : m_interval(interval), m_write(std::move(write)) {}

WriteBehind::~WriteBehind() {
    stop();
}

void WriteBehind::markDue() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopped) {
            if (!m_thread.joinable()) {
                m_thread = std::thread([this] { run(); });
            }
            if (!m_due) {
                m_due = true;
                m_wake.notify_all();
            }
            return;
        }
    }
    writeNow();
}

void WriteBehind::flush() {
    writeNow();
}

void WriteBehind::stop() {
    std::unique_lock lock(m_mutex);
    if (m_stopped) {
        // Returns once the first stop() has written: its owner may go then.
        m_wake.wait(lock, [this] { return m_stopDone; });
        return;
    }
    m_stopped = true;
    // Taken out under the lock but joined without it: run() needs m_mutex again to see m_stopped
    // and return.
    std::thread thread = std::move(m_thread);
    m_wake.notify_all();
    lock.unlock();
    if (thread.joinable()) {
        thread.join();
    }
    writeNow();
    lock.lock();
    m_stopDone = true;
    m_wake.notify_all();
}

bool WriteBehind::writeNow() {
    std::lock_guard lock(m_writeMutex);
    return m_write();
}

void WriteBehind::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stopped) {
        m_wake.wait(lock, [this] { return m_due || m_stopped; });
        if (m_stopped) {
            break;
        }
        // Gather the interval's changes; stop() cuts the wait short and writes itself.
        if (m_wake.wait_for(lock, m_interval, [this] { return m_stopped; })) {
            break;
        }
        // Cleared before the write, so a change marked during it sets the flag again and gets
        // another round; clearing it afterwards would lose that change.
        m_due = false;
        lock.unlock();
        const bool again = writeNow();
        lock.lock();
        m_due = m_due || again;
    }
}

}  // namespace quellarion::platform
