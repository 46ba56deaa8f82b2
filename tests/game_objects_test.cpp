// Tiles as scene objects on a real X server: hit and intersection tests,
// the repaint rule, snapping, the animated turn and turn-over, pan and zoom.
#include <gtest/gtest.h>

#include <cmath>

#include "support/game_fixture.h"

namespace {

using tessel_test::Rect;
using tessel_test::World;

class TileTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_settings();
        shuffle = 0;
        side_lock = 0;
        offx = 40;
        offy = 40;
        ASSERT_TRUE(world.Start(tessel_test::write_picture(tessel_test::quadrant_picture(200, 200)), 0, 0))
            << world.server.error();
        world.Build(2, 2);
        t = p->Tile(0, 0);
        ASSERT_NE(t, nullptr);
        world.rec->exposes.clear();
    }
    // The tile rectangle (left, top, width, height of the shadowed picture).
    Rect rect() const {
        int x1, y1, x2, y2;
        t->GetExtent(&x1, &y1, &x2, &y2);
        return {x1, y1, x2 - x1, y2 - y1};
    }
    static Rect unite(Rect a, Rect b) {
        int x1 = std::min(a.x, b.x), y1 = std::min(a.y, b.y);
        int x2 = std::max(a.x + a.w, b.x + b.w), y2 = std::max(a.y + a.h, b.y + b.h);
        return {x1, y1, x2 - x1, y2 - y1};
    }
    static void expect_rect(const Rect& got, const Rect& want) {
        EXPECT_EQ(got.x, want.x);
        EXPECT_EQ(got.y, want.y);
        EXPECT_EQ(got.w, want.w);
        EXPECT_EQ(got.h, want.h);
    }
    World world;
    Piece* t = nullptr;
};

TEST_F(TileTest, IntersectsCountsTouchingRectangles) {
    const Rect r = rect();
    struct Case {
        int x, y, w, h, want;
    };
    const Case cases[] = {
        {r.x - 10, r.y, 10, 5, 1},            // ends exactly at winx
        {r.x - 11, r.y, 10, 5, 0},            // one pixel short
        {r.x + r.w, r.y, 10, 5, 1},           // starts at the right edge
        {r.x + r.w + 1, r.y, 10, 5, 0},
        {r.x, r.y - 10, 5, 10, 1},            // ends exactly at winy
        {r.x, r.y - 11, 5, 10, 0},
        {r.x, r.y + r.h + 1, 5, 10, 0},
        {r.x + 5, r.y + 5, 2, 2, 1},          // inside
        {r.x - 100, r.y - 100, 1000, 1000, 1} // around
    };
    for (const Case& c : cases) EXPECT_EQ(t->Intersects(c.x, c.y, c.w, c.h), c.want) << c.x << "," << c.y;
}

TEST_F(TileTest, IsInsideTellsShapeFromRectangle) {
    // Turned by 45 degrees the corners of the rectangle lie off the tile.
    t->Turn(45);
    const Rect r = rect();
    int cx = (int)t->winpos.X(), cy = (int)t->winpos.Y();
    EXPECT_EQ(t->IsInside(cx, cy), 2);
    EXPECT_EQ(t->IsInside(r.x + 1, r.y + 1), 1);
    EXPECT_EQ(t->IsInside(r.x - 1, r.y + 1), 0);
    EXPECT_EQ(t->IsInside(r.x + r.w, cy), 0);
    EXPECT_EQ(t->IsInside(cx, r.y + r.h), 0);
}

TEST_F(TileTest, ChangesRepaintTheUnionOnce) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"move", [&] { t->Move(t->winpos + Vec2(37, -12)); }},
        {"turn", [&] { t->Turn(30); }},
        {"move and turn", [&] { t->MoveTurn(t->winpos + Vec2(-50, 20), 200); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.rec->exposes.clear();
        Rect before = rect();
        c.change();
        Rect after = rect();
        ASSERT_EQ(world.rec->exposes.size(), 1u);
        expect_rect(world.rec->exposes[0], unite(before, after));
    }
}

TEST_F(TileTest, ExtentsOfTheTile) {
    // The extent is the box of the turned outline (corners truncated toward
    // zero) grown by the relief on both sides.
    for (double dir : {0.0, 30.0, 135.0}) {
        SCOPED_TRACE(dir);
        t->Turn(dir);
        Vec2 tl, br;
        t->GetTPolyLine().GetExtent(&tl, &br);
        int x1, y1, x2, y2;
        EXPECT_EQ(t->GetExtent(&x1, &y1, &x2, &y2), 1);
        EXPECT_EQ(x1, (int)t->winpos.X() + (int)tl.X());
        EXPECT_EQ(y1, (int)t->winpos.Y() + (int)tl.Y());
        EXPECT_EQ(x2 - x1, (int)br.X() - (int)tl.X() + 1 + 2 * shadow_size);
        EXPECT_EQ(y2 - y1, (int)br.Y() - (int)tl.Y() + 1 + 2 * shadow_size);
    }
    const Rect r = rect();
    int x1 = r.x + 5, y1 = r.y - 7, x2 = r.x + 6, y2 = r.y + r.h + 9;
    EXPECT_EQ(t->JoinExtent(&x1, &y1, &x2, &y2), 1);
    EXPECT_EQ(x1, r.x);
    EXPECT_EQ(y1, r.y - 7);
    EXPECT_EQ(x2, r.x + r.w);
    EXPECT_EQ(y2, r.y + r.h + 9);
}

