/*
 * Sorts a fill reading into a band and reports the band to the host as a text with a number. The
 * reading is kept beside the band, so two readings within one band still compare as different.
 */
#include "model/holders/FilterState.h"

namespace quellarion {

// Starts as unknown and is overwritten only when a band matches. The bands leave gaps between
// whole numbers: 25 is partllyFull and 26 is gettingFull, but 25.5 stays unknown.
FilterState::FilterState(double v) : m_case(Case::unknown), m_value(0) {
    // Every comparison with a NaN is false, so a NaN falls through to unknown.
    if (v == 0) {
        *this = empty(0);
    } else if (v >= 1 && v <= 25) {
        *this = partllyFull(v);
    } else if (v >= 26 && v <= 74) {
        *this = gettingFull(v);
    } else if (v >= 75 && v <= 99) {
        *this = almostFull(v);
    } else if (v == 100) {
        *this = full(100);
    } else if (v == 101) {
        *this = readError(101);
    } else if (v == 102) {
        *this = notExists();
    }
}

ValueMap FilterState::toDict() const {
    const char* text = "unknown";
    // These starting values are what unknown reports, since its case below changes nothing.
    double reported = -1;
    switch (m_case) {
        case Case::empty:
            text = "empty";
            reported = 0;
            break;
        case Case::partllyFull:
            text = "partially_full";
            reported = m_value;
            break;
        case Case::gettingFull:
            text = "getting_full";
            reported = m_value;
            break;
        case Case::almostFull:
            text = "almost_full";
            reported = m_value;
            break;
        case Case::full:
            text = "full";
            reported = 100;
            break;
        case Case::readError:
            text = "fault";
            reported = m_value;
            break;
        case Case::notExists:
            text = "not_available";
            // The stored value of notExists is 0, so the code 102 has to be written here instead
            // of m_value.
            reported = 102;
            break;
        case Case::unknown:
            break;
    }
    return ValueMap{{"filterState", Value(text)}, {"filterStateValue", Value(reported)}};
}

// The value counts only for cases that carry one: partllyFull at 10 and at 20 differ, while two
// notExists states are equal.
bool FilterState::operator==(const FilterState& other) const {
    if (m_case != other.m_case) {
        return false;
    }
    return !hasPayload() || m_value == other.m_value;
}

}  // namespace quellarion
