// The pointer controls of a tile, fed with button and motion events through
// the object stack on a real X server: grab point, drag modes and their
// hand-over, the click rule on server times, turning over, join and snap on
// the last release.
#include <gtest/gtest.h>

#include <cmath>

#include "support/game_fixture.h"

namespace {

using tessel_test::button_event;
using tessel_test::motion_event;
using tessel_test::World;

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_settings();
        shuffle = 0;
        side_lock = 0;
        offx = 60;
        offy = 60;
        maxturntiles = 0;  // turns jump: the tests look at end states
        maxfliptiles = 0;
        ASSERT_TRUE(world.Start(tessel_test::write_picture(tessel_test::quadrant_picture(300, 200)), 0, 0))
            << world.server.error();
        world.Build(3, 2);
        t = p->Tile(1, 1);
        ASSERT_NE(t, nullptr);
        // Put it apart from the others, its centre on a whole pixel.
        t->Move(Vec2(800, 600));
        cx = 800;
        cy = 600;
    }
    void Press(unsigned button, int x, int y, unsigned state, Time time) {
        XButtonEvent ev = button_event(ButtonPress, button, x, y, state, time);
        stk->DispatchPress(&ev);
    }
    void Release(unsigned button, int x, int y, unsigned state, Time time) {
        XButtonEvent ev = button_event(ButtonRelease, button, x, y, state, time);
        stk->DispatchRelease(&ev);
    }
    void Motion(int x, int y, unsigned state, Time time) {
        XMotionEvent ev = motion_event(x, y, state, time);
        stk->DispatchMotion(&ev);
    }
    static unsigned mask(unsigned button) { return Button1Mask << (button - 1); }

    World world;
    Piece* t = nullptr;
    int cx = 0, cy = 0;
};

TEST_F(ControlsTest, PressOnTheCentreMovesTheGrabPoint) {
    Press(2, cx, cy, 0, 1000);
    EXPECT_EQ(MoveablePiece::turnflag, 0);
    EXPECT_DOUBLE_EQ(MoveablePiece::start.X(), cx + 2);
    EXPECT_DOUBLE_EQ(MoveablePiece::start.Y(), cy + 2);
    EXPECT_DOUBLE_EQ(MoveablePiece::poffset_len, std::sqrt(8.0));
    Release(2, cx + 2, cy + 2, mask(2), 2000);
}

TEST_F(ControlsTest, FirstPressSetsTheModeAndRaises) {
    struct Case {
        unsigned button;
        int flag;
    };
    const Case cases[] = {{1, -1}, {2, 0}, {3, 1}, {4, 2}, {5, 3}};
    auto top = [] {
        Object* o = stk->first;
        while (o && o->next) o = o->next;
        return o;
    };
    for (const Case& c : cases) {
        stk->Raise(p->Tile(0, 0));
        ASSERT_NE(top(), static_cast<Object*>(t));
        Press(c.button, cx + 20, cy, 0, 1000);
        EXPECT_EQ(MoveablePiece::turnflag, c.flag) << c.button;
        EXPECT_EQ(stk->sel, static_cast<Object*>(t)) << c.button;
        EXPECT_EQ(top(), static_cast<Object*>(t)) << c.button;
        Release(c.button, cx + 20, cy, mask(c.button), 5000);  // long press: no click
        EXPECT_EQ(stk->sel, nullptr);
    }
}

TEST_F(ControlsTest, SmallMotionIsIgnored) {
    Press(2, cx + 20, cy + 10, 0, 1000);
    Vec2 start = MoveablePiece::start;
    Vec2 pos = t->winpos;
    // The pointer comes within 2 pixels (Manhattan) of the centre.
    Motion((int)(t->winpos.X()) + 1, (int)(t->winpos.Y()), mask(2), 1100);
    EXPECT_DOUBLE_EQ(MoveablePiece::start.X(), start.X());
    EXPECT_DOUBLE_EQ(MoveablePiece::start.Y(), start.Y());
    EXPECT_DOUBLE_EQ(t->winpos.X(), pos.X());
    Release(2, cx + 20, cy + 10, mask(2), 5000);
}

