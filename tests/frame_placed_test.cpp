/*
 * Checks what happens to a finished outline once its frame is moved, turned, flipped to the back
 * page or squashed during a flip animation. The frame keeps the original outline and derives a
 * turned one from it by mirroring for the page and then rotating. Between StartFlip and StopFlip,
 * GetTPolyLine hands out a separate squashed list instead, together with an inverse matrix.
 * Counters in the test frame record which changes send a position or direction notification.
 */
#include <gtest/gtest.h>

#include "base/settings.h"
#include "support/frame_fixture.h"

using namespace tessel_test;

namespace {

// Three edges carry a knob and the fourth stays straight, which gives 4 + 3 * 20 = 64 points. The
// mixed sides and positions make the outline asymmetric, so a wrong mirror or turn can't go
// unnoticed.
PieceFrameSetup KnobbedTile() {
    PieceFrameSetup s = Square(Vec2(40, 60), 100);
    s.SetPin(0, 0, 0.45);
    s.SetPin(1, 1, 0.6);
    s.SetPin(2, 0, 0.5);
    return s;
}

void ExpectSameOutline(Vec2List& got, Vec2List& want, double tol) {
    // A failed ASSERT returns from this helper only, before the loop could index past the shorter
    // list. The calling test carries on.
    ASSERT_EQ(got.Len(), want.Len());
    for (int i = 0; i < got.Len(); i++) {
        EXPECT_NEAR(got[i].x_val, want[i].x_val, tol) << i;
        EXPECT_NEAR(got[i].y_val, want[i].y_val, tol) << i;
    }
}

// GoogleTest builds a new fixture object for every test, so the frame and its counters start
// afresh. Within a test, loops over cases keep working on the same frame.
class PlacedFrame : public testing::Test {
protected:
    void SetUp() override {
        reset_settings();
        f.Init(KnobbedTile());
    }
    CountingFrame f;
};

TEST_F(PlacedFrame, InitOnlyBuildsTheOutline) {
    EXPECT_EQ(f.GetDir(), 0.0);
    EXPECT_TRUE(f.GetPos() == Vec2(0, 0));
    EXPECT_EQ(f.tvl, nullptr);
    EXPECT_EQ(f.page, 0);
    EXPECT_EQ(f.pos_calls, 0);
    EXPECT_EQ(f.dir_calls, 0);
}

TEST_F(PlacedFrame, EachChangeNotifiesItsRenderers) {
    f.SetPos(Vec2(300, 200));
    EXPECT_EQ(f.pos_calls, 1);
    EXPECT_EQ(f.dir_calls, 0);
    EXPECT_TRUE(f.GetPos() == Vec2(300, 200));
    f.SetDir(10);
    EXPECT_EQ(f.dir_calls, 1);
    EXPECT_EQ(f.last_outline_len, 64);
    f.FlipPage();
    EXPECT_EQ(f.page, 1);
    // Flipping the page counts as a change of direction, not of position: it raises dir_calls and
    // leaves pos_calls alone.
    EXPECT_EQ(f.dir_calls, 2);
    EXPECT_EQ(f.pos_calls, 1);
}

TEST_F(PlacedFrame, DirectionIsKeptInAFullCircle) {
    struct Case {
        double in, want;
    } cases[] = {{-90, 270}, {450, 90}, {360, 0}, {0, 0}, {359.5, 359.5}, {-359, 1}, {37, 37}};
    for (const Case& c : cases) {
        f.SetDir(c.in);
        EXPECT_DOUBLE_EQ(f.GetDir(), c.want) << c.in;
    }
}

// The snapping range depends on join_count. With 1 it ends before 3 degrees: 2.9 snaps, 3 and 357
// stay. From 5 it is wider, and its ends differ: 340 snaps to 0 but 20 stays. A count of 4 still
// has the narrow range.
TEST_F(PlacedFrame, AdjustDirSnapsNearRightAngles) {
    struct Case {
        double dir;
        int join_count;
        int answer;
        double want;
    } cases[] = {
        {2.9, 1, 1, 0},     {3, 1, 0, 3},       {357.5, 1, 1, 0},   {357, 1, 0, 357},
        {90, 1, 1, 90},     {0, 1, 1, 0},       {92.99, 1, 1, 90},  {177.01, 1, 1, 180},
        {340, 5, 1, 0},     {19.9, 5, 1, 0},    {20, 5, 0, 20},     {340, 1, 0, 340},
        {19.9, 1, 0, 19.9}, {20, 1, 0, 20},     {340, 4, 0, 340},   {178.1, 5, 1, 180},
        {250.3, 5, 1, 270}, {289.99, 9, 1, 270}, {45, 9, 0, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir << " x" << c.join_count);
        f.join_count = c.join_count;
        f.SetDir(c.dir);
        // Read after SetDir, which sends a notification itself. Adding the answer below then
        // demands one more call for a snap and none otherwise, even for 90, which is already
        // exact.
        int calls = f.dir_calls;
        EXPECT_EQ(f.AdjustDir(), c.answer);
        if (c.answer)
            EXPECT_EQ(f.GetDir(), c.want) << "a snapped direction is an exact right angle";
        else
            EXPECT_NEAR(f.GetDir(), c.want, 1e-12);
        EXPECT_EQ(f.dir_calls, calls + c.answer);
    }
}

TEST_F(PlacedFrame, TurnedOutlineFollowsDirectionAndPage) {
    Vec2List& vl = f.GetPolyLine();
    f.SetDir(0);
    ExpectSameOutline(f.GetTPolyLine(), vl, 1e-12);
    f.FlipPage();
    ASSERT_EQ(f.GetTPolyLine().Len(), vl.Len());
    for (int i = 0; i < vl.Len(); i++) {
        EXPECT_NEAR(f.GetTPolyLine()[i].x_val, -vl[i].x_val, 1e-12) << i;
        EXPECT_NEAR(f.GetTPolyLine()[i].y_val, vl[i].y_val, 1e-12) << i;
    }
    EXPECT_EQ(f.tvl->alloc_len, vl.Len());

    // Front page turned by 90: (x, y) -> (y, -x), so (1, 0) goes to (0, -1).
    f.FlipPage();
    f.SetDir(90);
    for (int i = 0; i < vl.Len(); i++) {
        EXPECT_NEAR(f.GetTPolyLine()[i].x_val, vl[i].y_val, 1e-12) << i;
        EXPECT_NEAR(f.GetTPolyLine()[i].y_val, -vl[i].x_val, 1e-12) << i;
    }
    // Back page turned by 37: mirror first, then turn.
    f.FlipPage();
    f.SetDir(37);
    for (int i = 0; i < vl.Len(); i++) {
        Vec2 want = Vec2(-vl[i].x_val, vl[i].y_val).TurnAngleDeg(37);
        EXPECT_NEAR(f.GetTPolyLine()[i].x_val, want.x_val, 1e-12);
        EXPECT_NEAR(f.GetTPolyLine()[i].y_val, want.y_val, 1e-12);
    }
}

TEST_F(PlacedFrame, FlipPageTwiceRestoresTheFront) {
    f.SetDir(123.4);
    // This has to be a copy: GetTPolyLine returns the frame's own list, and comparing that with
    // itself after a flip would prove nothing.
    Vec2List before(f.GetTPolyLine());
    f.FlipPage();
    EXPECT_FALSE(f.GetTPolyLine() == before);
    f.FlipPage();
    EXPECT_EQ(f.page, 0);
    EXPECT_TRUE(f.GetTPolyLine() == before);
}

class FlipGeometry : public PlacedFrame {};

TEST_F(FlipGeometry, UnsquashedFlipIsTheTurnedOutline) {
    for (int page : {0, 1})
        for (double dir : {0.0, 37.0, 90.0, 359.5}) {
            SCOPED_TRACE(testing::Message() << "page " << page << " dir " << dir);
            // The frame keeps its page from one round to the next, and FlipPage toggles, so it may
            // run only when the page differs.
            if (f.page != page) f.FlipPage();
            f.SetDir(dir);
            // Copied before StartFlip, because during the flip GetTPolyLine returns ftvl.
            Vec2List turned(f.GetTPolyLine());
            f.StartFlip(0.7);
            int calls = f.dir_calls;
            // A factor of 1 means no squash, so the flip angle of 0.7 must have no effect on the
            // result.
            f.SetFlip(1);
            EXPECT_EQ(f.dir_calls, calls + 1);
            EXPECT_EQ(&f.GetTPolyLine(), f.ftvl);
            ExpectSameOutline(f.GetTPolyLine(), turned, 1e-12);
            f.StopFlip();
            EXPECT_EQ(f.dir_calls, calls + 1) << "StopFlip sends no notification";
        }
}

// The angle is in radians and the factor applies along it: 0 squashes x, M_PI / 2 squashes y, and
// M_PI acts on x like 0. Page 1 also mirrors x, so at factor 0.5 the corner (-50, -50) lands on
// (25, -50).
TEST_F(FlipGeometry, SquashesAlongTheFlipDirection) {
    Vec2List& vl = f.GetPolyLine();
    struct Case {
        int page;
        double mangle, current, fx, fy;
    } cases[] = {
        {0, 0, 0.5, 0.5, 1},
        {0, M_PI / 2, 0.5, 1, 0.5},
        {0, M_PI, 0.25, 0.25, 1},
        {1, 0, 1, -1, 1},
        {1, 0, 0.5, -0.5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page << " " << c.mangle << " " << c.current);
        if (f.page != c.page) f.FlipPage();
        f.SetDir(0);
        f.StartFlip(c.mangle);
        f.SetFlip(c.current);
        Vec2List& sq = f.GetTPolyLine();
        ASSERT_EQ(sq.Len(), vl.Len());
        for (int i = 0; i < vl.Len(); i++) {
            EXPECT_NEAR(sq[i].x_val, c.fx * vl[i].x_val, 1e-12) << i;
            EXPECT_NEAR(sq[i].y_val, c.fy * vl[i].y_val, 1e-12) << i;
        }
        f.StopFlip();
    }
}

TEST_F(FlipGeometry, InverseMapsTheSquashedOutlineBack) {
    f.FlipPage();
    f.SetDir(212.5);
    f.StartFlip(Vec2Zero.AngleRadial(Vec2(3, -1)));
    for (double current : {0.9, 0.5, 0.2}) {
        f.SetFlip(current);
        ASSERT_NE(f.itm, nullptr);
        for (int i = 0; i < f.GetPolyLine().Len(); i++) {
            // The inverse undoes squash, turn and page mirror in one step, back to the original
            // outline. It needs a factor above 0, as a squash to 0 would flatten the outline to a
            // line that can't be undone.
            Vec2 back = *f.itm * (*f.ftvl)[i];
            EXPECT_NEAR(back.x_val, f.GetPolyLine()[i].x_val, 1e-10) << i;
            EXPECT_NEAR(back.y_val, f.GetPolyLine()[i].y_val, 1e-10) << i;
        }
    }
    // The squash keeps the centre and shrinks the outline's extent along the
    // flip direction only.
    Vec2 tl, br;
    // Measured while the last factor, 0.2, is still in force. After StopFlip the same call
    // describes the unsquashed outline, and the two box diagonals are compared.
    f.GetTPolyLine().GetExtent(&tl, &br);
    f.StopFlip();
    EXPECT_EQ(f.ftvl, nullptr);
    EXPECT_EQ(f.itm, nullptr);
    EXPECT_EQ(&f.GetTPolyLine(), f.tvl);
    Vec2 ttl, tbr;
    f.GetTPolyLine().GetExtent(&ttl, &tbr);
    EXPECT_LT((br - tl).Norm(), (tbr - ttl).Norm());
}

}  // namespace
