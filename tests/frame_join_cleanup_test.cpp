// The clean-up of a merge told where the outline's walls are, against the
// full search for walls on the same list.
#include <gtest/gtest.h>

#include <vector>

#include "geom/vec2.h"
#include "geom/vec2list.h"
#include "objects/outline_merge.h"

namespace {

// A square with a square hole, linked by a wall from corner O0 to corner
// H0, and points put in on its right side. Told where the wall is, the
// clean-up must leave what the full search leaves on the same list, and
// list the walls the full search lists.
TEST(CleanUpAfterInsert, WithKnownWallsDoesWhatTheFullSearchDoes) {
    const Vec2 O0(0, 0), O1(100, 0), O2(100, 100), O3(0, 100);
    const Vec2 H0(30, 30), Ha(30, 70), Hb(70, 70), Hc(70, 30);
    // More points on the outer square keep the wall clear of the new ones.
    const std::vector<Vec2> ring = {O1, Vec2(100, 25), Vec2(100, 50), Vec2(100, 75), O2, Vec2(50, 100),
                                    O3, Vec2(0, 50), O0, H0, Ha, Hb, Hc, H0, O0};
    struct Case {
        const char* what;
        std::vector<Vec2> put_in;
        bool wall_goes;
    };
    const Case cases[] = {
        {"a detour that meets nothing", {Vec2(120, 40), Vec2(120, 60)}, false},
        {"a detour through a corner of the hole", {Vec2(120, 40), Hb, Vec2(120, 60)}, true},
        {"a detour that walks an edge of the hole back", {Hc, Hb}, true},
        {"a detour that walks an outer edge back, its loops meeting",
         {Vec2(150, 50), Vec2(0, 50), O3, Vec2(100, 25)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vec2List before(0);
        for (const Vec2& p : ring) before |= p;
        OutlineWalls walls;
        ASSERT_TRUE(RemoveWalls(&before, &walls));
        ASSERT_EQ(walls, (OutlineWalls{{8, 13}}));

        const int at = 2, count = (int)c.put_in.size();
        before.InsertAfter(at, c.put_in);
        for (auto& w : walls) w = {w.first + count, w.second + count};
        Vec2List full(before), fast(before);
        OutlineWalls full_walls;
        const bool full_listed = RemoveWalls(&full, &full_walls);
        const bool fast_listed = CleanUpAfterInsert(&fast, at, count, &walls, true);

        EXPECT_EQ(full.Len() < before.Len(), c.wall_goes);
        ASSERT_EQ(fast.Len(), full.Len());
        for (int k = 0; k < full.Len(); k++) {
            EXPECT_EQ(fast[k].x_val, full[k].x_val) << "point " << k;
            EXPECT_EQ(fast[k].y_val, full[k].y_val) << "point " << k;
        }
        ASSERT_TRUE(full_listed);
        if (fast_listed) {
            EXPECT_EQ(walls, full_walls);
        }
    }
}

}  // namespace
