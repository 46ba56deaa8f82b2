// The boundary kept as directed edges: squares of a grid toggled in and out
// in any order leave exactly the boundary of what is in, its points found
// and no other (the point table drops each point with its last edge and
// must still find every point that shares a place in it with one gone);
// two such boundaries joined leave the boundary of the union, also where
// one meets the other at a corner that two of its parts share, also while
// the point table grows and its entries move over, also along a seam that
// takes out nearly the whole table; a boundary in memory
// handed on from one that went finds only its own points; a join that
// must meet needs a point in common.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

bool on_boundary(const OutlineEdges& e, double x, double y, const Vec2& origin = Vec2(0, 0)) {
    Vec2List one(1);
    one |= Vec2(x, y);
    return e.SharesPoint(one, origin) != 0;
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

// Squares of a side x side grid, some in: where the boundary of what is in
// lies, as a point's neighbour squares tell it.
struct Squares {
    int side;
    std::vector<char> in;
    explicit Squares(int n) : side(n), in(n * n, 0) {}
    bool In(int x, int y) const { return x >= 0 && y >= 0 && x < side && y < side && in[y * side + x]; }
    // Whether the point (hx / 2, hy / 2) lies on the boundary.
    bool OnBoundary(int hx, int hy) const {
        const int x = hx / 2, y = hy / 2;
        if (hx % 2 && hy % 2) return false;  // the middle of a square
        if (hx % 2) return In(x, y - 1) != In(x, y);
        if (hy % 2) return In(x - 1, y) != In(x, y);
        const int n = In(x - 1, y - 1) + In(x, y - 1) + In(x - 1, y) + In(x, y);
        return n > 0 && n < 4;
    }
    // Two edges for every unit side between a square in and one out.
    int EdgeCount() const {
        int sides = 0;
        for (int y = 0; y <= side; y++)
            for (int x = 0; x <= side; x++) {
                sides += In(x, y - 1) != In(x, y) && x < side;
                sides += In(x - 1, y) != In(x, y) && y < side;
            }
        return 2 * sides;
    }
};

// The grid is laid with its corner at origin.
void expect_boundary(const OutlineEdges& e, const Squares& ref, const Vec2& origin = Vec2(0, 0)) {
    EXPECT_EQ(e.EdgeCount(), ref.EdgeCount());
    for (int hy = 0; hy <= 2 * ref.side; hy++)
        for (int hx = 0; hx <= 2 * ref.side; hx++)
            ASSERT_EQ(on_boundary(e, hx / 2.0, hy / 2.0, origin), ref.OnBoundary(hx, hy)) << hx / 2.0 << ", " << hy / 2.0;
}

// Two boundaries of ragged sets of squares, big enough that their point
// tables outgrow their room several times (and are read while their
// entries move over), joined either way round: the boundary of the union.
// The grid lies on cell borders of the point table (every point near four
// cells), or off them (one cell each, the common case of a look-up).
TEST(OutlineEdgesTest, BoundariesJoinedLeaveTheBoundaryOfTheUnion) {
    const int side = 40;
    struct Case {
        Vec2 origin;
        unsigned seed;
        bool first_bigger;
    };
    const Case cases[] = {{Vec2(0, 0), 4, true}, {Vec2(0, 0), 5, false}, {Vec2(0.3, 0.7), 4, true},
                          {Vec2(0.3, 0.7), 5, false}, {Vec2(0.3, 0.7), 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin " << c.origin.x_val << ", seed " << c.seed
                                        << (c.first_bigger ? ", bigger first" : ", smaller first"));
        std::mt19937 rng(c.seed);
        std::vector<int> order(side * side);
        for (int i = 0; i < side * side; i++) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        // Squares go to the two sides two to one, so one is bigger.
        Squares a(side), b(side), both(side);
        OutlineEdges ea, eb;
        bool a_started = false, b_started = false;
        for (size_t k = 0; k < order.size(); k++) {
            const int i = order[k], x = i % side, y = i / side;
            const bool to_a = (k % 3 != 0) == c.first_bigger;
            Squares& s = to_a ? a : b;
            OutlineEdges& e = to_a ? ea : eb;
            bool& started = to_a ? a_started : b_started;
            s.in[i] = 1;
            both.in[i] = 1;
            if (!started)
                e.Assign(square(x, y, false), c.origin);
            else
                ASSERT_TRUE(e.Toggle(square(x, y, false), c.origin));
            started = true;
            if (k % 97 == 0) expect_boundary(e, s, c.origin);
        }
        expect_boundary(ea, a, c.origin);
        expect_boundary(eb, b, c.origin);
        ASSERT_TRUE(ea.Toggle(eb, true));
        expect_boundary(ea, both, c.origin);
        // The grid whole: its rim.
        EXPECT_EQ(ea.EdgeCount(), 8 * side);
    }
}

// Two halves of a grid split by a ragged seam, one row at a time: the join
// takes out nearly every point of the bigger side's table. The boundary
// after it still finds and takes every point as squares go out
// and come back.
TEST(OutlineEdgesTest, JoinAlongARaggedSeamLeavesATableThatKeepsWorking) {
    const int side = 40;
    for (const Vec2& origin : {Vec2(0, 0), Vec2(0.3, 0.7)}) {
        SCOPED_TRACE(origin.x_val);
        std::mt19937 rng(9);
        Squares all(side);
        OutlineEdges left, right;
        for (int y = 0; y < side; y++) {
            const int split = 1 + int(rng() % (side - 1));
            for (int x = 0; x < side; x++) {
                OutlineEdges& e = x < split ? left : right;
                if (e.EdgeCount() == 0)
                    e.Assign(square(x, y, false), origin);
                else
                    ASSERT_TRUE(e.Toggle(square(x, y, false), origin));
                all.in[y * side + x] = 1;
            }
        }
        ASSERT_TRUE(left.Toggle(right, true));
        expect_boundary(left, all, origin);
        std::vector<int> order(side * side);
        for (int i = 0; i < side * side; i++) order[i] = i;
        std::shuffle(order.begin(), order.end(), rng);
        for (size_t k = 0; k < order.size(); k += 2) {
            all.in[order[k]] = 0;
            ASSERT_TRUE(left.Toggle(square(order[k] % side, order[k] / side, true), origin));
        }
        expect_boundary(left, all, origin);
        for (size_t k = 0; k < order.size(); k += 2) {
            all.in[order[k]] = 1;
            ASSERT_TRUE(left.Toggle(square(order[k] % side, order[k] / side, false), origin));
        }
        expect_boundary(left, all, origin);
    }
}

// A big boundary laid over the memory of one that went (its table blocks
// are handed on, and the table a growth takes is mapped in ahead): only
// its own points are found, none of the one before, whose grid lies
// elsewhere in the same cells.
TEST(OutlineEdgesTest, BoundaryInTheMemoryOfOneThatWentFindsOnlyItsOwnPoints) {
    const int side = 64;
    const Vec2 origins[] = {Vec2(0, 0), Vec2(0.3, 0.7), Vec2(0, 0)};
    for (int round = 0; round < 3; round++) {
        SCOPED_TRACE(round);
        const Vec2& origin = origins[round];
        // The same squares each round, so the tables take the same sizes.
        std::vector<int> order(side * side);
        for (int i = 0; i < side * side; i++) order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(8));
        Squares ref(side);
        OutlineEdges e;
        for (size_t k = 0; k < order.size(); k += 2) {
            const int i = order[k], x = i % side, y = i / side;
            ref.in[i] = 1;
            if (k == 0)
                e.Assign(square(x, y, false), origin);
            else
                ASSERT_TRUE(e.Toggle(square(x, y, false), origin));
        }
        expect_boundary(e, ref, origin);
        if (round > 0) {
            const Vec2& before = origins[round - 1];
            if (before.x_val != origin.x_val) {
                for (int hy = 0; hy <= 2 * side; hy++)
                    for (int hx = 0; hx <= 2 * side; hx++)
                        ASSERT_FALSE(on_boundary(e, hx / 2.0, hy / 2.0, before)) << hx / 2.0 << ", " << hy / 2.0;
            }
        }
    }
}

