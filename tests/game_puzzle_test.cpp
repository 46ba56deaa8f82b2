// The puzzle with real tiles on an X server: start placement, joins with
// their chained re-checks, dropped tiles, the finish, the rotation
// demonstration and the missing tiles of a picture.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "app/setup.h"
#include "support/game_fixture.h"

namespace {

using tessel_test::World;

// The settings of every test: tiles in order, unturned, on their front.
class PuzzleTest : public tessel_test::WorldTest {
protected:
    void Start(int dx_in, int dy_in, const char* sfx = nullptr) {
        ASSERT_TRUE(world.Start(tessel_test::write_picture(tessel_test::quadrant_picture(300, 200)), 0, 0))
            << world.server.error();
        world.Build(dx_in, dy_in, sfx);
    }
    int CountInStack() {
        int n = 0;
        for (Object* o = stk->first; o; o = o->next) n++;
        return n;
    }
};

TEST_F(PuzzleTest, TilesStartWhereTheSettingsPutThem) {
    straight_setup = 12;
    angle = 90;
    Start(3, 2);
    EXPECT_EQ(p->TilesLeft(), 6);
    EXPECT_EQ(CountInStack(), 6);
    for (int x = 0; x < 3; x++) {
        for (int y = 0; y < 2; y++) {
            Piece* t = p->Tile(x, y);
            ASSERT_NE(t, nullptr);
            EXPECT_NEAR(t->winpos.X(), t->center.X() + 12 * x, 1e-9);
            EXPECT_NEAR(t->winpos.Y(), t->center.Y() + 12 * y, 1e-9);
            EXPECT_DOUBLE_EQ(t->windir, std::fmod((x + y) * 90.0, 360));
            EXPECT_EQ(t->page, 0);
        }
    }
    // Stacked column by column: the last tile of the last column on top.
    Object* top = stk->first;
    while (top->next) top = top->next;
    EXPECT_EQ(top, static_cast<Object*>(p->Tile(2, 1)));
}

TEST_F(PuzzleTest, SideLockTurnsEveryTile) {
    side_lock = 1;
    Start(3, 2);
    for (int i = 0; i < 6; i++) EXPECT_EQ(p->Tile(i)->page, 1);
}

TEST_F(PuzzleTest, OneTileIsFinishedFromTheStart) {
    Start(1, 1);
    EXPECT_EQ(p->TilesLeft(), 1);
    EXPECT_TRUE(p->Finished());
    EXPECT_EQ(p->CheckForJoin(p->Tile(0), 0), 0);
}

TEST_F(PuzzleTest, JoinsAndChainedRechecks) {
    // Assembled in place: every drop fits. After a join at depth 0 the grown
    // tile is tried once more (the default), and that join tries no further.
    struct Case {
        int retries;
        int left_after_first_drop;
    };
    const Case cases[] = {{0, 5}, {1, 4}, {2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retries);
        Restart();
        straight_setup = 0;
        maxsnapretries = c.retries;
        Start(3, 2);
        Piece* moved = p->Tile(1, 0);
        EXPECT_EQ(p->CheckForJoin(moved, 0), 1);
        EXPECT_EQ(p->Tile(1, 0), nullptr);  // the dropped tile is the one destroyed
        EXPECT_EQ(p->TilesLeft(), c.left_after_first_drop);
        EXPECT_EQ(CountInStack(), c.left_after_first_drop);
        int joined = 0;
        for (int i = 0; i < 6; i++)
            if (p->Tile(i)) joined += p->Tile(i)->join_count;
        EXPECT_EQ(joined, 6);  // no tile lost, none counted twice
    }
}

// Window position of image point `pt` on tile t.
Vec2 WindowPoint(Piece* t, const Vec2& pt) {
    return t->winpos + RotatedFrame::Place(pt - t->center, t->page, t->windir);
}

TEST_F(PuzzleTest, ChainedJoinsKeepThePlaceOfTheBiggerGroup) {
    // A row of four tiles laid as in the picture. Some joins are made first
    // (one join per drop), then one tile or group is moved a little (still
    // within the join tolerance) and a tile is dropped with one chained
    // re-check. The found tile keeps its place at depth 0; in the re-check
    // the grown tile keeps its place when the found one stands for fewer
    // tiles, else the found one does.
    struct Case {
        const char* what;
        std::vector<int> joined_first;  // slots dropped one by one beforehand
        int moved;                      // slot moved by (6, 4) before the drop
        int dropped;
        int survivor;  // always the slot of the tile found last
        int left;
        std::vector<int> shifted;  // slots whose picture ends up moved by (6, 4)
    };
    const Case cases[] = {
        {"re-check: the grown pair keeps its place over a single tile", {}, 2, 1, 2, 2, {}},
        {"depth 0: a single tile keeps its place under a dropped pair; the re-check then keeps the "
         "grown group's place",
         {2}, 0, 1, 3, 1, {0, 1, 2, 3}},
        {"re-check: a found pair keeps its place over the grown pair", {3}, 2, 1, 2, 1, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        straight_setup = 0;
        Start(4, 1);
        std::vector<Vec2> image(4), home(4);
        for (int i = 0; i < 4; i++) {
            image[i] = p->Tile(i)->center;
            home[i] = p->Tile(i)->winpos;
        }
        maxsnapretries = 0;
        for (int i : c.joined_first) ASSERT_EQ(p->CheckForJoin(p->Tile(i), 0), 1) << i;
        Piece* moved = p->Tile(c.moved);
        ASSERT_NE(moved, nullptr);
        moved->SetPos(moved->winpos + Vec2(6, 4));
        maxsnapretries = 1;
        ASSERT_EQ(p->CheckForJoin(p->Tile(c.dropped), 0), 1);
        EXPECT_EQ(p->TilesLeft(), c.left);
        Piece* s = p->Tile(c.survivor);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->join_count, 5 - c.left);
        // In every case the group holds the slots 0 ... join_count - 1.
        for (int i = 0; i < s->join_count; i++) {
            bool shifted = false;
            for (int k : c.shifted) shifted = shifted || k == i;
            Vec2 want = home[i] + (shifted ? Vec2(6, 4) : Vec2(0, 0));
            Vec2 got = WindowPoint(s, image[i]);
            EXPECT_NEAR(got.X(), want.X(), 1e-6) << "slot " << i;
            EXPECT_NEAR(got.Y(), want.Y(), 1e-6) << "slot " << i;
        }
    }
}

TEST_F(PuzzleTest, FinishedAfterNMinusOneJoins) {
    straight_setup = 0;
    maxsnapretries = 0;
    Start(3, 2);
    int joins = 0;
    while (!p->Finished()) {
        Piece* last = nullptr;
        for (int i = 5; i >= 0 && !last; i--) last = p->Tile(i);
        ASSERT_NE(last, nullptr);
        ASSERT_EQ(p->CheckForJoin(last, 0), 1) << "join " << joins;
        joins++;
    }
    EXPECT_EQ(joins, 5);
    EXPECT_EQ(p->TilesLeft(), 1);
    EXPECT_EQ(CountInStack(), 1);
}

TEST_F(PuzzleTest, NoJoinAcrossPagesOrAngles) {
    straight_setup = 0;
    Start(3, 2);
    Piece* t = p->Tile(1, 0);
    t->FlipPage();
    EXPECT_EQ(p->CheckForJoin(t, 0), 0);
    t->FlipPage();
    t->SetDir(21);
    EXPECT_EQ(p->CheckForJoin(t, 0), 0);
    t->SetDir(0);
    // A little more than the tolerance of tile_size / 3 away: no join; a
    // little less: a join.
    Vec2 home = t->winpos;
    t->SetPos(home + Vec2(tile_size / 3 + 1, 0));
    EXPECT_EQ(p->CheckForJoin(t, 0), 0);
    EXPECT_EQ(p->TilesLeft(), 6);
    t->SetPos(home + Vec2(0, tile_size / 3 - 1));
    EXPECT_EQ(p->CheckForJoin(t, 0), 1);
    EXPECT_LT(p->TilesLeft(), 6);
}

TEST_F(PuzzleTest, DropTileCountsEachTileOnce) {
    Start(3, 2);
    struct Case {
        int x, y;
        int left;
    };
    const Case cases[] = {
        {0, 0, 5}, {0, 0, 5},   // the second drop of the same slot changes nothing
        {3, 0, 5}, {-1, 0, 5},  // outside the puzzle: column 3 is not tile (0, 1)
        {0, 2, 5}, {2, 1, 4},
    };
    for (const Case& c : cases) {
        p->DropTile(c.x, c.y);
        EXPECT_EQ(p->TilesLeft(), c.left) << c.x << "," << c.y;
    }
    EXPECT_EQ(p->Tile(0, 1) != nullptr, true);
    EXPECT_EQ(CountInStack(), 4);
    p->DropTile(99);
    p->DropTile(-3);
    EXPECT_EQ(p->TilesLeft(), 4);
}

TEST_F(PuzzleTest, MissingTilesOfThePicture) {
    struct Case {
        const char* text;
        std::set<int> dropped;  // indices y * 3 + x
    };
    const Case cases[] = {
        {"0000", {0}},
        {"00000000", {0}},            // named twice, dropped once
        {"0100zz000101", {1, 4}},     // a malformed group is skipped
        {"0300", {}},                 // column 3 of a 3-wide puzzle names nothing
        {"0002", {}},                 // row 2 of a 2-high puzzle names nothing
        {"0201010", {5}},             // an incomplete group ends the text
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Restart();
        Start(3, 2);
        testing::internal::CaptureStderr();
        int n = drop_missing_tiles(p, c.text);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(n, (int)c.dropped.size());
        for (int i = 0; i < 6; i++) EXPECT_EQ(p->Tile(i) == nullptr, c.dropped.count(i) == 1) << i;
        EXPECT_EQ(p->TilesLeft(), 6 - (int)c.dropped.size());
        bool bad = std::string(c.text) == "0100zz000101" || std::string(c.text) == "0300" ||
                   std::string(c.text) == "0002" || std::string(c.text) == "0201010";
        EXPECT_EQ(!err.empty(), bad) << err;
    }
}

TEST_F(PuzzleTest, RotationSkipsEmptySlots) {
    Start(3, 2);
    for (int i = 0; i < 5; i++) p->DropTile(i);
    Piece* t = p->Tile(5);
    ASSERT_NE(t, nullptr);
    double dir = t->windir;
    world.rec->exposes.clear();
    p->Rotation();
    // Every one of the 32 turns of 18 steps went to the one tile left.
    EXPECT_EQ(world.rec->exposes.size(), 32u * 18u);
    EXPECT_NEAR(std::fmod(t->windir - dir + 360, 360), std::fmod(32 * 90.0, 360), 1e-6);
}

TEST_F(PuzzleTest, RotationFollowsItsDraws) {
    // Per turn: column, row, then the slide in x and y, all from rand();
    // 18 steps of 5 degrees and one slide each, the chosen tile on top.
    Start(3, 2);
    std::vector<Vec2> pos(6);
    std::vector<int> turns(6, 0);
    for (int i = 0; i < 6; i++) pos[i] = p->Tile(i)->winpos;
    srand(11);
    p->Rotation();
    const int after = rand();

    srand(11);
    int last = -1;
    for (int k = 0; k < 32; k++) {
        int x = rand() % 3;
        int y = rand() % 2;
        int a = rand() % 7 - 3;
        int b = rand() % 7 - 3;
        last = y * 3 + x;
        for (int step = 0; step < 18; step++) pos[last] = pos[last] + Vec2(a, b);
        turns[last]++;
    }
    EXPECT_EQ(rand(), after);
    for (int i = 0; i < 6; i++) {
        Piece* t = p->Tile(i);
        EXPECT_EQ(t->winpos.X(), pos[i].X()) << i;
        EXPECT_EQ(t->winpos.Y(), pos[i].Y()) << i;
        EXPECT_DOUBLE_EQ(t->windir, std::fmod(turns[i] * 90.0, 360)) << i;
    }
    Object* top = stk->first;
    while (top->next) top = top->next;
    EXPECT_EQ(top, static_cast<Object*>(p->Tile(last)));
}

TEST_F(PuzzleTest, RotationEndsOnQuit) {
    Start(3, 2);
    world.rec->exposes.clear();
    quit = 1;
    p->Rotation();
    EXPECT_EQ(world.rec->exposes.size(), 1u);
    quit = 0;
}

}  // namespace
