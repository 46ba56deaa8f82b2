// The boundary kept as directed edges: squares of a grid toggled in and out
// in any order leave exactly the boundary of what is in, its points found
// and no other (the point table drops each point with its last edge and
// must still find every point that shares a place in it with one gone).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "objects/outline_merge.h"

namespace {

const int kSide = 12;

// The unit square at (x, y), each side split at its middle, walked one way
// (backwards: the other).
Vec2List square(int x, int y, bool backwards) {
    const double c[8][2] = {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}};
    Vec2List l(8);
    for (int k = 0; k < 8; k++) {
        const int i = backwards ? 7 - k : k;
        l |= Vec2(x + c[i][0], y + c[i][1]);
    }
    return l;
}

bool on_boundary(const OutlineEdges& e, double x, double y) {
    Vec2List one(1);
    one |= Vec2(x, y);
    return e.SharesPoint(one, Vec2(0, 0)) != 0;
}

TEST(OutlineEdgesTest, SquaresToggledInAndOutLeaveTheBoundaryOfWhatIsIn) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::vector<int> order(kSide * kSide);
        for (int i = 0; i < kSide * kSide; i++) order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        OutlineEdges e;
        e.Assign(square(order[0] % kSide, order[0] / kSide, false), Vec2(0, 0));
        for (size_t k = 1; k < order.size(); k++)
            ASSERT_TRUE(e.Toggle(square(order[k] % kSide, order[k] / kSide, false), Vec2(0, 0)));
        // The whole grid: its rim, two edges a unit.
        EXPECT_EQ(e.EdgeCount(), 8 * kSide);
        EXPECT_TRUE(on_boundary(e, 0, 6));
        EXPECT_TRUE(on_boundary(e, kSide, 6.5));
        EXPECT_FALSE(on_boundary(e, 6, 6));
        EXPECT_FALSE(on_boundary(e, 3.5, 4));

        // All but one square taken out again, in another order.
        std::shuffle(order.begin(), order.end(), std::mt19937(seed + 100));
        for (size_t k = 1; k < order.size(); k++)
            ASSERT_TRUE(e.Toggle(square(order[k] % kSide, order[k] / kSide, true), Vec2(0, 0)));
        const int lx = order[0] % kSide, ly = order[0] / kSide;
        EXPECT_EQ(e.EdgeCount(), 8);
        for (int y = 0; y <= 2 * kSide; y++)
            for (int x = 0; x <= 2 * kSide; x++) {
                const double px = x / 2.0, py = y / 2.0;
                const bool rim = px >= lx && px <= lx + 1 && py >= ly && py <= ly + 1 &&
                                 (px == lx || px == lx + 1 || py == ly || py == ly + 1);
                EXPECT_EQ(on_boundary(e, px, py), rim) << px << ", " << py;
            }
        // And the grid filled again round it: the rim once more.
        for (size_t k = 1; k < order.size(); k++)
            ASSERT_TRUE(e.Toggle(square(order[k] % kSide, order[k] / kSide, false), Vec2(0, 0)));
        EXPECT_EQ(e.EdgeCount(), 8 * kSide);
        EXPECT_FALSE(on_boundary(e, 6, 6));
        EXPECT_FALSE(on_boundary(e, 5.5, 6));
    }
}

}  // namespace
