#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quellarion/Value.h"

namespace quellarion {

// A number field of a shadow section, held exactly as the document gave it: a
// JSON number (integer or decimal) or a JSON Boolean. Consumers read it as an
// integer, a flag, a decimal or a text, as they need.
class NumberValue {
  public:
    // Any numeric kind of Value or a Bool; absent for every other kind.
    static std::optional<NumberValue> from(const Value& value);

    explicit NumberValue(bool b) : m_value(b) {}
    explicit NumberValue(std::int64_t i) : m_value(i) {}
    explicit NumberValue(int i) : m_value(i) {}
    explicit NumberValue(double d) : m_value(d) {}

    // The stored value as it was read (Bool, Integer, UnsignedByte, Float or Double).
    const Value& value() const { return m_value; }

    // As a decimal; a Boolean counts as 0 or 1.
    double doubleValue() const;
    // As a flag: non-zero is true.
    bool boolValue() const;
    // As an integer, the fraction cut off; absent when the value is not finite
    // or lies outside the 64-bit range.
    std::optional<std::int64_t> truncatedInteger() const;
    // As an integer only when the value converts exactly (no fraction, no
    // overflow, not a NaN).
    std::optional<std::int64_t> exactInteger() const;
    // The decimal text of the value: "3" for 3 and 3.0, "2.5" for 2.5, "1"
    // for true.
    std::string text() const;

    bool operator==(const NumberValue& other) const { return m_value == other.m_value; }

  private:
    explicit NumberValue(Value value) : m_value(std::move(value)) {}
    Value m_value;
};

inline Value toValue(const NumberValue& number) {
    return number.value();
}

}  // namespace quellarion
