// The cut and start layout of the puzzle, computed without any X server:
// the order of the random draws, straight cuts, scattering, start angles
// and pages.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/random.h"
#include "base/settings.h"
#include "puzzle/grid.h"
#include "puzzle/layout.h"
#include "support/fatal_catch.h"

namespace {

class PlanTest : public ::testing::Test {
protected:
    void SetUp() override { reset_settings(); }
    void TearDown() override { reset_settings(); }
    // Plans a puzzle of dx x dy tiles on a w x h picture after seeding both
    // generators.
    PuzzleLayout Plan(int w, int h, int dx, int dy, const char* sfx = nullptr,
                      unsigned seed = 0, unsigned crand = 1) {
        my_srand(seed);
        srand(crand);
        grid.reset(new Grid(dx + 1, dy + 1));
        PuzzleLayout l;
        plan_puzzle(w, h, dx, dy, sfx, grid.get(), &l);
        return l;
    }
    std::unique_ptr<Grid> grid;
    tessel_test::FatalTrap trap;  // a fatal end throws instead of ending the test
};

int idx(const PuzzleLayout& l, int x, int y) { return y * l.width + x; }

// Two layouts describe the same cut.
bool same_cut(const PuzzleLayout& a, const PuzzleLayout& b) {
    if (a.pfs.size() != b.pfs.size()) return false;
    for (size_t i = 0; i < a.pfs.size(); i++) {
        for (int s = 0; s < 4; s++) {
            if (a.pfs[i].pin[s] != b.pfs[i].pin[s]) return false;
            if (a.pfs[i].pin[s] != 0 && a.pfs[i].left[s] != b.pfs[i].left[s]) return false;
            Vec2 va = a.pfs[i].v[s], vb = b.pfs[i].v[s];
            if (va.X() != vb.X() || va.Y() != vb.Y()) return false;
        }
    }
    return true;
}

TEST_F(PlanTest, SameSeedSameCutOtherSeedOtherCut) {
    PuzzleLayout a = Plan(400, 600, 4, 6, nullptr, 0);
    PuzzleLayout b = Plan(400, 600, 4, 6, nullptr, 0);
    PuzzleLayout c = Plan(400, 600, 4, 6, nullptr, 77);
    EXPECT_TRUE(same_cut(a, b));
    EXPECT_FALSE(same_cut(a, c));
    // The scattering comes from the standard generator, not from the seed:
    // the same start angles and pages for both seeds, and with the full
    // shuffle (positions that do not depend on the cut) the same places.
    for (size_t i = 0; i < a.dir.size(); i++) {
        EXPECT_EQ(a.dir[i], c.dir[i]) << i;
        EXPECT_EQ(a.flip[i], c.flip[i]) << i;
    }
    shuffle = 4 | 1;
    offx = offy = 20;
    PuzzleLayout d = Plan(400, 600, 4, 6, nullptr, 0);
    PuzzleLayout e = Plan(400, 600, 4, 6, nullptr, 77);
    for (size_t i = 0; i < d.pos.size(); i++) {
        EXPECT_EQ(d.pos[i].X(), e.pos[i].X()) << i;
        EXPECT_EQ(d.pos[i].Y(), e.pos[i].Y()) << i;
    }
}

TEST_F(PlanTest, KnobsFollowTheOrderOfDraws) {
    // The grid draws two numbers per inner point first; then every vertical
    // inner edge column by column, then every horizontal one row by row,
    // position before direction.
    const int dx = 3, dy = 2;
    distortion = 0;
    PuzzleLayout l = Plan(300, 200, dx, dy, nullptr, 4660);
    const int after_plan = my_rand();

    my_srand(4660);
    for (int k = 0; k < 2 * (dx - 1) * (dy - 1); k++) my_rand();
    for (int x = 0; x < dx - 1; x++) {
        for (int y = 0; y < dy; y++) {
            int r = my_rand();
            double f = (r % 100) / 250.0 + 0.3;
            int d = my_rand() % 2;
            SCOPED_TRACE("vertical edge " + std::to_string(x) + "," + std::to_string(y));
            EXPECT_DOUBLE_EQ(l.pfs[idx(l, x, y)].pin[1], f);
            EXPECT_EQ(l.pfs[idx(l, x, y)].left[1], d);
            EXPECT_DOUBLE_EQ(l.pfs[idx(l, x + 1, y)].pin[3], 1.0 - f);
            EXPECT_EQ(l.pfs[idx(l, x + 1, y)].left[3], 1 - d);
        }
    }
    for (int y = 0; y < dy - 1; y++) {
        for (int x = 0; x < dx; x++) {
            int r = my_rand();
            double f = (r % 100) / 500.0 + 0.4;
            int d = my_rand() % 2;
            SCOPED_TRACE("horizontal edge " + std::to_string(x) + "," + std::to_string(y));
            EXPECT_DOUBLE_EQ(l.pfs[idx(l, x, y)].pin[2], f);
            EXPECT_EQ(l.pfs[idx(l, x, y)].left[2], d);
            EXPECT_DOUBLE_EQ(l.pfs[idx(l, x, y + 1)].pin[0], 1.0 - f);
            EXPECT_EQ(l.pfs[idx(l, x, y + 1)].left[0], 1 - d);
        }
    }
    // No other draw: the generator is left just after the knobs.
    EXPECT_EQ(my_rand(), after_plan);
    // The outer border stays straight.
    for (int x = 0; x < dx; x++) {
        EXPECT_EQ(l.pfs[idx(l, x, 0)].pin[0], 0.0);
        EXPECT_EQ(l.pfs[idx(l, x, dy - 1)].pin[2], 0.0);
    }
    for (int y = 0; y < dy; y++) {
        EXPECT_EQ(l.pfs[idx(l, 0, y)].pin[3], 0.0);
        EXPECT_EQ(l.pfs[idx(l, dx - 1, y)].pin[1], 0.0);
    }
}

TEST_F(PlanTest, OneTilePuzzleHasNoKnob) {
    PuzzleLayout l = Plan(100, 80, 1, 1);
    ASSERT_EQ(l.pfs.size(), 1u);
    for (int s = 0; s < 4; s++) EXPECT_EQ(l.pfs[0].pin[s], 0.0);
    // Centre of the whole picture.
    EXPECT_DOUBLE_EQ(l.pfs[0].center.X(), 50.0);
    EXPECT_DOUBLE_EQ(l.pfs[0].center.Y(), 40.0);
}

TEST(StraightPathParse, Records) {
    struct Case {
        const char* text;
        int ok;
        std::vector<unsigned> fields;  // x, y, len, dir per record
    };
    const Case cases[] = {
        {"", 1, {}},
        {"030221", 1, {3, 2, 2, 1}},
        {"0302210a0b30", 1, {3, 2, 2, 1, 10, 11, 3, 0}},
        {"ff00f9", 1, {255, 0, 15, 9}},
        {"03022", 0, {}},       // short record at the end
        {"0302210", 0, {}},     // one character too many
        {"0302zz", 0, {}},      // not hexadecimal
        {"zz0221", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<StraightPath> out;
        ASSERT_EQ(parse_straight_paths(c.text, &out), c.ok);
        if (!c.ok) continue;
        ASSERT_EQ(out.size() * 4, c.fields.size());
        for (size_t i = 0; i < out.size(); i++) {
            EXPECT_EQ(out[i].x, c.fields[4 * i]);
            EXPECT_EQ(out[i].y, c.fields[4 * i + 1]);
            EXPECT_EQ(out[i].len, c.fields[4 * i + 2]);
            EXPECT_EQ(out[i].dir, c.fields[4 * i + 3]);
        }
    }
}

// Regular position of grid point (x, y) of a grid of gw x gh points.
Vec2 regular(int x, int y, int w, int h, int gw, int gh) {
    return Vec2((x * w) / (gw - 1), (y * h) / (gh - 1));
}

TEST_F(PlanTest, StraightPathStraightensPointsAndRemovesKnobs) {
    // Two steps down from grid point (3, 2) on a 5 x 5 puzzle.
    const int w = 500, h = 500;
    PuzzleLayout plain = Plan(w, h, 5, 5);
    PuzzleLayout l = Plan(w, h, 5, 5, "030221");
    for (int y : {2, 3, 4}) {
        Vec2 r = regular(3, y, w, h, 6, 6);
        EXPECT_EQ(grid->P(3, y).X(), r.X()) << y;
        EXPECT_EQ(grid->P(3, y).Y(), r.Y()) << y;
    }
    // The point before the path and after it keep their distortion.
    EXPECT_NE(grid->P(3, 1).X(), regular(3, 1, w, h, 6, 6).X());
    for (int y : {2, 3}) {
        EXPECT_EQ(l.pfs[idx(l, 2, y)].pin[1], 0.0) << y;
        EXPECT_EQ(l.pfs[idx(l, 3, y)].pin[3], 0.0) << y;
    }
    // The edges beside the path keep their knobs, and the rest of the cut
    // is that of the same seed without the path.
    EXPECT_NE(l.pfs[idx(l, 2, 1)].pin[1], 0.0);
    EXPECT_NE(l.pfs[idx(l, 2, 4)].pin[1], 0.0);
    EXPECT_EQ(l.pfs[idx(l, 0, 0)].pin[1], plain.pfs[idx(plain, 0, 0)].pin[1]);
    EXPECT_EQ(l.pfs[idx(l, 4, 4)].pin[0], plain.pfs[idx(plain, 4, 4)].pin[0]);
}

TEST_F(PlanTest, StraightPathsInEveryDirection) {
    // Each record walks two steps over inner grid lines of a 4 x 4 puzzle;
    // the table names the (tile, side) pairs that lose their knob.
    struct Case {
        const char* text;
        std::vector<std::vector<int>> cleared;  // x, y, side
    };
    const Case cases[] = {
        {"010120", {{1, 0, 2}, {1, 1, 0}, {2, 0, 2}, {2, 1, 0}}},   // right along row 1
        {"010121", {{0, 1, 1}, {1, 1, 3}, {0, 2, 1}, {1, 2, 3}}},   // down along column 1
        {"030222", {{2, 1, 2}, {2, 2, 0}, {1, 1, 2}, {1, 2, 0}}},   // left along row 2
        {"020323", {{1, 2, 1}, {2, 2, 3}, {1, 1, 1}, {2, 1, 3}}},   // up along column 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        PuzzleLayout l = Plan(400, 400, 4, 4, c.text);
        int cleared_count = 0;
        for (int i = 0; i < 16; i++) {
            for (int s = 0; s < 4; s++) {
                bool listed = false;
                for (const auto& t : c.cleared)
                    if (idx(l, t[0], t[1]) == i && t[2] == s) listed = true;
                bool border = (s == 0 && i / 4 == 0) || (s == 2 && i / 4 == 3) ||
                              (s == 3 && i % 4 == 0) || (s == 1 && i % 4 == 3);
                if (listed) {
                    EXPECT_EQ(l.pfs[i].pin[s], 0.0) << i << " side " << s;
                    cleared_count++;
                } else if (!border) {
                    EXPECT_NE(l.pfs[i].pin[s], 0.0) << i << " side " << s;
                }
            }
        }
        EXPECT_EQ(cleared_count, 4);
    }
}

TEST_F(PlanTest, StraightPathWithoutStepsOnlyStraightensItsPoint) {
    PuzzleLayout plain = Plan(400, 400, 4, 4);
    PuzzleLayout l = Plan(400, 400, 4, 4, "020203");
    EXPECT_EQ(grid->P(2, 2).X(), 200.0);
    EXPECT_EQ(grid->P(2, 2).Y(), 200.0);
    for (int i = 0; i < 16; i++)
        for (int s = 0; s < 4; s++) EXPECT_EQ(l.pfs[i].pin[s], plain.pfs[i].pin[s]);
}

TEST_F(PlanTest, StraightPathsLeavingTheGridAreClipped) {
    // Records that start outside the grid or walk off it touch nothing
    // outside; the part inside still applies.
    PuzzleLayout plain = Plan(300, 300, 3, 3);
    PuzzleLayout l = Plan(300, 300, 3, 3, "ff00f1" "00ff20" "0101f3" "0202f0" "0909f2");
    // "0101f3", up from (1, 1): only its first step lies on the grid and
    // clears the edge between tiles (0, 0) and (1, 0). "0202f0", right from
    // (2, 2): only its first step clears the edge between (2, 1) and (2, 2).
    EXPECT_EQ(l.pfs[idx(l, 0, 0)].pin[1], 0.0);
    EXPECT_EQ(l.pfs[idx(l, 1, 0)].pin[3], 0.0);
    EXPECT_EQ(l.pfs[idx(l, 2, 1)].pin[2], 0.0);
    EXPECT_EQ(l.pfs[idx(l, 2, 2)].pin[0], 0.0);
    // Untouched edges keep the cut of the plain layout.
    EXPECT_EQ(l.pfs[idx(l, 0, 1)].pin[1], plain.pfs[idx(plain, 0, 1)].pin[1]);
    EXPECT_EQ(l.pfs[idx(l, 0, 0)].pin[2], plain.pfs[idx(plain, 0, 0)].pin[2]);
}

TEST_F(PlanTest, MalformedStraightPathEndsTheProgram) {
    const tessel_test::FatalResult r = tessel_test::CatchFatal([&] { Plan(300, 300, 3, 3, "01012"); });
    EXPECT_TRUE(r.ended) << "no fatal exit";
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "*** image error in extension 0x12\n");
}

TEST_F(PlanTest, OrderedLayoutWithoutShuffle) {
    shuffle = 0;
    side_lock = 0;
    offx = 7;
    offy = 11;
    // Cells of 101.67 x 101.5 pixels: the half cell is taken in whole pixels.
    const int w = 305, h = 203, dx = 3, dy = 2;
    PuzzleLayout l = Plan(w, h, dx, dy);
    for (int x = 0; x < dx; x++) {
        for (int y = 0; y < dy; y++) {
            int i = idx(l, x, y);
            Vec2 home = grid->P(x, y);
            EXPECT_DOUBLE_EQ(l.pos[i].X(), home.X() + (x + 1) * 7 + (w / dx) / 2);
            EXPECT_DOUBLE_EQ(l.pos[i].Y(), home.Y() + (y + 1) * 11 + (h / dy) / 2);
            EXPECT_EQ(l.dir[i], 0.0);
            EXPECT_EQ(l.flip[i], 0);
        }
    }
}

TEST_F(PlanTest, FixedAngleStep) {
    struct Case {
        int angle;
        int x, y;
        double dir;
    };
    const Case cases[] = {
        {90, 0, 0, 0}, {90, 1, 0, 90}, {90, 2, 1, 270}, {90, 3, 1, 0},
        {-30, 1, 1, 300}, {-400, 1, 0, 320}, {45, 3, 1, 180},
    };
    for (const Case& c : cases) {
        reset_settings();
        angle = c.angle;
        shuffle = 0;
        PuzzleLayout l = Plan(400, 200, 4, 2);
        EXPECT_DOUBLE_EQ(l.dir[idx(l, c.x, c.y)], c.dir) << c.angle << " " << c.x << "," << c.y;
    }
}

TEST_F(PlanTest, StraightSetupPutsTilesWhereTheyBelong) {
    // The largest gap of "-setup" moves the tiles far apart, but the
    // distances themselves must not wrap round.
    for (int gap : {0, 10, INT_MAX}) {
        SCOPED_TRACE(gap);
        reset_settings();
        straight_setup = gap;
        shuffle = 0;
        PuzzleLayout l = Plan(300, 200, 3, 2);
        for (int x = 0; x < 3; x++) {
            for (int y = 0; y < 2; y++) {
                int i = idx(l, x, y);
                EXPECT_NEAR(l.pos[i].X(), l.pfs[i].center.X() + (double)gap * x, 1e-9);
                EXPECT_NEAR(l.pos[i].Y(), l.pfs[i].center.Y() + (double)gap * y, 1e-9);
            }
        }
    }
}

TEST_F(PlanTest, RandomDrawsFollowTheirOrder) {
    // Default shuffle 3: the permutation of the positions first, then per
    // tile column by column two draws for the angle and one for the page.
    offx = 20;
    offy = 30;
    const int w = 300, h = 200, dx = 3, dy = 2, n = dx * dy;
    PuzzleLayout ordered;
    {
        int saved = shuffle;
        shuffle = 0;
        side_lock = 0;
        ordered = Plan(w, h, dx, dy, nullptr, 0, 5);
        shuffle = saved;
        side_lock = -1;
    }
    PuzzleLayout l = Plan(w, h, dx, dy, nullptr, 0, 5);

    srand(5);
    std::vector<Vec2> pos = ordered.pos;
    for (int i = 0; i < n; i++) {
        int j = rand() % n;
        std::swap(pos[i], pos[j]);
    }
    for (int x = 0; x < dx; x++) {
        for (int y = 0; y < dy; y++) {
            int i = y * dx + x;
            int r1 = rand(), r2 = rand();
            double d = (r1 % 90) - 45.0 + 90 * (r2 % 4);
            d = std::fmod(d + 360, 360);
            int flip = (rand() & 2) ? 1 : 0;
            SCOPED_TRACE(i);
            EXPECT_DOUBLE_EQ(l.pos[i].X(), pos[i].X());
            EXPECT_DOUBLE_EQ(l.pos[i].Y(), pos[i].Y());
            EXPECT_DOUBLE_EQ(l.dir[i], d);
            EXPECT_EQ(l.flip[i], flip);
        }
    }
}

TEST_F(PlanTest, EveryScatterModeDrawsInItsOrder) {
    // Exchanges (bit 2) before free places (bit 4, x before y), then per
    // tile column by column the two angle draws (bit 1) and the page draw
    // (side lock below 0). Nothing else draws, so the generator is left just
    // after them.
    struct Case {
        int shuffle;
        double maxang;
        int side_lock;
    };
    const Case cases[] = {{7, 30.7, -1}, {6, 45, 0}, {5, 12.5, 1}, {4, 45, -1},
                          {3, 44.9, 2},  {1, -20.9, -1}, {0, 45, -1}};
    const int w = 300, h = 200, dx = 3, dy = 2, n = dx * dy;
    for (const Case& c : cases) {
        SCOPED_TRACE("shuffle " + std::to_string(c.shuffle) + " maxang " + std::to_string(c.maxang) +
                     " side lock " + std::to_string(c.side_lock));
        reset_settings();
        offx = 20;
        offy = 30;
        shuffle = 0;
        side_lock = 0;
        const std::vector<Vec2> home = Plan(w, h, dx, dy, nullptr, 0, 5).pos;
        shuffle = c.shuffle;
        maxang = c.maxang;
        side_lock = c.side_lock;
        PuzzleLayout l = Plan(w, h, dx, dy, nullptr, 0, 5);
        const int after_plan = rand();

        srand(5);
        std::vector<Vec2> pos = home;
        if (c.shuffle & 2) {
            for (int i = 0; i < n; i++) {
                int j = rand() % n;
                std::swap(pos[i], pos[j]);
            }
        }
        if (c.shuffle & 4) {
            for (int i = 0; i < n; i++) {
                int px = 20 + rand() % (20 * dx + w - 20);
                int py = 30 + rand() % (30 * dy + h - 30);
                pos[i] = Vec2(px, py);
            }
        }
        const int m = (int)(2 * c.maxang);
        for (int x = 0; x < dx; x++) {
            for (int y = 0; y < dy; y++) {
                int i = y * dx + x;
                double d = 0;
                if (c.shuffle & 1) {
                    int r1 = rand(), r2 = rand();
                    d = std::fmod((r1 % m) - c.maxang + 90 * (r2 % 4) + 360, 360);
                }
                int flip = c.side_lock < 0 ? ((rand() & 2) ? 1 : 0) : c.side_lock == 1;
                SCOPED_TRACE(i);
                EXPECT_EQ(l.pos[i].X(), pos[i].X());
                EXPECT_EQ(l.pos[i].Y(), pos[i].Y());
                EXPECT_NEAR(l.dir[i], d, 1e-9);
                EXPECT_EQ(l.flip[i], flip);
            }
        }
        EXPECT_EQ(rand(), after_plan);
    }
}

TEST_F(PlanTest, FullShuffleStaysInsideTheTable) {
    shuffle = 4 | 1;
    offx = 25;
    offy = 40;
    const int w = 200, h = 300, dx = 4, dy = 6;
    PuzzleLayout l = Plan(w, h, dx, dy);
    for (Vec2 v : l.pos) {
        EXPECT_GE(v.X(), 25);
        EXPECT_LT(v.X(), 25 + (25 * dx + w - 25));
        EXPECT_GE(v.Y(), 40);
        EXPECT_LT(v.Y(), 40 + (40 * dy + h - 40));
    }
}

TEST_F(PlanTest, StartAnglesStayInRangeForAnyTilt) {
    // Tilts whose range truncates to 0 give plain quarter turns; huge and
    // negative tilts still give directions in [0, 360).
    struct Case {
        double maxang;
        bool quarter_turns_only;
    };
    const Case cases[] = {{0.3, true}, {0.0, true}, {-0.4, true}, {45, false},
                          {1000, false}, {-45, false}, {1e300, false}};
    for (const Case& c : cases) {
        reset_settings();
        maxang = c.maxang;
        shuffle = 1;
        PuzzleLayout l = Plan(400, 600, 4, 6);
        for (double d : l.dir) {
            EXPECT_GE(d, 0.0) << c.maxang;
            EXPECT_LT(d, 360.0) << c.maxang;
            if (c.quarter_turns_only) {
                double q = std::fmod(d + c.maxang + 360, 90);
                EXPECT_TRUE(std::fabs(q) < 1e-9 || std::fabs(q - 90) < 1e-9) << c.maxang << " " << d;
            }
        }
    }
}

TEST_F(PlanTest, PagesFromSideLock) {
    struct Case {
        int side_lock;
        int all;  // every tile's flag, or -1 for a mix
    };
    const Case cases[] = {{0, 0}, {2, 0}, {1, 1}, {-1, -1}};
    for (const Case& c : cases) {
        reset_settings();
        side_lock = c.side_lock;
        PuzzleLayout l = Plan(400, 600, 4, 6);
        int set = 0;
        for (int f : l.flip) set += f;
        if (c.all == 0) {
            EXPECT_EQ(set, 0) << c.side_lock;
        } else if (c.all == 1) {
            EXPECT_EQ(set, 24) << c.side_lock;
        } else {
            EXPECT_GT(set, 0);
            EXPECT_LT(set, 24);
        }
    }
}

}  // namespace
