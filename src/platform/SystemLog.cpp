/*
 * Sends log lines to syslog or collects them in a list guarded by a mutex.
 */
#include "platform/SystemLog.h"

#include <syslog.h>

namespace quellarion::platform {

void SyslogSystemLog::write(const std::string& subsystem, const std::string& category,
                            const std::string& line) {
    static std::once_flag opened;
    // openlog() keeps the pointer, not a copy, so the string must outlive later syslog() calls.
    // The first caller's subsystem stays the ident.
    static std::string ident;
    std::call_once(opened, [&] {
        ident = subsystem;
        openlog(ident.c_str(), LOG_PID, LOG_USER);
    });
    // The constant format keeps percent signs in a line from being interpreted.
    syslog(LOG_NOTICE, "[%s] %s", category.c_str(), line.c_str());
}

void CapturingSystemLog::write(const std::string& subsystem, const std::string& category,
                               const std::string& line) {
    std::lock_guard lock(m_mutex);
    m_lines.push_back({subsystem, category, line});
}

std::vector<CapturingSystemLog::Line> CapturingSystemLog::lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void CapturingSystemLog::clear() {
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}

}  // namespace quellarion::platform
