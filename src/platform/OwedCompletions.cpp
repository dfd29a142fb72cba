#include "platform/OwedCompletions.h"

#include <algorithm>
#include <cstddef>

namespace quellarion::platform {

bool OwedCompletions::keep(const std::shared_ptr<Entry>& entry) {
    // Released once the lock is: the last owner of an entry may end host
    // objects (and these may call the kit).
    std::vector<std::shared_ptr<Entry>> looked;
    std::lock_guard lock(m_mutex);
    if (m_closed) {
        return false;
    }
    if (m_entries.size() >= m_pruneAt) {
        // Answered entries are forgotten in batches: the list stays as long as
        // what is owed at once, whatever a long session has paid.
        std::erase_if(m_entries, [&looked](const std::weak_ptr<Entry>& weak) {
            auto held = weak.lock();
            const bool spent = !held || !held->owed();
            looked.push_back(std::move(held));
            return spent;
        });
        m_pruneAt = std::max<std::size_t>(64, 2 * m_entries.size());
    }
    m_entries.push_back(entry);
    return true;
}

void OwedCompletions::payAll() {
    // In the order the calls were made, one at a time, so that a second
    // payAll() (the caller of a shutdown whose queue is held up by a host
    // completion that does not end) takes what is left. No lock is held while
    // host code runs.
    for (;;) {
        std::shared_ptr<Entry> entry;
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
            while (!entry && m_next < m_entries.size()) {
                entry = m_entries[m_next++].lock();
            }
            if (!entry) {
                m_entries.clear();
                m_next = 0;
                return;
            }
        }
        entry->payAtShutdown();
    }
}

bool OwedCompletions::closed() const {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

std::size_t OwedCompletions::owedCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin() + static_cast<std::ptrdiff_t>(m_next), m_entries.end(),
                      [](const std::weak_ptr<Entry>& weak) {
                          const auto held = weak.lock();
                          return held && held->owed();
                      }));
}

}  // namespace quellarion::platform
