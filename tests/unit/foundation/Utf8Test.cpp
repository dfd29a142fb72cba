#include "foundation/vocabulary/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellarion {
namespace {

// The encoder writes what the decoder reads back, at each length's edges.
TEST(Utf8Test, EncodingRoundTripsAtEveryLength) {
    for (char32_t cp : {U'\u0000', U'\u007F', U'\u0080', U'\u00E9', U'\u07FF', U'\u0800', U'\uFFFD',
                        U'\U00010000', U'\U0001F44D', U'\U0010FFFF'}) {
        std::string text;
        appendUtf8(text, cp);
        const auto points = decodeUtf8(text);
        ASSERT_TRUE(points) << static_cast<unsigned>(cp);
        ASSERT_EQ(points->size(), 1U);
        EXPECT_EQ(points->front().value, cp);
        EXPECT_EQ(points->front().end, text.size());
    }
    std::string surrogate;
    appendUtf8(surrogate, 0xD800);
    EXPECT_TRUE(surrogate.empty());
}

}  // namespace
}  // namespace quellarion
