#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/random.h"
#include "puzzle/grid.h"

namespace {

TEST(GridLayout, RegularPositionsUseIntegerDivision) {
    Grid g(4, 3);
    g.Init(100, 50);
    EXPECT_EQ(g.Width(), 4);
    EXPECT_EQ(g.Height(), 3);
    const double xs[] = {0, 33, 66, 100};
    const double ys[] = {0, 25, 50};
    for (int x = 0; x < 4; x++)
        for (int y = 0; y < 3; y++) {
            EXPECT_EQ(g.X(x, y), xs[x]);
            EXPECT_EQ(g.Y(x, y), ys[y]);
            EXPECT_TRUE(g.P(x, y) == Vec2(xs[x], ys[y]));
        }
}

TEST(GridLayout, RegularPositionsOfAVeryWidePicture) {
    // 256 columns over ten million pixels: column times width exceeds the
    // range of int, the position does not.
    Grid g(257, 2);
    g.Init(10000000, 1);
    EXPECT_EQ(g.X(1, 0), 39062.0);
    EXPECT_EQ(g.X(255, 0), 9960937.0);
    EXPECT_EQ(g.X(256, 1), 10000000.0);
    g.Reset(255, 0);
    EXPECT_EQ(g.X(255, 0), 9960937.0);
}

TEST(GridRandomize, ShiftsFollowTheDrawsColumnByColumn) {
    // Square cells of 100, and cells that do not divide evenly (102.5 x
    // 101.67 pixels): the regular place and the shift both use the integer
    // cell, the width for x and the height for y.
    struct Case {
        int w, h, mw, mh, percent;
    };
    const Case cases[] = {{5, 4, 400, 300, 20}, {5, 4, 410, 305, 20}, {4, 6, 333, 517, 37}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mw) + "x" + std::to_string(c.mh));
        const int w = c.w, h = c.h, mw = c.mw, mh = c.mh;
        const int cw = mw / (w - 1), ch = mh / (h - 1);
        my_srand(0);
        std::vector<int> draws;
        for (int i = 0; i < 2 * (w - 2) * (h - 2) + 1; i++) draws.push_back(my_rand());

        Grid g(w, h);
        g.Init(mw, mh);
        my_srand(0);
        g.Randomize(c.percent);
        int k = 0;
        for (int x = 1; x < w - 1; x++)
            for (int y = 1; y < h - 1; y++) {
                double wantx = (x * mw) / (w - 1) + (cw / 10000.0) * c.percent * (draws[k++] % 100);
                double wanty = (y * mh) / (h - 1) + (ch / 10000.0) * c.percent * (draws[k++] % 100);
                EXPECT_EQ(g.X(x, y), wantx) << x << "," << y;
                EXPECT_EQ(g.Y(x, y), wanty) << x << "," << y;
            }
        // The border stays on the regular grid, so the outer edges stay straight.
        for (int x = 0; x < w; x++) {
            EXPECT_TRUE(g.P(x, 0) == Vec2((x * mw) / (w - 1), 0));
            EXPECT_TRUE(g.P(x, h - 1) == Vec2((x * mw) / (w - 1), mh));
        }
        for (int y = 0; y < h; y++) {
            EXPECT_TRUE(g.P(0, y) == Vec2(0, (y * mh) / (h - 1)));
            EXPECT_TRUE(g.P(w - 1, y) == Vec2(mw, (y * mh) / (h - 1)));
        }
        // The generator is left just after the grid's draws.
        EXPECT_EQ(my_rand(), draws.back());
    }
}

TEST(GridRandomize, LargestShiftIsJustUnderAFifthOfACell) {
    // Find a seed whose first draw is 99 mod 100: column 1 then lies at 119.8.
    unsigned int seed = 0;
    for (;; seed++) {
        my_srand(seed);
        if (my_rand() % 100 == 99) break;
    }
    Grid g(5, 3);
    g.Init(400, 200);
    my_srand(seed);
    g.Randomize(20);
    EXPECT_DOUBLE_EQ(g.X(1, 1), 119.8);
}

TEST(GridRandomize, NoShiftNoDrawAndReset) {
    Grid flat(6, 5);
    flat.Init(600, 400);
    my_srand(3);
    flat.Randomize(0);
    for (int x = 0; x < 6; x++)
        for (int y = 0; y < 5; y++) EXPECT_TRUE(flat.P(x, y) == Vec2((x * 600) / 5, (y * 400) / 4));

    Grid one(2, 2);
    one.Init(50, 70);
    my_srand(9);
    int next = my_rand();
    my_srand(9);
    one.Randomize(20);
    EXPECT_EQ(my_rand(), next) << "a grid without inner points draws nothing";
    EXPECT_TRUE(one.P(1, 1) == Vec2(50, 70));

    Grid g(6, 5);
    g.Init(600, 400);
    my_srand(0);
    g.Randomize(20);
    Vec2 moved = g.P(2, 3);
    EXPECT_FALSE(moved == Vec2(240, 300));
    g.Reset(2, 3);
    EXPECT_TRUE(g.P(2, 3) == Vec2(240, 300));
}

}  // namespace
