/*
 * Checks the plane geometry the game builds on: vectors, affine mappings and a sampled function
 * table, each against values worked out by hand or through a second route. Screen coordinates are
 * meant throughout, with y growing downwards, so the sign of an angle needs care: a positive turn
 * of a vector and a positive rotation of a mapping go opposite ways. The tests share only the
 * constant for pi and the comparison helper, and can run in any order. Approximate checks use
 * absolute tolerances, while plain equality marks results that must be exact.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geom/funtab.h"
#include "geom/mat2.h"
#include "geom/vec2.h"

namespace {

const Real kPi = M_PI;

// Compares each coordinate on its own, so tol is an absolute bound per axis and not a distance.
void ExpectNear(const Vec2& got, const Vec2& want, double tol = 1e-12) {
    EXPECT_NEAR(got.x_val, want.x_val, tol);
    EXPECT_NEAR(got.y_val, want.y_val, tol);
}

// Angles run from 0 at the right through pi / 2 at the top. Coincident points give pi. The last
// target lies a hair below the axis, so its angle is about 3.3e-12 short of a full turn; with a
// tolerance of 1e-12, neither 0 nor 2 pi would pass.
TEST(Vec2Angle, AngleRadialCountsCounterClockwiseOnTheScreen) {
    struct Case {
        Vec2 from, to;
        Real want;
    } cases[] = {
        {{0, 0}, {1, 0}, 0},
        {{0, 0}, {0, -1}, kPi / 2},
        {{0, 0}, {-1, 0}, kPi},
        {{0, 0}, {0, 1}, 3 * kPi / 2},
        {{5, 5}, {5, 5}, kPi},
        {{1, 1}, {2, 0}, kPi / 4},
        {{1, 1}, {0, 2}, 5 * kPi / 4},
        {{0, 0}, {3, 1e-11}, 2 * kPi - std::atan(1e-11 / 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "to " << c.to.x_val << "," << c.to.y_val);
        EXPECT_NEAR(c.from.AngleRadial(c.to), c.want, 1e-12);
        EXPECT_NEAR(c.from.AngleDeg(c.to), c.want * 57.29577951308232, 1e-9);
    }
}

TEST(Vec2Angle, AngleRadialAgreesWithAtan2AllRound) {
    for (int k = 0; k < 720; k++) {
        // Half-degree steps cover the full circle; the offset keeps every direction off the axes,
        // where the angle could jump between 0 and 2 pi.
        Real a = k * kPi / 360 + 0.001;
        Vec2 d(3 * std::cos(a), -3 * std::sin(a));
        Real want = std::atan2(-d.y_val, d.x_val);
        if (want < 0) want += 2 * kPi;
        EXPECT_NEAR(Vec2(1, 2).AngleRadial(Vec2(1, 2) + d), want, 1e-12) << k;
    }
}

TEST(Vec2Turn, TurnsFollowTheScreenConventions) {
    ExpectNear(Vec2(1, 0).TurnAngleRad(kPi / 2), Vec2(0, -1));
    ExpectNear(Vec2(0, 2).TurnAngleDeg(90), Vec2(2, 0));
    ExpectNear(Vec2(3, 4).TurnAngleDeg(360), Vec2(3, 4));
    Vec2 zero = Vec2(0, 0).TurnAngleRad(1.0);
    EXPECT_EQ(zero.x_val, 0.0);
    EXPECT_EQ(zero.y_val, 0.0);
    // TurnLeft takes (1, 0) to (0, 1), the reverse of TurnAngleRad(kPi / 2) above; TurnRight is
    // the one that matches a positive angle.
    EXPECT_TRUE(Vec2(1, 0).TurnLeft() == Vec2(0, 1));
    EXPECT_TRUE(Vec2(1, 0).TurnRight() == Vec2(0, -1));
    EXPECT_NEAR(Vec2(3, 4).TurnAngleDeg(37).Norm(), 5.0, 1e-12);
}

TEST(Vec2Arith, OperatorsAndNorms) {
    Vec2 v(3, 4);
    EXPECT_EQ(v.SqrNorm(), 25.0);
    EXPECT_EQ(v.Norm(), 5.0);
    ExpectNear(v.Norm1(), Vec2(0.6, 0.8));
    EXPECT_TRUE(v.ScaleX(2) == Vec2(6, 4));
    EXPECT_TRUE(v + Vec2(1, 1) == Vec2(4, 5));
    EXPECT_TRUE(v - Vec2(1, 1) == Vec2(2, 3));
    EXPECT_TRUE(v * 2 == Vec2(6, 8));
    EXPECT_TRUE(v / 2 == Vec2(1.5, 2));
    Vec2 w = v;
    EXPECT_TRUE((w += Vec2(1, 2)) == Vec2(4, 6));
    EXPECT_TRUE((w -= Vec2(4, 6)) == Vec2(0, 0));
    EXPECT_TRUE(w.IsZero());
    // The test for zero is exact. Squaring 1e-300 underflows to 0, so a check through SqrNorm
    // would wrongly call this vector zero.
    EXPECT_FALSE(Vec2(0, 1e-300).IsZero());
    w = v;
    EXPECT_TRUE((w *= 3) == Vec2(9, 12));
    EXPECT_TRUE((w /= 3) == Vec2(3, 4));
    EXPECT_FALSE(Vec2(3, 4) == Vec2(3, std::nextafter(4.0, 5.0)));
    w.X() = 7;
    w.Y() = 8;
    EXPECT_TRUE(w == Vec2(7, 8));
}

TEST(Vec2Split, PartsAddUpAndPointTheRightWay) {
    struct Case {
        Vec2 v, d, wx, wy;
    } cases[] = {
        {{3, 4}, {2, 0}, {3, 0}, {0, 4}},
        {{3, 4}, {0, 0}, {3, 4}, {0, 0}},
        {{3, 4}, {0, 5}, {0, 4}, {3, 0}},
        {{2, 0}, {1, 1}, {1, 1}, {1, -1}},
    };
    // The first part is the projection on d: for v = (2, 0) and d = (1, 1) the factor is 2 / 2 =
    // 1, giving (1, 1) and the rest (1, -1). A zero d leaves all of v in the first part. The
    // second output may be omitted.
    for (const Case& c : cases) {
        Vec2 vx, vy, only;
        c.v.Split(c.d, &vx, &vy);
        ExpectNear(vx, c.wx);
        ExpectNear(vy, c.wy);
        c.v.Split(c.d, &only);
        ExpectNear(only, c.wx);
    }
    // General case: vx parallel to d, vy along d's left normal, sum is v.
    Vec2 v(-1.5, 7.25), d(2.5, -0.75), vx, vy;
    v.Split(d, &vx, &vy);
    ExpectNear(vx + vy, v);
    EXPECT_NEAR(vx.x_val * d.y_val - vx.y_val * d.x_val, 0, 1e-12);
    EXPECT_NEAR(vy.x_val * d.x_val + vy.y_val * d.y_val, 0, 1e-12);
}

TEST(Vec2Solve, IntersectsLinesAndReportsParallels) {
    // The parameter t belongs to the second line. Presetting it to 99 shows that the parallel
    // case, which returns 1, also writes t = 0.
    Real t = 99;
    EXPECT_EQ(Vec2::Solve({0, 0}, {1, 0}, {2, -3}, {0, 1}, &t), 0);
    EXPECT_DOUBLE_EQ(t, 3);  // (2, -3) + 3 (0, 1) = (2, 0)
    EXPECT_EQ(Vec2::Solve({0, 0}, {1, 1}, {4, 0}, {-1, 1}, &t), 0);
    EXPECT_DOUBLE_EQ(t, 2);  // meets at (2, 2)
    EXPECT_EQ(Vec2::Solve({0, 0}, {0, 1}, {5, 1}, {-1, 0}, &t), 0);
    EXPECT_DOUBLE_EQ(t, 5);  // first line vertical
    t = 99;
    EXPECT_EQ(Vec2::Solve({0, 0}, {1, 2}, {1, 0}, {2, 4}, &t), 1);
    EXPECT_EQ(t, 0);
    t = 99;
    EXPECT_EQ(Vec2::Solve({0, 0}, {0, 1}, {1, 0}, {0, 3}, &t), 1);
    EXPECT_EQ(t, 0);
}

TEST(Mat2Map, ModifiersComposeAfterTheCurrentMapping) {
    ExpectNear(Mat2() * Vec2(3, -2), Vec2(3, -2));
    ExpectNear(Mat2().Rotate(kPi / 2) * Vec2(1, 0), Vec2(0, 1));
    ExpectNear(Mat2().RotateDeg(-90) * Vec2(1, 0), Vec2(0, -1));
    ExpectNear(Mat2().ScaleX(3) * Vec2(2, 5), Vec2(6, 5));
    // Scale then rotate: the rotation acts on the scaled point.
    ExpectNear(Mat2().ScaleX(2).RotateDeg(90) * Vec2(1, 0), Vec2(0, 2));
    // Turning first gives (0, 1), whose x of 0 the scale leaves alone.
    ExpectNear(Mat2().RotateDeg(90).ScaleX(2) * Vec2(1, 0), Vec2(0, 1));
    ExpectNear(Mat2().Move(1, 2).ScaleX(2) * Vec2(0, 0), Vec2(2, 2));

    Mat2 a(1, 2, 3, 4, 5, 6), b(0.5, -1, 2, 3, 0.25, -4);
    Mat2 ab = a;
    // Unlike the modifiers, *= puts its operand first: b acts on the point, then a. Three points
    // not on one line are enough to fix an affine mapping.
    ab *= b;
    for (Vec2 p : {Vec2(0, 0), Vec2(1, 0), Vec2(-2, 7.5)}) ExpectNear(ab * p, a * (b * p));
}

TEST(Mat2Invert, InverseUndoesTheMapping) {
    Mat2 m;
    // Mirrors, turns, then shrinks along an oblique axis, so the determinant is negative (-0.3)
    // and no entry is trivially zero.
    m.ScaleX(-1).RotateDeg(-37).Rotate(1.1).ScaleX(0.3).Rotate(-1.1).Move(12, -4);
    Mat2 inv = !m;
    for (Vec2 p : {Vec2(0, 0), Vec2(10, -3), Vec2(-48, 48)}) {
        ExpectNear(inv * (m * p), p, 1e-11);
        ExpectNear(m * (inv * p), p, 1e-11);
    }
    Mat2 viaInvert;
    m.Invert(&viaInvert);
    ExpectNear(viaInvert * Vec2(5, 6), inv * Vec2(5, 6));
}

TEST(Mat2Split, DecomposesScalesAngleAndTranslation) {
    // Mat2 takes its entries row by row, the translation last in each row. The linear part is a
    // rotation by angle times the rows (sx, sh * sx) and (0, sy); in the last case sx = 2 and sh =
    // 1 / 2.
    struct Case {
        Mat2 m;
        Real sh, sx, sy, angle, tx, ty;
    } cases[] = {
        {Mat2(), 0, 1, 1, 0, 0, 0},
        {Mat2(2, 0.5, 3, 0, 4, -1e-11), 0.25, 2, 4, 0, 3, 0},
        {Mat2().ScaleX(2).RotateDeg(30), 0, 2, 1, 30, 0, 0},
        {Mat2().RotateDeg(180), 0, 1, 1, 180, 0, 0},
        // A negative angle first comes out as two negative scales, then is folded back.
        {Mat2().ScaleX(2).RotateDeg(-30), 0, 2, 1, -30, 0, 0},
        // Quarter turns with exact zeros on the diagonal.
        {Mat2(0, -1, 0, 1, 0, 0), 0, 1, 1, 90, 0, 0},
        {Mat2(0, 1, 0, -1, 0, 0), 0, 1, 1, -90, 0, 0},
        {Mat2(0, -3, 5, 2, 0, 7), 0, 2, 3, 90, 5, 7},
        {Mat2(0, -3, 0, 2, 1, 0), 0.5, 2, 3, 90, 0, 0},
    };
    for (const Case& c : cases) {
        Real sh, sx, sy, angle, tx, ty;
        c.m.Split(&sh, &sx, &sy, &angle, &tx, &ty);
        EXPECT_NEAR(sh, c.sh, 1e-9);
        EXPECT_NEAR(sx, c.sx, 1e-9);
        EXPECT_NEAR(sy, c.sy, 1e-9);
        EXPECT_NEAR(angle, c.angle, 1e-9);
        EXPECT_NEAR(tx, c.tx, 1e-12);
        // The second case passes -1e-11 and wants 0, which is outside this tolerance unless Split
        // turns tiny values into zero.
        EXPECT_NEAR(ty, c.ty, 1e-12);
    }
    // A rotation by 30 degrees splits into exactly the unit scales.
    Real sh, sx, sy, angle, tx, ty;
    Mat2().RotateDeg(30).Split(&sh, &sx, &sy, &angle, &tx, &ty);
    EXPECT_EQ(sx, 1.0);
    EXPECT_EQ(sy, 1.0);
    EXPECT_EQ(sh, 0.0);
    EXPECT_NEAR(angle, 30, 1e-9);
}

Real Identity(Real x) { return x; }
Real Sine(Real x) { return std::sin(x); }

TEST(FunTabLookup, NearestSampleOfAPeriodicArgument) {
    FunTab sine(Sine, 0, 2 * kPi, 360);
    EXPECT_DOUBLE_EQ(sine.GetVal(-kPi / 2), std::sin(270 * (2 * kPi / 360)));
    EXPECT_NEAR(sine.GetVal(kPi / 2), 1.0, 1e-12);
    EXPECT_NEAR(sine.GetVal(kPi / 2 + 4 * kPi), 1.0, 1e-12);
    EXPECT_NEAR(sine.GetVal(0.3 * 2 * kPi / 360), 0.0, 1e-12);  // rounds down to sample 0
    EXPECT_NEAR(sine.GetVal(0.7 * 2 * kPi / 360), std::sin(2 * kPi / 360), 1e-12);
    // The nearest sample is the start of the next period, so the lookup must wrap; sample 359
    // would give about -0.017.
    EXPECT_NEAR(sine.GetVal(2 * kPi - 1e-9), 0.0, 1e-8);
}

TEST(FunTabLookup, InverseLookupClampsAtBothEnds) {
    // Ten samples sit at 0 to 9, so the upper clamp is 9 and not the range end 10. Between samples
    // the lower one wins: 3.99 gives 3.
    FunTab id(Identity, 0, 10, 10);
    struct Case {
        Real in, want;
    } cases[] = {{-5, 0}, {0, 0}, {0.5, 0}, {3, 3}, {3.99, 3}, {8.5, 8}, {9, 9}, {10, 9}, {50, 9}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(id.GetRezVal(c.in), c.want) << c.in;
    // With a single sample, at 2, every input must lead to it.
    FunTab one(Identity, 2, 3, 1);
    EXPECT_DOUBLE_EQ(one.GetRezVal(7), 2);
}

}  // namespace
