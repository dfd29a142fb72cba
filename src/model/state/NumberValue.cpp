/*
 * Converts a held JSON number or Boolean into the form a reader asks for, leaving the held value
 * as it was. The flag, integer and text readings first ask the Value for its own integer and go
 * through double only when it has none, so an integer too large for a double to hold exactly keeps
 * its digits. text() relies on exactInteger() to choose between integer and decimal output.
 */
#include "model/state/NumberValue.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace quellarion {

namespace {

// 2^63 as a double: the first value above the int64 range.
constexpr double kTwoTo63 = 9223372036854775808.0;

// The upper bound is strict because 2^63 is one past the largest int64, while -2^63 itself fits.
// Casting NaN, infinity or 1e19 without this test would be undefined behaviour.
bool fitsInteger(double d) {
    return std::isfinite(d) && d >= -kTwoTo63 && d < kTwoTo63;
}

}  // namespace

std::optional<NumberValue> NumberValue::from(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::Bool:
        case Value::Kind::Integer:
        case Value::Kind::UnsignedByte:
        case Value::Kind::Float:
        case Value::Kind::Double:
            return NumberValue(value);
        default:
            return std::nullopt;
    }
}

double NumberValue::doubleValue() const {
    return m_value.numberValue().value_or(0.0);
}

bool NumberValue::boolValue() const {
    if (auto i = m_value.integerValue()) {
        return *i != 0;
    }
    return doubleValue() != 0.0;
}

std::optional<std::int64_t> NumberValue::truncatedInteger() const {
    if (auto i = m_value.integerValue()) {
        return *i;
    }
    // Truncation is toward zero: 2.9 gives 2 and -2.9 gives -2.
    double d = std::trunc(doubleValue());
    if (!fitsInteger(d)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

std::optional<std::int64_t> NumberValue::exactInteger() const {
    if (auto i = m_value.integerValue()) {
        return *i;
    }
    double d = doubleValue();
    // 3.0 passes and gives 3; 2.5 is refused because its truncation, 2, differs from it.
    if (!fitsInteger(d) || std::trunc(d) != d) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

std::string NumberValue::text() const {
    if (auto i = exactInteger()) {
        return std::to_string(*i);
    }
    double d = doubleValue();
    if (std::isnan(d)) {
        return "nan";
    }
    if (std::isinf(d)) {
        return d > 0 ? "inf" : "-inf";
    }
    char buffer[64];
    // A Float is printed at its own precision: 0.1f gives "0.1", whereas widening it to double
    // first would give "0.10000000149011612".
    auto result = m_value.isFloat()
                      ? std::to_chars(buffer, buffer + sizeof buffer, *m_value.floatValue())
                      : std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

}  // namespace quellarion
