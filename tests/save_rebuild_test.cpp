// Rebuilding a saved table in-process on an X server: a group rejoined
// through the join code has the outline play makes, the groups a save may
// name are checked before anything is joined, zoom steps replay as play
// zoomed, and the stack takes the saved stacking order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/random.h"
#include "support/game_fixture.h"

namespace {

using tessel_test::World;

class Rebuild : public tessel_test::WorldTest {
protected:
    void Settings() override {
        WorldTest::Settings();
        straight_setup = 0;  // every tile where it belongs: every drop fits
        distortion = 20;
    }
    void Start(int across, int down) {
        ASSERT_TRUE(world.Start(tessel_test::write_picture(tessel_test::quadrant_picture(400, 300)), 0, 0))
            << world.server.error();
        my_srand((unsigned)random_seed);  // the same cut in every puzzle of a test
        world.Build(across, down);
    }
};

// The outline of a tile as window points, in the order of the outline
// starting from its lowest point (outlines may start anywhere).
std::vector<Vec2> WindowOutline(Piece* t) {
    std::vector<Vec2> pts;
    Vec2List& vl = t->GetPolyLine();
    for (int i = 0; i < vl.Len(); i++)
        pts.push_back(t->winpos + RotatedFrame::Place(vl[i], t->page, t->windir));
    auto lowest = std::min_element(pts.begin(), pts.end(), [](const Vec2& a, const Vec2& b) {
        return a.Y() < b.Y() - 1e-7 || (std::fabs(a.Y() - b.Y()) <= 1e-7 && a.X() < b.X());
    });
    std::rotate(pts.begin(), lowest, pts.end());
    return pts;
}

TEST_F(Rebuild, RejoinedGroupHasTheOutlinePlayMakes) {
    // Play: the top-left 3 x 3 block of a 5 x 4 puzzle dropped tile by tile
    // and group by group, each drop joining the lowest slot it fits (all
    // inside the block in this order), until slot 0 holds all nine.
    maxsnapretries = 0;
    Start(5, 4);
    const std::vector<int> block = {0, 1, 2, 5, 6, 7, 10, 11, 12};
    for (int t : {12, 11, 10, 7, 2, 6, 5, 1}) ASSERT_EQ(p->CheckForJoin(p->Tile(t), 0), 1) << t;
    Piece* played = p->Tile(0);
    ASSERT_NE(played, nullptr);
    std::vector<int> members = p->Members(0);
    std::sort(members.begin(), members.end());
    ASSERT_EQ(members, block);
    EXPECT_EQ(played->join_count, 9);
    const std::vector<Vec2> want = WindowOutline(played);
    const Vec2 want_center = played->center, want_pos = played->winpos;
    const int left = p->TilesLeft();

    // Rebuilt from the list of its tiles.
    Restart();
    Start(5, 4);
    ASSERT_EQ(p->JoinGroup(block), 0);
    Piece* rebuilt = p->Tile(0);
    for (int t : block) {
        if (t) {
            EXPECT_EQ(p->Tile(t), nullptr) << t;
        }
    }
    std::vector<int> again = p->Members(0);
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, block);
    EXPECT_EQ(rebuilt->join_count, 9);
    EXPECT_EQ(p->TilesLeft(), left);
    EXPECT_NEAR(rebuilt->center.X(), want_center.X(), 1e-9);
    EXPECT_NEAR(rebuilt->center.Y(), want_center.Y(), 1e-9);
    EXPECT_NEAR(rebuilt->winpos.X(), want_pos.X(), 1e-9);
    EXPECT_NEAR(rebuilt->winpos.Y(), want_pos.Y(), 1e-9);
    // The same outline point for point.
    const std::vector<Vec2> got = WindowOutline(rebuilt);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_NEAR(got[i].X(), want[i].X(), 1e-6) << i;
        EXPECT_NEAR(got[i].Y(), want[i].Y(), 1e-6) << i;
    }
}

TEST_F(Rebuild, GroupsThatNoPlayMakesAreRefusedBeforeAnyJoin) {
    Start(4, 3);
    struct Case {
        std::vector<int> tiles;
        int ok;
        const char* what;
    };
    const Case cases[] = {
        {{0, 1, 5}, 1, "an L of neighbours"},
        {{0, 5}, 1, "corner to corner"},
        {{5}, 1, "one tile"},
        {{0, 2}, 0, "a gap between"},
        {{0, 1, 1}, 0, "a tile twice"},
        {{0, 12}, 0, "a tile off the grid"},
        {{-1, 0}, 0, "a negative tile"},
        {{}, 0, "no tile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p->CanJoinGroup(c.tiles), c.ok);
    }
    EXPECT_EQ(p->JoinGroup({0, 2}), -1);
    EXPECT_EQ(p->TilesLeft(), 12) << "a refused group joins nothing";
    ASSERT_EQ(p->JoinGroup({0, 1}), 0);
    // A tile already in a group is no separate tile any more.
    EXPECT_EQ(p->CanJoinGroup({0, 4}), 0);
    EXPECT_EQ(p->CanJoinGroup({1, 2}), 0);
    EXPECT_EQ(p->TilesLeft(), 11);
}

TEST_F(Rebuild, ZoomStepsReplayAsPlayZoomed) {
    Start(3, 2);
    const std::vector<int> steps = {22, 26, 24, 20, 18, 22};
    for (int z : steps) stk->ZoomView(100, 80, z - zoom_factor);
    EXPECT_EQ(stk->zoom_steps, steps);
    std::vector<Vec2> played_centres;
    std::vector<Vec2> played_points;
    for (int i = 0; i < 6; i++) {
        played_centres.push_back(p->Tile(i)->center);
        played_points.push_back(p->Tile(i)->GetPolyLine()[3]);
    }
    const int w = width, h = height;

    Restart();
    Start(3, 2);
    stk->ZoomThrough(steps);
    EXPECT_EQ(zoom_factor, 22);
    EXPECT_EQ(width, w);
    EXPECT_EQ(height, h);
    EXPECT_EQ(stk->zoom_steps, steps);
    for (int i = 0; i < 6; i++) {
        // The very same doubles: the same multiplications in the same order.
        EXPECT_EQ(p->Tile(i)->center.X(), played_centres[i].X()) << i;
        EXPECT_EQ(p->Tile(i)->center.Y(), played_centres[i].Y()) << i;
        EXPECT_EQ(p->Tile(i)->GetPolyLine()[3].X(), played_points[i].X()) << i;
    }
}

TEST_F(Rebuild, RestackPutsTheListedMembersOnTopInOrder) {
    Start(3, 2);
    std::vector<Object*> order = {p->Tile(4), p->Tile(0), p->Tile(5)};
    Object* stranger = p->Tile(1);
    stk->Remove(stranger);  // not in the stack any more: skipped
    order.insert(order.begin() + 1, stranger);
    order.push_back(p->Tile(0));  // listed twice: its first place counts
    stk->Restack(order);
    std::vector<Object*> got;
    for (Object* o = stk->first; o; o = o->next) got.push_back(o);
    // Stacked column by column (0, 3, 1, 4, 2, 5), tile 1 taken out: the
    // unlisted 3 and 2 stay below in their order.
    const std::vector<Object*> want = {p->Tile(3), p->Tile(2), p->Tile(4), p->Tile(0), p->Tile(5)};
    EXPECT_EQ(got, want);
    // Appending still goes on top.
    stk->Append(stranger);
    Object* top = stk->first;
    while (top->next) top = top->next;
    EXPECT_EQ(top, stranger);
}

}  // namespace
