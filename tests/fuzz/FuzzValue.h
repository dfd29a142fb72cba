/*
 * Turns fuzz input into a value tree by recursive descent: makeFuzzValue draws a kind, then takes
 * what that kind needs from the same provider. The shape goes down unchanged and bounds text,
 * lists and nesting, while the depth argument grows by one per level. Floating kinds pass through
 * fuzzNumber, which gives the special values a fixed share of the draws. Once the input runs out,
 * the provider returns the low end of each range, so the remaining kinds are 0, an empty Value().
 */
#pragma once

// An arbitrary quellarion::Value drawn from fuzz input: every kind the kit
// keeps apart, NaN and infinities included, maps keyed from a given list so
// that the fuzzer reaches the members a reader looks for.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "quellarion/Value.h"

namespace quellarion::testing {

struct FuzzValueShape {
    // Not owned: the key array must outlive the calls that use this shape.
    std::span<const char* const> keys;
    int maxDepth = 4;  // deeper levels hold scalars only
    std::size_t maxTextLength = 16;
    std::size_t maxListLength = 4;
};

template <class Number>
Value fuzzNumber(FuzzedDataProvider& in) {
    // Draws 0 and 1 give NaN and the infinities half of the range; 2 and 3 both take a finite
    // number.
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return Value(std::numeric_limits<Number>::quiet_NaN());
        case 1:
            return Value(in.ConsumeBool() ? std::numeric_limits<Number>::infinity()
                                          : -std::numeric_limits<Number>::infinity());
        default:
            return Value(in.ConsumeFloatingPoint<Number>());
    }
}

inline Value makeFuzzValue(FuzzedDataProvider& in, const FuzzValueShape& shape, int depth = 0) {
    // At the depth limit the range stops at 6, which leaves out the list (7) and the map (8) and
    // so ends the recursion.
    switch (in.ConsumeIntegralInRange<int>(0, depth >= shape.maxDepth ? 6 : 8)) {
        case 0:
            return Value();
        case 1:
            return Value(in.ConsumeBool());
        case 2:
            return Value(in.ConsumeIntegral<std::int64_t>());
        case 3:
            return Value(in.ConsumeIntegral<std::uint8_t>());
        case 4:
            return fuzzNumber<float>(in);
        case 5:
            return fuzzNumber<double>(in);
        case 6:
            return Value(in.ConsumeRandomLengthString(shape.maxTextLength));
        case 7: {
            ValueList list;
            const auto n = in.ConsumeIntegralInRange<std::size_t>(0, shape.maxListLength);
            for (std::size_t i = 0; i < n; ++i) {
                list.push_back(makeFuzzValue(in, shape, depth + 1));
            }
            return Value(std::move(list));
        }
        default: {
            ValueMap map;
            const int n = in.ConsumeIntegralInRange<int>(0, 6);
            // The empty() test also keeps size() - 1 below from wrapping around when there are no
            // keys.
            for (int i = 0; i < n && !shape.keys.empty(); ++i) {
                map.set(
                    shape.keys[in.ConsumeIntegralInRange<std::size_t>(0, shape.keys.size() - 1)],
                    makeFuzzValue(in, shape, depth + 1));
            }
            return Value(std::move(map));
        }
    }
}

}  // namespace quellarion::testing
