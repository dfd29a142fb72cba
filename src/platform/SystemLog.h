#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quellarion::platform {

class Runtime;

// The system log: one line at the default level under a subsystem and a category.
class SystemLog {
  public:
    // The layer of a new runtime: the Linux or the simulated implementation.
    static std::shared_ptr<SystemLog> makeDefault(Runtime& rt);

    virtual ~SystemLog() = default;
    virtual void write(const std::string& subsystem, const std::string& category,
                       const std::string& line) = 0;
};

// syslog(3), identified by the subsystem, the category in front of each line.
class SyslogSystemLog final : public SystemLog {
  public:
    void write(const std::string& subsystem, const std::string& category,
               const std::string& line) override;
};

// Keeps every line, for tests.
class CapturingSystemLog final : public SystemLog {
  public:
    struct Line {
        std::string subsystem;
        std::string category;
        std::string text;
    };
    void write(const std::string& subsystem, const std::string& category,
               const std::string& line) override;
    std::vector<Line> lines() const;
    void clear();

  private:
    mutable std::mutex m_mutex;
    std::vector<Line> m_lines;
};

}  // namespace quellarion::platform