TEST_F(TileTest, AdjustDirectionSnapsCloseAngles) {
    struct Case {
        int tiles;
        double from, to;
        bool repaint;
    };
    const Case cases[] = {
        {1, 21, 21, false}, {1, 2, 0, true},     {1, 357.5, 0, true},
        {1, 3, 3, false},   {5, 15, 0, true},    {5, 20, 20, false},
        {5, 340, 0, true},  {4, 15, 15, false},  {1, 88, 90, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tiles) + " tiles at " + std::to_string(c.from));
        t->join_count = c.tiles;
        t->Turn(c.from);
        world.rec->exposes.clear();
        t->AdjustDirection();
        EXPECT_DOUBLE_EQ(t->windir, c.to);
        EXPECT_EQ(world.rec->exposes.size(), c.repaint ? 1u : 0u);
    }
    t->join_count = 1;
}

// Angles the tile showed while a turn ran, from the recorded repaints.
class TurnTest : public TileTest {
protected:
    void Watch() {
        seen.clear();
        world.rec->on_expose = [&] { seen.push_back(t->windir); };
    }
    std::vector<double> seen;
};

TEST_F(TurnTest, TurnOverTakesTheShorterWay) {
    struct Case {
        double from, to, way;  // way: signed angle of the turn
    };
    const Case cases[] = {{350, 80, 90}, {0, 180, 180}, {80, 350, -90}, {10, 100, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        t->Turn(c.from);
        Watch();
        t->TurnOver(c.to);
        EXPECT_DOUBLE_EQ(t->windir, c.to);
        ASSERT_GE(seen.size(), 2u);  // at least the frame at 0.1 and the end
        double last = -1;
        for (double a : seen) {
            // Progress along the turn, in degrees from the start.
            double d = std::fmod((a - c.from) * (c.way > 0 ? 1 : -1) + 720, 360);
            if (std::fabs(d - 360) < 1e-9) d = 0;
            EXPECT_LE(d, std::fabs(c.way) + 1e-9) << a;
            EXPECT_GE(d + 1e-9, last) << a;
            last = d;
        }
        // The first frame shows a tenth of the turn.
        double first = std::fmod((seen[0] - c.from) * (c.way > 0 ? 1 : -1) + 720, 360);
        EXPECT_NEAR(first, 0.1 * std::fabs(c.way), 1e-9);
    }
}

TEST_F(TurnTest, WithoutAnimationTurnsJumpAndRepaintOnce) {
    maxturntiles = 0;
    maxfliptiles = 0;
    t->Turn(350);
    Watch();
    world.rec->exposes.clear();
    t->TurnOver(80);
    EXPECT_EQ(world.rec->exposes.size(), 1u);
    EXPECT_EQ(t->windir, 80);

    world.rec->exposes.clear();
    int page = t->page;
    t->FlipOver(t->winpos + Vec2(20, 3));
    EXPECT_EQ(world.rec->exposes.size(), 1u);
    EXPECT_EQ(t->page, 1 - page);
}

TEST_F(TurnTest, DegenerateAnimationTimesDoNotHang) {
    // Times of 0 or below and a flip factor of 0 would divide by zero,
    // never end or make the flip mapping singular.
    turntimebase = 0;
    turntimedelta = 0;
    t->TurnOver(90);
    EXPECT_EQ(t->windir, 90);
    turntimebase = -1;
    t->TurnOver(180);
    EXPECT_EQ(t->windir, 180);
    fliptimebase = -0.5;
    fliptimedelta = 0;
    int page = t->page;
    t->FlipOver(t->winpos + Vec2(30, 0));
    EXPECT_EQ(t->page, 1 - page);
    reset_settings();
    flipsave = 0;
    t->FlipOver(t->winpos + Vec2(30, 0));
    EXPECT_EQ(t->page, page);
    EXPECT_EQ(t->ftvl, nullptr);
}

TEST_F(TurnTest, AnimationFramesRepaintWhereTheTileWas) {
    // Every frame repaints the rectangle of the frame before and its own,
    // so that no part of an earlier frame stays on the table.
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"quarter turn", [&] { t->TurnOver(t->windir + 90); }},
        {"half turn", [&] { t->TurnOver(t->windir + 180); }},
        {"turn-over", [&] { t->FlipOver(t->winpos + Vec2(30, 12)); }},
        {"turn-over near a right angle", [&] {
             t->Turn(2);
             t->FlipOver(t->winpos + Vec2(-10, 35));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t->Turn(20);
        Rect prev = rect();
        int frames = 0;
        world.rec->exposes.clear();
        world.rec->on_expose = [&] {
            const Rect& e = world.rec->exposes.back();
            Rect cur = rect(), want = unite(prev, cur);
            EXPECT_LE(e.x, want.x) << "frame " << frames;
            EXPECT_LE(e.y, want.y) << "frame " << frames;
            EXPECT_GE(e.x + e.w, want.x + want.w) << "frame " << frames;
            EXPECT_GE(e.y + e.h, want.y + want.h) << "frame " << frames;
            prev = cur;
            frames++;
        };
        c.run();
        world.rec->on_expose = nullptr;
        EXPECT_GE(frames, 2);
    }
}

TEST_F(TurnTest, FlipNeverDrawsTheTileLarger) {
    // The page-change factor is a squash; values above 1 would stretch the
    // tile during the animation (1000 asks for a picture of millions of
    // pixels a side, and the program ended for want of memory).
    t->Turn(30);
    double radius = 0;  // farthest outline point from the centre
    Vec2List& tvl = t->GetTPolyLine();
    for (int i = 0; i < tvl.Len(); i++) radius = std::max(radius, tvl[i].Norm());
    const int most = 2 * (int)radius + 2 * shadow_size + 3;
    for (double fs : {1000.0, 5.0, 1.0}) {
        SCOPED_TRACE(fs);
        flipsave = fs;
        std::vector<Rect> frames;
        world.rec->on_expose = [&] { frames.push_back(rect()); };
        int page = t->page;
        t->FlipOver(t->winpos + Vec2(25, 10));
        world.rec->on_expose = nullptr;
        EXPECT_EQ(t->page, 1 - page);
        EXPECT_EQ(t->ftvl, nullptr);
        ASSERT_FALSE(frames.empty());
        for (const Rect& f : frames) {
            EXPECT_LE(f.w, most);
            EXPECT_LE(f.h, most);
        }
    }
}

TEST_F(TurnTest, FlipOverMirrorsAboutTheAxis) {
    struct Case {
        const char* name;
        double dir;
        Vec2 offset;     // pointer relative to the centre
        Vec2 new_offset; // new centre relative to the old one
        double new_dir;
    };
    const double c30 = 50 * std::cos(30 / 57.29577951308232), s30 = 50 * std::sin(30 / 57.29577951308232);
    const Case cases[] = {
        // Within 5 degrees of a right angle the axis is vertical when the
        // pointer lies left or right of the centre...
        {"3 degrees, pointer 30 degrees up", 3, Vec2(c30, -s30), Vec2(2 * c30, 0), 357},
        // ...and horizontal when it lies above or below.
        {"0 degrees, pointer 60 degrees up", 0, Vec2(s30, -c30), Vec2(0, -2 * c30), 180},
        {"358 degrees, pointer below", 358, Vec2(5, 40), Vec2(0, 80), 182},
        // Otherwise the axis runs through the pointer, across the line from
        // the centre.
        {"30 degrees, pointer right", 30, Vec2(40, 0), Vec2(80, 0), 330},
        {"45 degrees, pointer up-left", 45, Vec2(-30, -30), Vec2(-60, -60), 225},
    };
    for (int animate = 0; animate < 2; animate++) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (animate ? " animated" : ""));
            maxfliptiles = animate ? 8 : 0;
            t->Turn(c.dir);
            Vec2 start = t->winpos;
            int page = t->page;
            t->FlipOver(start + c.offset);
            EXPECT_EQ(t->page, 1 - page);
            EXPECT_NEAR(t->winpos.X(), start.X() + c.new_offset.X(), 1e-6);
            EXPECT_NEAR(t->winpos.Y(), start.Y() + c.new_offset.Y(), 1e-6);
            EXPECT_NEAR(t->windir, c.new_dir, 1e-6);
            EXPECT_EQ(t->ftvl, nullptr);
            t->Move(start);
        }
    }
}

TEST_F(TileTest, PanAndZoomMoveTheView) {
    world.rec->exposes.clear();
    Vec2 pos = t->winpos;
    t->PanView(15, -4);
    EXPECT_DOUBLE_EQ(t->winpos.X(), pos.X() - 15);
    EXPECT_DOUBLE_EQ(t->winpos.Y(), pos.Y() + 4);
    EXPECT_TRUE(world.rec->exposes.empty());

    pos = t->winpos;
    Vec2 center = t->center;
    int w0 = rect().w;
    zoom_factor = 20;
    t->ZoomView(100, 50, 2);  // 10 % larger about (100, 50)
    EXPECT_NEAR(t->center.X(), center.X() * 1.1, 1e-9);
    EXPECT_NEAR(t->center.Y(), center.Y() * 1.1, 1e-9);
    EXPECT_NEAR(t->winpos.X(), (pos.X() - 100) * 1.1 + 100, 1e-9);
    EXPECT_NEAR(t->winpos.Y(), (pos.Y() - 50) * 1.1 + 50, 1e-9);
    EXPECT_GT(rect().w, w0);
}

}  // namespace
