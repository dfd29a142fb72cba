#pragma once

#include <string>

namespace quellarion {

// What an outgoing "systemState" request asks of the power supply: to set the
// robot's zone name, to switch on or off, or to switch on in cleaning mode.
class SystemStateCommandType {
  public:
    enum class Kind { timeZoneName, briskenOn, briskenOff, cleaningModeTurnOn };

    static SystemStateCommandType timeZoneName(std::string tzName) {
        return SystemStateCommandType(Kind::timeZoneName, std::move(tzName));
    }
    static SystemStateCommandType briskenOn() { return SystemStateCommandType(Kind::briskenOn); }
    static SystemStateCommandType briskenOff() { return SystemStateCommandType(Kind::briskenOff); }
    static SystemStateCommandType cleaningModeTurnOn() {
        return SystemStateCommandType(Kind::cleaningModeTurnOn);
    }

    Kind kind() const { return m_kind; }
    // The zone name of timeZoneName; empty for the other kinds.
    const std::string& tzName() const { return m_tzName; }

    bool operator==(const SystemStateCommandType&) const = default;

  private:
    explicit SystemStateCommandType(Kind kind, std::string tzName = {})
        : m_kind(kind), m_tzName(std::move(tzName)) {}

    Kind m_kind;
    std::string m_tzName;
};

}  // namespace quellarion