TEST_F(ControlsTest, StraightDragKeepsTheGrabPointUnderThePointer) {
    for (unsigned button : {2u, 3u, 5u}) {
        SCOPED_TRACE(button);
        Vec2 pos = t->winpos;
        double dir = t->windir;
        Press(button, cx + 20, cy + 10, 0, 1000);
        Motion(cx + 70, cy + 40, mask(button), 1100);
        Motion(cx + 120, cy - 30, mask(button), 1200);
        EXPECT_DOUBLE_EQ(t->winpos.X(), pos.X() + 100);
        EXPECT_DOUBLE_EQ(t->winpos.Y(), pos.Y() - 40);
        EXPECT_DOUBLE_EQ(t->windir, dir);
        Release(button, cx + 120, cy - 30, mask(button), 5000);
        t->Move(pos);
    }
}

TEST_F(ControlsTest, RotatingDragTrailsBehindThePointer) {
    Vec2 c = t->winpos;
    Press(1, (int)c.X() + 50, (int)c.Y(), 0, 1000);  // lever of 50 pointing right
    EXPECT_EQ(MoveablePiece::turnflag, -1);
    EXPECT_DOUBLE_EQ(MoveablePiece::poffset_len, 50);
    double len = MoveablePiece::poffset_len;
    // Pull straight up, 100 pixels above the centre: the lever swings up.
    Motion((int)c.X(), (int)c.Y() - 100, Button1Mask, 1100);
    Vec2 lever = Vec2((int)c.X(), (int)c.Y() - 100) - t->winpos;
    EXPECT_NEAR(lever.Norm(), len, 1e-6);
    double a = Vec2Zero.AngleRadial(MoveablePiece::poffset) * 57.29577951308232;
    EXPECT_NEAR(a, 90, 1e-9);
    // The tile turned by the lever's change of angle, its centre now half
    // a lever below the pointer.
    EXPECT_NEAR(t->windir, 90, 1e-9);
    EXPECT_NEAR(t->winpos.X(), c.X(), 1e-9);
    EXPECT_NEAR(t->winpos.Y(), c.Y() - 50, 1e-9);
    Release(1, (int)c.X(), (int)c.Y() - 100, Button1Mask, 5000);
}

TEST_F(ControlsTest, RotationOnTheSpotKeepsTheCentre) {
    Vec2 c = t->winpos;
    Press(2, (int)c.X() + 40, (int)c.Y(), 0, 1000);
    Press(1, (int)c.X() + 40, (int)c.Y(), Button2Mask, 1050);  // left joins in
    EXPECT_EQ(MoveablePiece::turnflag, -2);
    Motion((int)c.X(), (int)c.Y() + 40, Button1Mask | Button2Mask, 1100);  // a quarter round, clockwise
    EXPECT_NEAR(t->winpos.X(), c.X(), 1e-9);
    EXPECT_NEAR(t->winpos.Y(), c.Y(), 1e-9);
    EXPECT_NEAR(t->windir, 270, 1e-9);
    // Releasing left after a long hold does not turn; middle is still down.
    Release(1, (int)c.X(), (int)c.Y() + 40, Button1Mask | Button2Mask, 3000);
    EXPECT_EQ(MoveablePiece::turnflag, 0);
    EXPECT_EQ(stk->sel, static_cast<Object*>(t));
    Release(2, (int)c.X(), (int)c.Y() + 40, Button2Mask, 4000);
    EXPECT_EQ(stk->sel, nullptr);
}