// A join that must meet: refused, with nothing changed, for boundaries
// without a point in common (boxes apart, or one box within the other),
// taken for boundaries that share a corner or a side; through a boundary
// and through an outline alike.
TEST(OutlineEdgesTest, JoinThatMustMeetNeedsAPointInCommon) {
    // A U of squares: columns 0 and 4, joined by row 2.
    const int u[][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {4, 1}, {4, 0}};
    auto make_u = [&u](Squares* ref) {
        OutlineEdges e;
        bool first = true;
        for (const auto& q : u) {
            if (first)
                e.Assign(square(q[0], q[1], false), Vec2(0, 0));
            else
                EXPECT_TRUE(e.Toggle(square(q[0], q[1], false), Vec2(0, 0)));
            first = false;
            ref->in[q[1] * ref->side + q[0]] = 1;
        }
        return e;
    };
    struct Case {
        const char* name;
        int x, y;
        bool meets;
    } cases[] = {
            {"far apart", 10, 10, false},
            {"inside the U's box, touching nothing", 2, 0, false},
            {"a corner shared", 5, 3, true},
            {"a side shared", 5, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool as_outline : {false, true}) {
            Squares ref(16);
            OutlineEdges e = make_u(&ref);
            OutlineEdges one;
            one.Assign(square(c.x, c.y, false), Vec2(0, 0));
            EXPECT_EQ(e.SharesPoint(one), c.meets);
            const bool joined =
                    as_outline ? e.Toggle(square(c.x, c.y, false), Vec2(0, 0), true) : e.Toggle(one, true);
            EXPECT_EQ(joined, c.meets);
            if (c.meets) ref.in[c.y * ref.side + c.x] = 1;
            expect_boundary(e, ref);
        }
    }
}

