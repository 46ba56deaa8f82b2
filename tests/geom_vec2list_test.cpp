/*
 * Checks Vec2List, a growable array of 2D points, by building small lists and comparing points,
 * length and capacity after each operation. Expected values are written out or come from a second
 * list built by simpler calls, such as one AddAt for each point or *= on a copy. Make appends
 * points to an empty list, and Xs reduces a list to its x values, so an expectation can show the
 * order of the points as a row of numbers. The tests read alloc_len and v directly, so they depend
 * on the growth steps as well as on the contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "geom/vec2list.h"

namespace {

Vec2List Make(std::initializer_list<Vec2> pts) {
    Vec2List l(0);
    for (const Vec2& p : pts) l |= p;
    return l;
}

// The y values are dropped, so a test that must notice a wrong y compares whole points or collects
// the y values itself.
std::vector<double> Xs(const Vec2List& l) {
    std::vector<double> r;
    for (int i = 0; i < l.Len(); i++) r.push_back(l[i].x_val);
    return r;
}

// Each x equals the point's index, so the numbers left after an edit name the points that were
// kept.
Vec2List Six() { return Make({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}}); }

TEST(Vec2ListGrowth, GrowsByFourPoints) {
    Vec2List l(0);
    EXPECT_EQ(l.alloc_len, 0);
    std::vector<int> caps;
    for (int i = 0; i < 9; i++) {
        l |= Vec2(i, -i);
        caps.push_back(l.alloc_len);
    }
    // Capacity rises only when an append finds the list full: the 1st, 5th and 9th points take it
    // to 4, 8 and 12.
    EXPECT_EQ(caps, (std::vector<int>{4, 4, 4, 4, 8, 8, 8, 8, 12}));
    EXPECT_EQ(Xs(l), (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    Vec2List big(85);
    for (int i = 0; i < 85; i++) big |= Vec2(i, 0);
    EXPECT_EQ(big.alloc_len, 85);
    // The list is exactly full, so this insert grows it to 85 + 4 = 89 and shifts the old last
    // point, x = 84, from index 84 to 85.
    big.AddAt(0, Vec2(-1, 0));
    EXPECT_EQ(big.alloc_len, 89);
    EXPECT_EQ(big[0].x_val, -1);
    EXPECT_EQ(big[85].x_val, 84);
}

TEST(Vec2ListCopy, CopiesSizeToTheSourceLength) {
    Vec2List src(20);
    src |= Vec2(1, 2);
    src |= Vec2(3, 4);
    Vec2List copy(src);
    // Spare room is not copied: capacity 20 with 2 points gives a copy of capacity 2. The next
    // append therefore grows the copy to 2 + 4 = 6, and src must stay at 2 points.
    EXPECT_EQ(copy.alloc_len, 2);
    EXPECT_TRUE(copy == src);
    copy |= Vec2(5, 6);
    EXPECT_EQ(copy.alloc_len, 6);
    EXPECT_EQ(src.Len(), 2);

    Vec2List assigned(50);
    assigned = copy;
    // Assignment gives up the target's larger room of 50, unlike CopyPoints, which keeps it.
    EXPECT_EQ(assigned.alloc_len, 3);
    EXPECT_TRUE(assigned == copy);
    Vec2List& self = assigned;
    assigned = self;
    EXPECT_TRUE(assigned == copy);

    Mat2 m;
    m.ScaleX(2).Move(0, 1);
    Vec2List mapped(src, m);
    EXPECT_EQ(mapped.alloc_len, 2);
    EXPECT_TRUE(mapped == Make({{2, 3}, {6, 5}}));
}

// Taking another list's points keeps this list's storage where it has room,
// grows it to the source length where not, and scales as *= does.
TEST(Vec2ListCopy, CopyPointsAndSetScaledReuseTheStorage) {
    const Vec2List src = Make({{1, 2}, {3, -4}, {0.1, 7}});
    struct Case {
        int room, before;  // capacity and points of the target
        double f;
        int alloc_after;
    };
    // The source has 3 points. Room for 10 or 3 is enough and must stay; room for 2 or 0 must
    // become exactly 3, not a step of four. The first case starts with 5 points, so the target
    // also has to shrink.
    const Case cases[] = {{10, 5, 1.0, 10}, {3, 0, 0.3, 3}, {2, 2, 1.7, 3}, {0, 0, -2.5, 3}};
    for (const Case& c : cases) {
        Vec2List dst(c.room);
        for (int i = 0; i < c.before; i++) dst |= Vec2(9, 9);
        const Vec2* storage = dst.v;
        dst.SetScaled(src, c.f);
        Vec2List want(src);
        want *= c.f;
        EXPECT_TRUE(dst == want) << c.room << " " << c.f;
        EXPECT_EQ(dst.alloc_len, c.alloc_after) << c.room;
        if (c.room >= src.Len()) {
            EXPECT_EQ(dst.v, storage) << c.room;
        }
        EXPECT_TRUE(dst.IsScaled(src, c.f));
        // IsScaled has no tolerance: a factor off by one part in ten million already counts as
        // different.
        EXPECT_FALSE(dst.IsScaled(src, c.f * 1.0000001)) << c.f;
        dst.CopyPoints(src);
        EXPECT_TRUE(dst == src);
    }
    // This is a prefix of src, so only a check of the lengths can tell them apart, and it must
    // work in both directions.
    Vec2List shorter = Make({{1, 2}, {3, -4}});
    EXPECT_FALSE(shorter.IsScaled(src, 1.0));
    EXPECT_FALSE(src.IsScaled(shorter, 1.0));
    Vec2List moved = src;
    moved[2] = Vec2(0.1, 7.0000001);
    EXPECT_FALSE(moved.IsScaled(src, 1.0));
    Vec2List& self = moved;
    moved.CopyPoints(self);
    EXPECT_EQ(moved.Len(), 3);
}

TEST(Vec2ListEdit, InsertReplaceDelete) {
    Vec2List l = Make({{1, 0}, {2, 0}, {3, 0}});
    l.AddAt(0, Vec2(0, 0));
    EXPECT_EQ(Xs(l), (std::vector<double>{0, 1, 2, 3}));
    l.AddAt(l.Len(), Vec2(4, 0));
    l.AddAt(2, Vec2(1.5, 0));
    EXPECT_EQ(Xs(l), (std::vector<double>{0, 1, 1.5, 2, 3, 4}));
    // Later indices shift after each deletion: Del(2) takes out 1.5, Del(0) takes out 0, and Len()
    // is read again to reach the 4.
    l.Del(2);
    l.Del(0);
    l.Del(l.Len() - 1);
    EXPECT_EQ(Xs(l), (std::vector<double>{1, 2, 3}));
    l.SetAt(1, Vec2(9, 9));
    EXPECT_EQ(Xs(l), (std::vector<double>{1, 9, 3}));
    // Indices out of range change nothing.
    for (int bad : {-1, 3, 100}) {
        l.SetAt(bad, Vec2(7, 7));
        l.Del(bad);
    }
    // AddAt accepts one index more than SetAt and Del: with 3 points, index 3 would append, so 4
    // is the first one too high.
    l.AddAt(-1, Vec2(7, 7));
    l.AddAt(4, Vec2(7, 7));
    EXPECT_EQ(Xs(l), (std::vector<double>{1, 9, 3}));
}

TEST(Vec2ListEdit, EditingWithAPointOfTheListItself) {
    // The argument may name a point of the same list: the list must use its
    // value from before the edit, also when inserting moves or grows the array.
    struct Case {
        const char* name;
        // Capacity 8 leaves room, so an insert shifts points under the argument; capacity 3 is
        // full, so an insert needs larger storage while the argument still refers to the old one.
        int capacity;
        void (*edit)(Vec2List&);
        std::vector<double> xs, ys;
    } cases[] = {
        {"insert the last point at the front", 8, [](Vec2List& l) { l.AddAt(0, l[2]); },
         {3, 1, 2, 3}, {30, 10, 20, 30}},
        {"insert the first point in the middle", 8, [](Vec2List& l) { l.AddAt(1, l[0]); },
         {1, 1, 2, 3}, {10, 10, 20, 30}},
        {"append the first point to a full list", 3, [](Vec2List& l) { l |= l[0]; },
         {1, 2, 3, 1}, {10, 20, 30, 10}},
        {"insert into a full list", 3, [](Vec2List& l) { l.AddAt(0, l[1]); },
         {2, 1, 2, 3}, {20, 10, 20, 30}},
        {"move by the first point", 3, [](Vec2List& l) { l -= l[0]; },
         {0, 1, 2}, {0, 10, 20}},
        {"move by the last point", 3, [](Vec2List& l) { l += l[2]; },
         {4, 5, 6}, {40, 50, 60}},
        {"scale by a coordinate", 3, [](Vec2List& l) { l *= l[0].x_val; },
         {1, 2, 3}, {10, 20, 30}},
        {"divide by a coordinate", 3, [](Vec2List& l) { l /= l[1].x_val; },
         {0.5, 1, 1.5}, {5, 10, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec2List l(c.capacity);
        for (Vec2 p : {Vec2(1, 10), Vec2(2, 20), Vec2(3, 30)}) l |= p;
        // Example: if l -= l[0] read its argument again once the first point had become (0, 0),
        // the others would stay at 2 and 3 instead of moving to 1 and 2.
        c.edit(l);
        std::vector<double> ys;
        for (int i = 0; i < l.Len(); i++) ys.push_back(l[i].y_val);
        EXPECT_EQ(Xs(l), c.xs);
        EXPECT_EQ(ys, c.ys);
    }
    Vec2List l(3);
    for (Vec2 p : {Vec2(1, 10), Vec2(2, 20), Vec2(3, 30)}) l |= p;
    l.TurnAngleRad(l[0].x_val);  // every point turned by 1 radian
    for (int i = 0; i < 3; i++) {
        Vec2 want = Vec2(i + 1, 10 * (i + 1)).TurnAngleRad(1);
        EXPECT_EQ(l[i].x_val, want.x_val) << i;
        EXPECT_EQ(l[i].y_val, want.y_val) << i;
    }
}

TEST(Vec2ListEdit, DelRangeWalksCyclically) {
    struct Case {
        // DelRange removes the points after 'from' up to and including 'to', wrapping past the
        // end. For 4 and 1 it removes 5, 0 and 1; {2, 3, 4} remain and point 4 is at index 2, the
        // start. Equal indices remove nothing.
        int from, to;
        std::vector<double> left;
        int start;
    } cases[] = {
        {1, 3, {0, 1, 4, 5}, 1},
        {4, 1, {2, 3, 4}, 2},
        {2, 2, {0, 1, 2, 3, 4, 5}, 2},
        {0, 5, {0}, 0},
        {5, 0, {1, 2, 3, 4, 5}, 4},
        {5, 4, {5}, 0},
    };
    for (const Case& c : cases) {
        Vec2List l = Six();
        int s = -7;
        l.DelRange(c.from, c.to, &s);
        EXPECT_EQ(Xs(l), c.left) << c.from << ".." << c.to;
        EXPECT_EQ(s, c.start) << c.from << ".." << c.to;
        EXPECT_EQ(l[s].x_val, c.from) << "start must name the point 'from'";
    }
}

// The merge inserts a tile's outline in one pass: the points must end as
// after inserting them one by one with AddAt. Points that fit leave the
// capacity alone; a list that must grow grows by half its capacity at
// least, so that a long outline is not copied whole on every insert.
TEST(Vec2ListEdit, InsertAfterIsAddAtOneByOne) {
    struct Case {
        int spare;  // capacity beyond the six points
        // An 'at' of -1 inserts at the front and 5 appends. With spare 3 and 4 new points, 10 do
        // not fit into 9, so the capacity must reach at least max(10, 9 + 4) = 13.
        int at, count;
    } cases[] = {
        {0, 2, 3}, {0, -1, 1}, {0, 5, 9}, {3, 0, 3}, {3, 4, 4}, {1, 1, 0},
    };
    for (const Case& c : cases) {
        Vec2List one(6 + c.spare), all(6 + c.spare);
        for (int i = 0; i < 6; i++) one |= Vec2(i, 0), all |= Vec2(i, 0);
        std::vector<Vec2> pts;
        for (int k = 0; k < c.count; k++) pts.push_back(Vec2(10 + k, 1));
        // The position moves on by one for each point, which keeps pts in order; a fixed position
        // would reverse them.
        for (int k = 0; k < c.count; k++) one.AddAt(c.at + 1 + k, pts[k]);
        const int cap = all.alloc_len;
        all.InsertAfter(c.at, pts);
        EXPECT_TRUE(all == one) << "after " << c.at << ", " << c.count << " points";
        if (6 + c.count <= cap)
            EXPECT_EQ(all.alloc_len, cap) << "after " << c.at << ", " << c.count << " points";
        else
            EXPECT_GE(all.alloc_len, std::max(6 + c.count, cap + cap / 2)) << "after " << c.at << ", " << c.count;
    }
    for (int at : {-2, 6}) {
        Vec2List l = Six();
        l.InsertAfter(at, {Vec2(9, 9)});
        EXPECT_TRUE(l == Six()) << at;
    }
}

TEST(Vec2ListEdit, TruncateKeepsTheFront) {
    Vec2List l = Six();
    const int cap = l.alloc_len;
    // Lengths above the current one or below zero are ignored, so Truncate cannot add points.
    l.Truncate(7);
    l.Truncate(-1);
    EXPECT_TRUE(l == Six());
    l.Truncate(4);
    EXPECT_EQ(Xs(l), (std::vector<double>{0, 1, 2, 3}));
    EXPECT_EQ(l.alloc_len, cap);
    l.Truncate(0);
    EXPECT_EQ(l.Len(), 0);
}

TEST(Vec2ListAccess, CyclicIndexAndExtent) {
    Vec2List l = Make({{2, -1}, {-3, 4}, {5, 0.5}});
    // With three points, -1 wraps to index 2, -3 to 0 and 4 to 1. The % operator alone would leave
    // -1 negative.
    EXPECT_TRUE(l(-1) == Vec2(5, 0.5));
    EXPECT_TRUE(l(-3) == Vec2(2, -1));
    EXPECT_TRUE(l(3) == Vec2(2, -1));
    EXPECT_TRUE(l(4) == Vec2(-3, 4));
    Vec2 tl, br;
    l.GetExtent(&tl, &br);
    EXPECT_TRUE(tl == Vec2(-3, -1));
    EXPECT_TRUE(br == Vec2(5, 4));
    Vec2List empty(5);
    // The outputs start at 9 to show that an empty list sets both corners to zero rather than
    // leaving them untouched.
    tl = br = Vec2(9, 9);
    empty.GetExtent(&tl, &br);
    EXPECT_TRUE(tl == Vec2(0, 0));
    EXPECT_TRUE(br == Vec2(0, 0));
    // An extent that started from the origin instead of the first point would give a right edge of
    // 0 here, not -2.
    Vec2List one = Make({{-2, 3}});
    one.GetExtent(&tl, &br);
    EXPECT_TRUE(tl == Vec2(-2, 3));
    EXPECT_TRUE(br == Vec2(-2, 3));
}

TEST(Vec2ListArith, WholeListOperations) {
    Vec2List l = Make({{1, 2}, {-3, 4}});
    l += Vec2(1, 1);
    EXPECT_TRUE(l == Make({{2, 3}, {-2, 5}}));
    l -= Vec2(2, 3);
    EXPECT_TRUE(l == Make({{0, 0}, {-4, 2}}));
    l *= 2.0;
    EXPECT_TRUE(l == Make({{0, 0}, {-8, 4}}));
    l /= 4.0;
    EXPECT_TRUE(l == Make({{0, 0}, {-2, 1}}));
    Vec2List scaled = l * 3.0;
    EXPECT_TRUE(scaled == Make({{0, 0}, {-6, 3}}));
    EXPECT_TRUE(l == Make({{0, 0}, {-2, 1}}));
    // TurnLeft maps (x, y) to (-y, x), so (-2, 1) becomes (-1, -2); TurnRight undoes it.
    l.TurnLeft();
    EXPECT_TRUE(l == Make({{0, 0}, {-1, -2}}));
    l.TurnRight();
    EXPECT_TRUE(l == Make({{0, 0}, {-2, 1}}));
    l *= Mat2().ScaleX(-1);
    EXPECT_TRUE(l == Make({{0, 0}, {2, 1}}));
    Vec2List t = Make({{1, 0}, {0, 2}});
    // A positive angle turns the same way as TurnRight. The results need a tolerance because the
    // cosine of a right angle does not come out as exactly zero in doubles.
    t.TurnAngleDeg(90);
    EXPECT_NEAR(t[0].x_val, 0, 1e-15);
    EXPECT_NEAR(t[0].y_val, -1, 1e-15);
    EXPECT_NEAR(t[1].x_val, 2, 1e-15);
    EXPECT_NEAR(t[1].y_val, 0, 1e-15);
    t.TurnAngleRad(-M_PI / 2);
    EXPECT_NEAR(t[0].x_val, 1, 1e-15);
    EXPECT_NEAR(t[1].y_val, 2, 1e-15);
}

TEST(Vec2ListCompare, ExactPointwiseEquality) {
    Vec2List a = Make({{1, 2}, {3, 4}});
    EXPECT_TRUE(a == Make({{1, 2}, {3, 4}}));
    EXPECT_FALSE(a == Make({{3, 4}, {1, 2}}));
    // nextafter gives the largest double below 4, the smallest possible change, and even that must
    // make the lists unequal.
    EXPECT_FALSE(a == Make({{1, 2}, {3, std::nextafter(4.0, 0.0)}}));
    EXPECT_FALSE(a == Make({{1, 2}}));
    // Capacity takes no part in equality: two empty lists are equal whatever their room.
    EXPECT_TRUE(Vec2List(0) == Vec2List(7));
}

}  // namespace