TEST_F(ControlsTest, ClickRule) {
    struct Case {
        const char* name;
        unsigned button;
        unsigned state;  // modifiers at press and release
        Time held;       // milliseconds between press and release
        double turn;     // change of direction
        int flips;       // change of page
    };
    const Case cases[] = {
        {"left 149 ms", 1, 0, 149, 90, 0},
        {"left 150 ms", 1, 0, 150, 0, 0},
        {"left 0 ms", 1, 0, 0, 90, 0},
        {"right", 3, 0, 20, -90, 0},
        {"right 150 ms", 3, 0, 150, 0, 0},
        {"middle", 2, 0, 20, 0, 1},
        {"middle with NumLock", 2, Mod2Mask, 20, 0, 0},
        {"middle with Shift", 2, ShiftMask, 20, 0, 0},
        {"wheel up", 4, 0, 1, 0, 0},
        {"wheel down", 5, 0, 1, 0, 0},
        {"CTRL left", 1, ControlMask, 20, 0, 1},
        {"CTRL right", 3, ControlMask, 20, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t->Turn(0);
        double dir = t->windir;
        int page = t->page;
        Time at = 100000;
        // A press off the centre so that the turn-over axis is known.
        Press(c.button, cx + 30, cy, c.state, at);
        Release(c.button, cx + 30, cy, c.state | mask(c.button), at + c.held);
        EXPECT_NEAR(std::fmod(t->windir - dir + 360 + 180, 360) - 180, c.turn, 1e-9);
        EXPECT_EQ(t->page, (page + c.flips) % 2);
        if (t->page != page) t->FlipPage();
        t->Move(Vec2(cx, cy));
    }
}

TEST_F(ControlsTest, ClickTimesWrapAround) {
    // Server time is a 32-bit counter: a click across its wrap is a click.
    Press(1, cx + 30, cy, 0, 0xffffffc0u);
    Release(1, cx + 30, cy, Button1Mask, 0x00000010u);
    EXPECT_NEAR(t->windir, 90, 1e-9);
}

TEST_F(ControlsTest, ModeHandOver) {
    Vec2 c = t->winpos;
    int x = (int)c.X() + 30, y = (int)c.Y();
    // Drag left, then press middle: straight drag; releasing middle resumes
    // the rotating drag.
    Press(1, x, y, 0, 1000);
    EXPECT_EQ(MoveablePiece::turnflag, -1);
    Press(2, x, y, Button1Mask, 1300);
    EXPECT_EQ(MoveablePiece::turnflag, 0);
    Motion(x + 50, y, Button1Mask | Button2Mask, 1400);
    EXPECT_DOUBLE_EQ(t->winpos.X(), c.X() + 50);
    Release(2, x + 50, y, Button1Mask | Button2Mask, 1800);
    EXPECT_EQ(MoveablePiece::turnflag, -1);
    EXPECT_EQ(stk->sel, static_cast<Object*>(t));
    Release(1, x + 50, y, Button1Mask, 2500);
    EXPECT_EQ(stk->sel, nullptr);

    // Drag middle, then click left: +90; then click right: -90; middle
    // keeps the straight drag.
    t->Turn(0);
    c = t->winpos;
    x = (int)c.X() + 30;
    Press(2, x, y, 0, 5000);
    Press(1, x, y, Button2Mask, 5300);
    EXPECT_EQ(MoveablePiece::turnflag, -2);
    Release(1, x, y, Button1Mask | Button2Mask, 5400);
    EXPECT_NEAR(t->windir, 90, 1e-9);
    EXPECT_EQ(MoveablePiece::turnflag, 0);
    Press(3, x, y, Button2Mask, 5600);
    EXPECT_EQ(MoveablePiece::turnflag, 0);
    Release(3, x, y, Button2Mask | Button3Mask, 5650);
    EXPECT_NEAR(t->windir, 0, 1e-9);
    EXPECT_EQ(MoveablePiece::turnflag, 0);
    Release(2, x, y, Button2Mask, 6500);
    EXPECT_EQ(stk->sel, nullptr);

    // Drag left, then click right or middle: neither turns the tile, and
    // the rotating drag goes on.
    for (unsigned other : {3u, 2u}) {
        SCOPED_TRACE(other);
        t->Turn(0);
        int page = t->page;
        Press(1, x, y, 0, 8000);
        Press(other, x, y, Button1Mask, 8300);
        Release(other, x, y, Button1Mask | mask(other), 8320);
        EXPECT_NEAR(t->windir, 0, 1e-9);
        EXPECT_EQ(t->page, page);
        EXPECT_EQ(MoveablePiece::turnflag, -1);
        Release(1, x, y, Button1Mask, 9500);
        EXPECT_EQ(stk->sel, nullptr);
    }
}

TEST_F(ControlsTest, TurnOverDuringADragKeepsTheTileWhereItLands) {
    // CTRL + a second button turns the dragged tile over; the drag goes on
    // from where the turn-over put it, it does not jump back.
    struct Case {
        const char* name;
        unsigned first, second;
        int dx, dy;  // the next motion, relative to the pointer
    };
    const Case cases[] = {
        {"middle drag, CTRL + right", 2, 3, 20, 15},
        {"left drag, CTRL + middle", 1, 2, 25, -10},
        {"middle drag, CTRL + left", 2, 1, 0, 30},  // rotation on the spot
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        t->Turn(30);
        t->Move(Vec2(cx, cy));
        const int x = cx + 30, y = cy + 10;
        Press(c.first, x, y, 0, 1000);
        Press(c.second, x, y, mask(c.first) | ControlMask, 1500);
        Vec2 landed = t->winpos;
        EXPECT_GT((landed - Vec2(cx, cy)).Norm(), 20);  // mirrored through the pointer
        Motion(x + c.dx, y + c.dy, mask(c.first) | mask(c.second), 1600);
        if (c.second == 1) {
            EXPECT_NEAR(t->winpos.X(), landed.X(), 1e-9);
            EXPECT_NEAR(t->winpos.Y(), landed.Y(), 1e-9);
        } else {
            EXPECT_NEAR(t->winpos.X(), landed.X() + c.dx, 1e-9);
            EXPECT_NEAR(t->winpos.Y(), landed.Y() + c.dy, 1e-9);
        }
        Release(c.second, x + c.dx, y + c.dy, mask(c.first) | mask(c.second), 3000);
        Release(c.first, x + c.dx, y + c.dy, mask(c.first), 4000);
        EXPECT_EQ(stk->sel, nullptr);
        if (t->page) t->FlipPage();
    }
}

TEST_F(ControlsTest, ReleaseWithoutJoinSnapsTheAngle) {
    t->Turn(2);
    Press(2, cx + 30, cy, 0, 1000);
    Release(2, cx + 30, cy, Button2Mask, 3000);
    EXPECT_EQ(t->windir, 0);
    t->Turn(10);
    Press(2, cx + 30, cy, 0, 4000);
    Release(2, cx + 30, cy, Button2Mask, 6000);
    EXPECT_EQ(t->windir, 10);
}

TEST_F(ControlsTest, DropOnTheNeighbourJoins) {
    // Tile (1, 1) stands offx, offy beside its home layout place; dragged
    // onto the place where it fits to tile (0, 1) it joins, and the stack
    // lets go of it.
    Piece* left = p->Tile(0, 1);
    ASSERT_NE(left, nullptr);
    Vec2 want = left->winpos + (t->center - left->center);
    Vec2 from = t->winpos;
    int x = (int)from.X() + 20, y = (int)from.Y() + 10;
    Press(2, x, y, 0, 1000);
    Motion(x + (int)(want.X() - from.X()), y + (int)(want.Y() - from.Y()), Button2Mask, 1200);
    Release(2, x + (int)(want.X() - from.X()), y + (int)(want.Y() - from.Y()), Button2Mask, 1500);
    EXPECT_EQ(p->Tile(1, 1), nullptr);
    EXPECT_EQ(left->join_count, 2);
    EXPECT_EQ(p->TilesLeft(), 5);
    EXPECT_EQ(stk->sel, nullptr);
    for (Object* o = stk->first; o; o = o->next) EXPECT_NE(o, static_cast<Object*>(t));
}

}  // namespace