// Where the bigger side's parts touch at a corner, that corner has two
// edges out; a triangle joined with an edge that ends in the corner keeps
// the boundary of the union, whichever of the corner's edges comes first.
TEST(OutlineEdgesTest, JoinAtACornerWhereTwoPartsTouchKeepsThePointsOfNeither) {
    Vec2List triangle(3);
    triangle |= Vec2(1, 0.5);
    triangle |= Vec2(1.5, 0.5);
    triangle |= Vec2(1, 1);
    for (const bool a_first : {true, false}) {
        SCOPED_TRACE(a_first);
        OutlineEdges big, small;
        big.Assign(square(a_first ? 0 : 1, a_first ? 0 : 1, false), Vec2(0, 0));
        ASSERT_TRUE(big.Toggle(square(a_first ? 1 : 0, a_first ? 1 : 0, false), Vec2(0, 0), true));
        small.Assign(triangle, Vec2(0, 0));
        ASSERT_TRUE(big.Toggle(small, true));
        // The triangle's side along the square's right side goes both ways.
        EXPECT_EQ(big.EdgeCount(), 8 + 8 + 3 - 2);
        for (const Vec2& p : {Vec2(1, 0.5), Vec2(1.5, 0.5), Vec2(1, 1), Vec2(1.5, 1), Vec2(0.5, 1)})
            EXPECT_TRUE(on_boundary(big, p.x_val, p.y_val)) << p.x_val << ", " << p.y_val;
        Vec2List outline(32);
        big.Build(&outline, Vec2(0, 0));
        double area = 0;  // the shoelace sum: two squares and the triangle
        for (int k = 0; k < outline.Len(); k++) {
            const Vec2& a = outline[k];
            const Vec2& b = outline[(k + 1) % outline.Len()];
            area += a.x_val * b.y_val - b.x_val * a.y_val;
        }
        EXPECT_DOUBLE_EQ(std::fabs(area) / 2, 2.125);
    }
}

}  // namespace
