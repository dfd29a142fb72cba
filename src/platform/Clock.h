#pragma once

#include <atomic>
#include <chrono>

namespace quellarion::platform {

// The time source of every timer of the kit. Tests use ManualClock so that the
// kit's 4 s, 15 s, 25 s and 10 s timers run instantly and deterministically.
class Clock {
  public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // A manual clock moves only when told to; the main queue then never sleeps on it.
    virtual bool isManual() const { return false; }
};

class SteadyClock final : public Clock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};

class ManualClock final : public Clock {
  public:
    time_point now() const override { return time_point(duration(m_ticks.load())); }
    bool isManual() const override { return true; }
    void advance(duration d) { m_ticks.fetch_add(d.count()); }
    void set(time_point t) { m_ticks.store(t.time_since_epoch().count()); }

  private:
    std::atomic<duration::rep> m_ticks{0};
};

}  // namespace quellarion::platform
