/*
 * Checks how four corners and the knob settings of a tile become one outline of points. A setup is
 * filled by Init, then given knobs by SetPin, then passed to a frame's Init, which stores points
 * relative to the tile's centre. A straight edge contributes just its starting corner, an edge
 * with a knob that corner plus 20 points, hence the lengths 4, 24 and 84. Comparisons between
 * tiles go through image coordinates, because two tiles have different centres.
 */
#include <gtest/gtest.h>

#include "support/frame_fixture.h"

using namespace tessel_test;

namespace {

TEST(PieceFrameSetupInit, CentreIsTheMeanAndEdgesStartStraight) {
    PieceFrameSetup s;
    s.Init(Vec2(10, 20), Vec2(110, 22), Vec2(108, 130), Vec2(12, 128));
    // The mean of the corners: x is (10 + 110 + 108 + 12) / 4 = 60 and y is (20 + 22 + 130 + 128)
    // / 4 = 75. The corners are then kept as offsets, so the first becomes (10 - 60, 20 - 75).
    EXPECT_TRUE(s.center == Vec2(60, 75));
    EXPECT_TRUE(s.v[0] == Vec2(-50, -55));
    EXPECT_TRUE(s.v[1] == Vec2(50, -53));
    EXPECT_TRUE(s.v[2] == Vec2(48, 55));
    EXPECT_TRUE(s.v[3] == Vec2(-48, 53));
    for (int i = 0; i < 4; i++) EXPECT_EQ(s.pin[i], 0.0);
    // SetPin has to come after Init, since Init puts the pins back to 0 and the knob would be
    // lost.
    s.SetPin(2, 1, 0.4);
    EXPECT_EQ(s.left[2], 1);
    EXPECT_EQ(s.pin[2], 0.4);
    s.Init(Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1));
    EXPECT_EQ(s.pin[2], 0.0) << "Init straightens every edge again";
}

TEST(PieceFrameInit, StraightTileIsItsFourCorners) {
    PieceFrameSetup s;
    s.Init(Vec2(10, 20), Vec2(110, 22), Vec2(108, 130), Vec2(12, 128));
    RotatedFrame f;
    EXPECT_EQ(f.join_count, 1);
    EXPECT_EQ(f.vl, nullptr);
    // The qualified name runs PieceFrame's own Init, whatever a derived class declares. It returns
    // a reference to the list the frame holds, not a copy, as the two address checks show.
    Vec2List& l = f.PieceFrame::Init(s);
    EXPECT_EQ(&l, f.vl);
    EXPECT_EQ(&l, &f.GetPolyLine());
    ASSERT_EQ(l.Len(), 4);
    for (int i = 0; i < 4; i++) EXPECT_TRUE(l[i] == s.v[i]) << i;
    EXPECT_TRUE(f.Center() == Vec2(60, 75));
}

TEST(PieceFrameInit, KnobOnTheTopEdgeOfA96PixelTile) {
    struct Case {
        int left;
        double sign;  // -1: bulges up out of the tile, +1: down into it
    } cases[] = {{0, -1}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        PieceFrameSetup s = Square(Vec2(0, 0), 96);
        s.SetPin(0, c.left, 0.5);
        RotatedFrame f;
        f.Init(s);
        ASSERT_EQ(f.GetPolyLine().Len(), 24);
        EXPECT_TRUE(f.Center() == Vec2(48, 48));
        EXPECT_TRUE(ImagePoint(f, 0) == Vec2(0, 0));
        Vec2 first = ImagePoint(f, 1);
        // The knob is symmetric about its position, 0.5 * 96 = 48: the first and last points lie
        // at 48 - 26 = 22 and 48 + 26 = 74, the two top points at 48 - 2 and 48 + 2.
        EXPECT_NEAR(first.x_val, 22, 1e-12);
        // The sign is opposite to that of the top points: the outline first swings to the other
        // side of the edge before it bulges out into the knob.
        EXPECT_NEAR(first.y_val, -c.sign * 6.545454545454545, 1e-12);
        Vec2 top1 = ImagePoint(f, 10), top2 = ImagePoint(f, 11);
        EXPECT_NEAR(top1.x_val, 46, 1e-12);
        EXPECT_NEAR(top2.x_val, 50, 1e-12);
        EXPECT_NEAR(top1.y_val, c.sign * 28.363636363636363, 1e-12);
        EXPECT_NEAR(top2.y_val, c.sign * 28.363636363636363, 1e-12);
        EXPECT_NEAR(ImagePoint(f, 20).x_val, 74, 1e-12);
        // The other three corners follow the knob, clockwise.
        EXPECT_TRUE(ImagePoint(f, 21) == Vec2(96, 0));
        EXPECT_TRUE(ImagePoint(f, 22) == Vec2(96, 96));
        EXPECT_TRUE(ImagePoint(f, 23) == Vec2(0, 96));
    }
}

