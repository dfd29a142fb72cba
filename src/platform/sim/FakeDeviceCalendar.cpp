/*
 * Keeps a settable time, zone and week start behind one mutex and answers calendar queries from
 * them. With a clock, the stored time is paired with a mark on that clock, and now() adds what has
 * passed since the mark. setLocalNow() is built from zoneOffset() and setNow(), which each take
 * the lock themselves.
 */
#include "platform/sim/FakeDeviceCalendar.h"

#include "platform/Clock.h"

namespace quellarion::platform {

namespace {

DeviceCalendar::Instant defaultNow() {
    using namespace std::chrono;
    // Tuesday 2026-01-06 at 10:59 in GMT-5.
    return sys_days(year(2026) / January / 6) + hours(15) + minutes(59);
}

}  // namespace

FakeDeviceCalendar::FakeDeviceCalendar() : FakeDeviceCalendar(nullptr) {}

FakeDeviceCalendar::FakeDeviceCalendar(std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock)), m_now(defaultNow()) {
    if (m_clock) {
        m_clockMark = m_clock->now();
    }
}

DeviceCalendar::Instant FakeDeviceCalendar::now() const {
    std::lock_guard lock(m_mutex);
    if (!m_clock) {
        return m_now;
    }
    // With the mark taken at 100 s and the clock now at 130 s, the result is m_now plus 30 s.
    return m_now + std::chrono::duration_cast<Instant::duration>(m_clock->now() - m_clockMark);
}

void FakeDeviceCalendar::setNow(Instant now) {
    std::lock_guard lock(m_mutex);
    m_now = now;
    if (m_clock) {
        // The mark moves together with m_now; otherwise the time that passed before this call
        // would be added to the new value.
        m_clockMark = m_clock->now();
    }
}

void FakeDeviceCalendar::setLocalNow(std::chrono::sys_days day, std::chrono::seconds timeOfDay) {
    // No lock is held here, because the mutex is not recursive and the calls below lock it. For
    // 10:59 at -5 h the result is 15:59 UTC.
    const Instant wall = day + timeOfDay;
    // The offset in force at that wall time (the first reading when it is ambiguous).
    setNow(wall - zoneOffset(wall - zoneOffset(wall)));
}

std::chrono::seconds FakeDeviceCalendar::zoneOffset(Instant at) const {
    std::lock_guard lock(m_mutex);
    if (m_transition && at >= m_transition->at) {
        return m_transition->offsetAfter;
    }
    return m_offset;
}

std::string FakeDeviceCalendar::zoneIdentifier() const {
    std::lock_guard lock(m_mutex);
    return m_identifier;
}

int FakeDeviceCalendar::firstWeekday() const {
    std::lock_guard lock(m_mutex);
    return m_firstWeekday;
}

void FakeDeviceCalendar::setZoneOffset(std::chrono::seconds offset) {
    std::lock_guard lock(m_mutex);
    m_offset = offset;
}

void FakeDeviceCalendar::setTransition(Instant at, std::chrono::seconds offsetAfter) {
    std::lock_guard lock(m_mutex);
    m_transition = Transition{at, offsetAfter};
}

void FakeDeviceCalendar::setZoneIdentifier(std::string identifier) {
    std::lock_guard lock(m_mutex);
    m_identifier = std::move(identifier);
}

void FakeDeviceCalendar::setFirstWeekday(int weekday) {
    std::lock_guard lock(m_mutex);
    m_firstWeekday = weekday;
}

}  // namespace quellarion::platform
