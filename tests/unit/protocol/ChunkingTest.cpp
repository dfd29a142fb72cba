/*
 * Tests two ways of cutting a list into pieces of a given size: one yields nothing when the pieces
 * do not come out even, the other lets the last piece be shorter. The table rows feed the same run
 * of integers to both forms and compare piece sizes; joining the tail form's pieces then checks
 * their contents.
 */
#include "protocol/frames/Chunking.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

namespace quellarion {
namespace {

std::vector<int> count(int n) {
    std::vector<int> items(static_cast<std::size_t>(n));
    // Distinct, rising values make a lost or swapped element visible when the pieces are joined
    // again.
    std::iota(items.begin(), items.end(), 0);
    return items;
}

std::vector<std::size_t> sizes(const std::vector<std::vector<int>>& chunks) {
    std::vector<std::size_t> out;
    for (const auto& chunk : chunks) {
        out.push_back(chunk.size());
    }
    return out;
}

struct ChunkCase {
    int count;
    std::size_t into;
    std::optional<std::vector<std::size_t>> exact;  // nothing: no chunks at all
    std::vector<std::size_t> withTail;
};

class ChunkCases : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkCases, ExactAndShorterTailPieces) {
    const auto& c = GetParam();
    const auto items = count(c.count);
    const auto exact = chunked(items, c.into);
    // Presence has to agree first, because the size check below dereferences c.exact.
    ASSERT_EQ(exact.has_value(), c.exact.has_value());
    if (exact) {
        EXPECT_EQ(sizes(*exact), *c.exact);
    }
    const auto tail = chunkedWithShorterTail(items, c.into);
    EXPECT_EQ(sizes(tail), c.withTail);
    // Nothing is lost or reordered by the tail form.
    std::vector<int> joined;
    for (const auto& chunk : tail) {
        joined.insert(joined.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(joined, items);
}

// An empty list has an exact form with no pieces, which differs from having no exact form. Size 0
// gives no exact form and leaves the tail form one piece of 4.
INSTANTIATE_TEST_SUITE_P(Lists, ChunkCases,
                         ::testing::Values(ChunkCase{10, 5, std::vector<std::size_t>{5, 5}, {5, 5}},
                                           ChunkCase{12, 5, std::nullopt, {5, 5, 2}},
                                           ChunkCase{0, 5, std::vector<std::size_t>{}, {}},
                                           ChunkCase{10, 3, std::nullopt, {3, 3, 3, 1}},
                                           ChunkCase{11, 2, std::nullopt, {2, 2, 2, 2, 2, 1}},
                                           ChunkCase{4, 0, std::nullopt, {4}},
                                           ChunkCase{3, 7, std::nullopt, {3}}));

TEST(ChunkingTest, ExactPiecesKeepOrder) {
    const std::vector<std::uint8_t> bytes{1, 2, 3, 4, 5, 6};
    const auto chunks = chunked(bytes, 3);
    ASSERT_TRUE(chunks);
    EXPECT_EQ(*chunks, (std::vector<std::vector<std::uint8_t>>{{1, 2, 3}, {4, 5, 6}}));
}

}  // namespace
}  // namespace quellarion