TEST(PieceFrameInit, KnobSideDecidesBetweenKnobAndSocket) {
    // On every edge, left 0 adds area to the tile and left 1 takes it away;
    // the outline always runs clockwise on the screen.
    PieceFrameSetup plain = Square(Vec2(100, 100), 120);
    RotatedFrame base;
    base.Init(plain);
    double a0 = SignedArea(ImagePolygon(base));
    EXPECT_DOUBLE_EQ(a0, 120.0 * 120.0);
    for (int side = 0; side < 4; side++)
        for (int left = 0; left < 2; left++) {
            SCOPED_TRACE(testing::Message() << "side " << side << " left " << left);
            PieceFrameSetup s = plain;
            s.SetPin(side, left, 0.37);
            RotatedFrame f;
            f.Init(s);
            ASSERT_EQ(f.GetPolyLine().Len(), 24);
            double a = SignedArea(ImagePolygon(f));
            if (left)
                EXPECT_LT(a, a0 - 100);
            else
                EXPECT_GT(a, a0 + 100);
            // The corner that starts the edge comes first, then its 20 knob points.
            int start = side;
            // The sides before this one are straight and add one point each, so the corner's index
            // equals the side number.
            EXPECT_TRUE(f.GetPolyLine()[start] == s.v[side]);
        }
}

TEST(PieceFrameInit, FourKnobsMakeEightyFourPointsWithoutGrowing) {
    PieceFrameSetup s = Square(Vec2(0, 0), 100);
    for (int i = 0; i < 4; i++) s.SetPin(i, i % 2, 0.3 + 0.1 * i);
    RotatedFrame f;
    f.Init(s);
    EXPECT_EQ(f.GetPolyLine().Len(), 84);
    // Four edges of 21 points need 84 places. An allocation still at 85 shows that the list was
    // sized up front and did not have to grow while it was filled.
    EXPECT_EQ(f.GetPolyLine().alloc_len, 85);
    for (int i = 0; i < 4; i++) EXPECT_TRUE(f.GetPolyLine()[21 * i] == s.v[i]) << i;
}

TEST(PieceFrameInit, NeighboursShareTheirKnobPointsInReverseOrder) {
    // Every inner edge of a distorted puzzle, both knob sides, many positions.
    std::vector<PieceFrameSetup> pfs = PuzzleSetups(4, 3, 400, 300, 5, 20);
    for (int d = 0; d < 2; d++)
        for (double f : {0.3, 0.4567, 0.5, 0.696}) {
            SCOPED_TRACE(testing::Message() << "d " << d << " f " << f);
            // Tile (1, 1) and its right neighbour (2, 1).
            PieceFrameSetup a = pfs[1 * 4 + 1], b = pfs[1 * 4 + 2];
            // Clearing the other pins leaves the shared edge as the sole source of knob points,
            // which fixes both the length of 24 and the index offsets used below.
            for (int i = 0; i < 4; i++) a.pin[i] = b.pin[i] = 0;
            a.SetPin(1, d, f);
            // The neighbour walks the same edge in the opposite direction, so its position counts
            // from the other end (0.3 becomes 0.7) and its left and right are swapped.
            b.SetPin(3, 1 - d, 1.0 - f);
            CountingFrame fa, fb;
            fa.Init(a);
            fb.Init(b);
            ASSERT_EQ(fa.GetPolyLine().Len(), 24);
            ASSERT_EQ(fb.GetPolyLine().Len(), 24);
            // a: tl, tr, 20 knob points, br, bl.  b: tl, tr, br, bl, 20 knob points.
            for (int k = 0; k < 20; k++) EXPECT_TRUE(SameImagePoint(fa, 2 + k, fb, 23 - k)) << k;
            EXPECT_TRUE(SameImagePoint(fa, 1, fb, 0));
            EXPECT_TRUE(SameImagePoint(fa, 22, fb, 3));
            EXPECT_FALSE(SameImagePoint(fa, 2, fb, 4)) << "same order would be a different knob";
        }
}

TEST(SamePoint, ComparesImagePointsWithinATenthOfANanoPixel) {
    PieceFrameSetup s = Square(Vec2(0, 0), 10);
    CountingFrame a, b;
    a.Init(s);
    b.Init(s);
    EXPECT_TRUE(SameImagePoint(a, 2, b, 2));
    EXPECT_FALSE(SameImagePoint(a, 2, b, 1));
    b.Center() += Vec2(0.5e-10, -0.5e-10);
    EXPECT_TRUE(SameImagePoint(a, 0, b, 0));
    // The x shift now adds up to 1.1e-10, just over the limit of 1e-10, while the first shift of
    // 0.5e-10 stayed under it.
    b.Center() += Vec2(0.6e-10, 0);
    EXPECT_FALSE(SameImagePoint(a, 0, b, 0));
    // Points are compared in the image, whatever the centres.
    b.Center() = Vec2(15, 5);
    b.GetPolyLine()[0] = Vec2(-5, 5);  // image point (10, 10)
    EXPECT_TRUE(SameImagePoint(a, 2, b, 0));
}

}  // namespace
