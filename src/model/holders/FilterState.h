#pragma once

#include "foundation/JSONAble.h"
#include "quellarion/Value.h"

namespace quellarion {

// The filter bag's fill level: a band with the percentage it was read from.
class FilterState final : public QelSerializeable {
  public:
    enum class Case {
        empty,
        partllyFull,
        gettingFull,
        almostFull,
        full,
        readError,
        notExists,
        unknown
    };

    // The band of a fill value: 0 empty, 1-25, 26-74, 75-99, 100 full, 101 read
    // error, 102 no filter; anything else (between bands, out of range, NaN) unknown.
    explicit FilterState(double value);

    static FilterState empty(double value) { return FilterState(Case::empty, value); }
    static FilterState partllyFull(double value) { return FilterState(Case::partllyFull, value); }
    static FilterState gettingFull(double value) { return FilterState(Case::gettingFull, value); }
    static FilterState almostFull(double value) { return FilterState(Case::almostFull, value); }
    static FilterState full(double value) { return FilterState(Case::full, value); }
    static FilterState readError(double value) { return FilterState(Case::readError, value); }
    static FilterState notExists() { return FilterState(Case::notExists, 0); }
    static FilterState unknown() { return FilterState(Case::unknown, 0); }

    Case caseValue() const { return m_case; }
    // The payload of the six cases that carry one; 0 for notExists and unknown.
    double value() const { return m_value; }

    // {"filterState": text, "filterStateValue": number}
    ValueMap toDict() const override;

    bool operator==(const FilterState& other) const;

  private:
    FilterState(Case c, double value) : m_case(c), m_value(value) {}
    bool hasPayload() const { return m_case != Case::notExists && m_case != Case::unknown; }

    Case m_case;
    double m_value;
};

}  // namespace quellarion
