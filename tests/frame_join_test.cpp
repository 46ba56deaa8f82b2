#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <string>

#include "base/settings.h"
#include "support/frame_fixture.h"

using namespace tessel_test;

namespace {

const int kW = 6, kH = 4, kImgW = 600, kImgH = 400;

// How the tiles lie on the table: all as in the picture, turned by dir and
// showing page, the picture's top-left corner at origin.
struct Layout {
    double dir;
    int page;
    Vec2 origin;
};

void Lay(CountingFrame* f, const Layout& l) {
    if (l.page && f->page == 0) f->FlipPage();
    f->SetDir(l.dir);
    f->SetPos(l.origin + RotatedFrame::Place(f->Center(), l.page, l.dir));
}

// The window positions of every outline point of a frame, by image point.
struct Snapshot {
    std::vector<std::pair<Vec2, Vec2>> points;  // image point, window point
    void Add(CountingFrame& f) {
        for (int i = 0; i < f.GetPolyLine().Len(); i++) points.push_back({ImagePoint(f, i), WindowPoint(f, i)});
    }
};

// After a join every point of the merged outline is a point of one of the
// former outlines and lies where it lay.
void ExpectStayed(const Snapshot& before, CountingFrame& merged) {
    ASSERT_NE(merged.tvl, nullptr);
    ASSERT_EQ(merged.GetTPolyLine().Len(), merged.GetPolyLine().Len());
    for (int m = 0; m < merged.GetPolyLine().Len(); m++) {
        Vec2 img = ImagePoint(merged, m);
        Vec2 win = WindowPoint(merged, m);
        const Vec2* was = nullptr;
        for (const auto& p : before.points)
            if (std::fabs(p.first.x_val - img.x_val) < 1e-9 && std::fabs(p.first.y_val - img.y_val) < 1e-9) {
                was = &p.second;
                break;
            }
        ASSERT_NE(was, nullptr) << "point " << m << " is not from either outline";
        ASSERT_NEAR(win.x_val, was->x_val, 1e-9) << "point " << m;
        ASSERT_NEAR(win.y_val, was->y_val, 1e-9) << "point " << m;
    }
}

double Area(CountingFrame& f, double step) {
    std::vector<Vec2> poly = ImagePolygon(f);
    return EvenOddArea(poly, -50, kImgH + 50, step);
}

// The tiles of the 6 x 4 test puzzle, cut with seed 0 and the default distortion.
class PuzzleTiles : public testing::Test {
protected:
    void SetUp() override {
        reset_settings();
        tile_size = kImgW / kW;
        setups = PuzzleSetups(kW, kH, kImgW, kImgH, 0, distortion);
    }
    std::unique_ptr<CountingFrame> Tile(int x, int y, const Layout& l) {
        auto f = std::make_unique<CountingFrame>();
        f->Init(setups[y * kW + x]);
        Lay(f.get(), l);
        return f;
    }
    std::vector<PieceFrameSetup> setups;
};

// ------------------------------------------------------------- fit test

TEST_F(PuzzleTiles, FitNeedsTheSamePageAndCloseDirections) {
    struct Case {
        double dir_a, dir_b;
        int page_a, page_b;
        int want;
    } cases[] = {
        {0, 0, 0, 0, 1},     {90, 90, 0, 0, 1},  {37, 37, 1, 1, 1},   {0, 0, 0, 1, 0},
        {90, 90, 1, 0, 0},   {350, 10, 0, 0, 1}, {10, 350, 0, 0, 1},  {350, 11, 0, 0, 0},
        {11, 350, 0, 0, 0},  {0, 20, 0, 0, 1},   {0, 20.5, 0, 0, 0},  {180, 200, 1, 1, 1},
        {359.5, 0, 1, 1, 1}, {0, 180, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dir_a << "/" << c.page_a << " " << c.dir_b << "/" << c.page_b);
        // Both tiles lie around the same table point, each turned about it,
        // so only the direction and page tell them apart.
        auto a = Tile(2, 1, {c.dir_a, c.page_a, Vec2(0, 0)});
        auto b = Tile(3, 1, {c.dir_b, c.page_b, Vec2(0, 0)});
        Vec2 mid = (a->Center() + b->Center()) / 2;
        a->SetPos(Vec2(500, 400) + RotatedFrame::Place(a->Center() - mid, c.page_a, c.dir_a));
        b->SetPos(Vec2(500, 400) + RotatedFrame::Place(b->Center() - mid, c.page_b, c.dir_b));
        EXPECT_EQ(a->CheckForJoin(b.get()), c.want);
        EXPECT_EQ(b->CheckForJoin(a.get()), c.want);
    }
}

TEST_F(PuzzleTiles, FitToleratesLessThanAThirdOfATile) {
    // tile_size 100: the limit is 33 pixels, exclusive.
    for (const Layout& l : {Layout{0, 0, {50, 60}}, Layout{90, 0, {700, 50}}, Layout{37, 1, {300, 20}}})
        for (Vec2 dir : {Vec2(1, 0), Vec2(0, 1), Vec2(0.6, -0.8)}) {
            SCOPED_TRACE(testing::Message() << l.dir << "/" << l.page << " along " << dir.x_val << "," << dir.y_val);
            auto a = Tile(1, 2, l);
            auto b = Tile(2, 2, l);
            EXPECT_EQ(a->CheckForJoin(b.get()), 1);
            Vec2 home = b->GetPos();
            b->SetPos(home + dir * 32.999);
            EXPECT_EQ(a->CheckForJoin(b.get()), 1);
            EXPECT_EQ(b->CheckForJoin(a.get()), 1);
            b->SetPos(home + dir * 33.001);
            EXPECT_EQ(a->CheckForJoin(b.get()), 0);
            b->SetPos(home - dir * 40);
            EXPECT_EQ(b->CheckForJoin(a.get()), 0);
        }
}

TEST(FitLimit, ExactlyAThirdOfATileIsTooFar) {
    reset_settings();
    tile_size = 100;  // a third is 33 in integers
    struct Case {
        double off;
        int want;
    } cases[] = {{32, 1}, {33, 0}, {-32, 1}, {-33, 0}};
    for (const Case& c : cases) {
        CountingFrame a, b;
        a.Init(Square(Vec2(0, 0), 100));
        b.Init(Square(Vec2(100, 0), 100));
        a.SetDir(0);
        b.SetDir(0);
        a.SetPos(Vec2(50, 50));
        b.SetPos(Vec2(150 + c.off, 50));
        EXPECT_EQ(a.CheckForJoin(&b), c.want) << c.off;
        tile_size = 101;  // still 33
        EXPECT_EQ(a.CheckForJoin(&b), c.want) << c.off;
        tile_size = 99;  // 33 as well
        EXPECT_EQ(a.CheckForJoin(&b), c.want) << c.off;
        tile_size = 100;
    }
}

TEST_F(PuzzleTiles, FitOnTheBackPageMirrorsTheTableOffset) {
    // On the back page the right neighbour lies to the left on the table.
    auto a = Tile(1, 1, {0, 1, Vec2(0, 0)});
    auto b = Tile(2, 1, {0, 1, Vec2(0, 0)});
    EXPECT_LT(b->GetPos().x_val, a->GetPos().x_val);
    EXPECT_EQ(a->CheckForJoin(b.get()), 1);
    // Lying as on the front page does not fit on the back page.
    Vec2 front = a->GetPos() + (b->Center() - a->Center());
    b->SetPos(front);
    EXPECT_EQ(a->CheckForJoin(b.get()), 0);
}

// --------------------------------------------------------- start of join

TEST_F(PuzzleTiles, StartIsFoundForNeighboursOnly) {
    for (double dir : {0.0, 90.0}) {
        Layout l{dir, 0, Vec2(100, 100)};
        auto left = Tile(2, 1, l), right = Tile(3, 1, l), far = Tile(5, 3, l), below = Tile(2, 2, l),
             corner = Tile(3, 2, l), gap = Tile(4, 1, l);
        EXPECT_EQ(left->CheckForJoin(right.get()), 1);
        EXPECT_EQ(left->FindStartForJoin(right.get()), 0);
        EXPECT_EQ(right->FindStartForJoin(left.get()), 0);
        EXPECT_EQ(left->FindStartForJoin(below.get()), 0);
        EXPECT_EQ(left->FindStartForJoin(corner.get()), 0) << "a corner in common is enough";
        EXPECT_EQ(left->FindStartForJoin(far.get()), -1);
        EXPECT_EQ(left->FindStartForJoin(gap.get()), -1);
        // A group looks its points up the same way, whichever side is bigger.
        ASSERT_EQ(left->DoJoin(right.get(), 0, 0), 1);
        EXPECT_EQ(left->FindStartForJoin(gap.get()), 0);
        EXPECT_EQ(gap->FindStartForJoin(left.get()), 0);
        EXPECT_EQ(far->FindStartForJoin(left.get()), -1);
    }
}


// ------------------------------------------------------------------ merge

const Layout kLayouts[] = {
    {0, 0, {40, 30}},   {90, 0, {700, 20}},  {37, 0, {300, -50}},  {359.5, 0, {10, 10}},
    {0, 1, {900, 30}},  {90, 1, {700, 700}}, {37, 1, {600, 100}},  {359.5, 1, {650, 5}},
};

std::string Name(const Layout& l, int swap) {
    return testing::PrintToString(l.dir) + (l.page ? " back" : " front") + " swap " + std::to_string(swap);
}

TEST_F(PuzzleTiles, JoinAlongAKnobbedEdgeKeepsBothTilesInPlace) {
    for (const Layout& l : kLayouts)
        for (int swap : {0, 1}) {
            SCOPED_TRACE(Name(l, swap));
            auto a = Tile(2, 1, l), b = Tile(3, 1, l);
            int lt = a->GetPolyLine().Len(), lo = b->GetPolyLine().Len();
            ASSERT_TRUE(a->CheckForJoin(b.get()));
            int start = a->FindStartForJoin(b.get());
            ASSERT_GE(start, 0);
            Snapshot before;
            before.Add(*a);
            before.Add(*b);
            double area = Area(*a, 0.5) + Area(*b, 0.5);
            int pos_calls = a->pos_calls, dir_calls = a->dir_calls;
            double dir = a->GetDir();

            ASSERT_EQ(a->DoJoin(b.get(), start, swap), 1);
            EXPECT_EQ(a->join_count, 2);
            EXPECT_EQ(a->GetPolyLine().Len(), lt + lo - 2 * 22 + 2);
            EXPECT_EQ(a->pos_calls, pos_calls + 1);
            EXPECT_EQ(a->dir_calls, dir_calls + 1);
            EXPECT_EQ(a->GetDir(), dir);
            ExpectStayed(before, *a);
            EXPECT_NEAR(Area(*a, 0.5), area, area * 1e-3);
            // The new centre is the middle of the merged outline's box.
            Vec2 tl, br;
            a->GetPolyLine().GetExtent(&tl, &br);
            EXPECT_NEAR(tl.x_val + br.x_val, 0, 1e-9);
            EXPECT_NEAR(tl.y_val + br.y_val, 0, 1e-9);
            // b keeps its own outline for the caller to discard.
            EXPECT_EQ(b->GetPolyLine().Len(), lo);
        }
}

TEST_F(PuzzleTiles, JoinAtACornerOnlyPassesThroughThePointTwice) {
    for (const Layout& l : kLayouts)
        for (int swap : {0, 1}) {
            SCOPED_TRACE(Name(l, swap));
            auto a = Tile(1, 1, l), b = Tile(2, 2, l);
            int lt = a->GetPolyLine().Len(), lo = b->GetPolyLine().Len();
            int start = a->FindStartForJoin(b.get());
            ASSERT_EQ(start, 0) << "b's top-left corner is a's bottom-right one";
            Vec2 corner = ImagePoint(*b, 0);
            Snapshot before;
            before.Add(*a);
            before.Add(*b);
            ASSERT_EQ(a->DoJoin(b.get(), start, swap), 1);
            EXPECT_EQ(a->join_count, 2);
            EXPECT_EQ(a->GetPolyLine().Len(), lt + lo);
            int seen = 0;
            for (int m = 0; m < a->GetPolyLine().Len(); m++) {
                Vec2 p = ImagePoint(*a, m);
                if (std::fabs(p.x_val - corner.x_val) < 1e-9 && std::fabs(p.y_val - corner.y_val) < 1e-9) seen++;
            }
            EXPECT_EQ(seen, 2);
            ExpectStayed(before, *a);
        }
}

TEST_F(PuzzleTiles, JoinNeedsTheStartPointOnBothOutlines) {
    Layout l{0, 0, {0, 0}};
    auto a = Tile(0, 0, l), b = Tile(4, 3, l);
    Vec2List copy(a->GetPolyLine());
    Vec2 centre = a->Center(), pos = a->GetPos();
    int calls = a->dir_calls + a->pos_calls;
    EXPECT_EQ(a->DoJoin(b.get(), 0, 0), 0);
    EXPECT_TRUE(a->GetPolyLine() == copy);
    EXPECT_TRUE(a->Center() == centre);
    EXPECT_TRUE(a->GetPos() == pos);
    EXPECT_EQ(a->join_count, 1);
    EXPECT_EQ(a->dir_calls + a->pos_calls, calls);
}

TEST_F(PuzzleTiles, JoinFromAStartOutsideTheDroppedOutlineChangesNothing) {
    // The neighbours fit, but the start is not what the start search answers
    // for a shared point (-1 is its "none").
    Layout l{37, 0, {0, 0}};
    auto a = Tile(2, 1, l), b = Tile(3, 1, l);
    ASSERT_TRUE(a->CheckForJoin(b.get()));
    int lo = b->GetPolyLine().Len();
    for (int start : {-1, -1000, lo, lo + 100, 1 << 20}) {
        SCOPED_TRACE(start);
        Vec2List copy(a->GetPolyLine()), other(b->GetPolyLine());
        Vec2 centre = a->Center(), pos = a->GetPos();
        int calls = a->dir_calls + a->pos_calls;
        EXPECT_EQ(a->DoJoin(b.get(), start, 0), 0);
        EXPECT_EQ(a->DoJoin(b.get(), start, 1), 0);
        EXPECT_TRUE(a->GetPolyLine() == copy);
        EXPECT_TRUE(b->GetPolyLine() == other);
        EXPECT_TRUE(a->Center() == centre);
        EXPECT_TRUE(a->GetPos() == pos);
        EXPECT_EQ(a->join_count, 1);
        EXPECT_EQ(a->dir_calls + a->pos_calls, calls);
    }
    EXPECT_EQ(a->DoJoin(b.get(), a->FindStartForJoin(b.get()), 0), 1);
}

TEST_F(PuzzleTiles, OutlineThatIsTheOtherWalkedBackwardsChangesNothing) {
    // b's outline is a's walked the other way round (the same image points,
    // its list starting elsewhere and kept about another centre), like the
    // rim of a hole with nothing around it. Each outline lies wholly on the
    // other, so the merge tries both ways round, has no part of its own to
    // keep, answers 0 and gives both frames back their own outline and centre.
    for (int swap : {0, 1}) {
        SCOPED_TRACE(swap);
        Layout l{90, 1, {300, 200}};
        auto a = Tile(2, 1, l), b = Tile(2, 1, l);
        Vec2List& bl = b->GetPolyLine();
        std::reverse(bl.v, bl.v + bl.Len());
        std::rotate(bl.v, bl.v + 5, bl.v + bl.Len());
        bl -= Vec2(3, -2);
        b->Center() += Vec2(3, -2);
        int start = a->FindStartForJoin(b.get());
        ASSERT_EQ(start, 0);
        Vec2List* a_list = a->vl;
        Vec2List* b_list = b->vl;
        Vec2List a_copy(*a_list), b_copy(*b_list);
        Vec2 a_centre = a->Center(), b_centre = b->Center(), a_pos = a->GetPos();
        int calls = a->dir_calls + a->pos_calls;
        EXPECT_EQ(a->DoJoin(b.get(), start, swap), 0);
        EXPECT_EQ(a->vl, a_list);
        EXPECT_EQ(b->vl, b_list);
        EXPECT_TRUE(*a->vl == a_copy);
        EXPECT_TRUE(*b->vl == b_copy);
        EXPECT_TRUE(a->Center() == a_centre);
        EXPECT_TRUE(b->Center() == b_centre);
        EXPECT_TRUE(a->GetPos() == a_pos);
        EXPECT_EQ(a->join_count, 1);
        EXPECT_EQ(b->join_count, 1);
        EXPECT_EQ(a->dir_calls + a->pos_calls, calls);
    }
}

TEST_F(PuzzleTiles, SwapChoosesWhoseTablePlaceTheJoinKeeps) {
    // b lies a little off its fitting place and turned a little, still close
    // enough to join. The new centre goes where the chosen tile puts it; the
    // direction stays this tile's.
    for (int page : {0, 1})
        for (int swap : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "page " << page << " swap " << swap);
            Layout l{30, page, {200, 100}};
            auto a = Tile(2, 2, l), b = Tile(2, 1, l);
            b->SetDir(36);
            b->SetPos(b->GetPos() + Vec2(4, -3));
            ASSERT_TRUE(a->CheckForJoin(b.get()));
            CountingFrame& kept = swap ? *b : *a;
            Vec2 kpos = kept.GetPos(), kcentre = kept.Center();
            double kdir = kept.GetDir();
            ASSERT_EQ(a->DoJoin(b.get(), a->FindStartForJoin(b.get()), swap), 1);
            EXPECT_EQ(a->GetDir(), 30.0);
            Vec2 want = kpos + RotatedFrame::Place(a->Center() - kcentre, page, kdir);
            EXPECT_NEAR(a->GetPos().x_val, want.x_val, 1e-9);
            EXPECT_NEAR(a->GetPos().y_val, want.y_val, 1e-9);
        }
}

// ------------------------------------------------------- whole puzzles

// Lays every tile of the puzzle as in the picture and drops them in the
// given order; each dropped tile is joined the way the puzzle joins: the
// first tile in the array that fits absorbs it, and the grown tile is
// tried again up to maxsnapretries times. Every join is checked for
// keeping the tiles in place and the filled area.
class PuzzleRun {
public:
    PuzzleRun(const std::vector<PieceFrameSetup>& setups, const Layout& l) : layout(l) {
        for (size_t i = 0; i < setups.size(); i++) {
            tiles.emplace_back(new CountingFrame);
            tiles.back()->Init(setups[i]);
            Lay(tiles.back().get(), l);
            area[tiles.back().get()] = Area(*tiles.back(), 1.0);
            slot.push_back(nullptr);
        }
    }

    // Puts tile i on the table and drops it.
    void Drop(int i) {
        slot[i] = tiles[i].get();
        Join(slot[i], 0);
    }

    // Drops whatever is left until no join happens any more.
    void Settle() {
        DropUntilNoJoin(slot, [this](CountingFrame* f) { return Join(f, 0); });
    }

    std::vector<CountingFrame*> Left() const {
        std::vector<CountingFrame*> r;
        for (CountingFrame* f : slot)
            if (f) r.push_back(f);
        return r;
    }

    int joins = 0;
    bool failed = false;

private:
    int Join(CountingFrame* pi, int depth) {
        for (CountingFrame* q : slot) {
            if (!q || q == pi || failed) continue;
            if (!q->CheckForJoin(pi)) continue;
            int s = q->FindStartForJoin(pi);
            if (s < 0) continue;
            int swap = depth > 0 && q->join_count < pi->join_count;
            Snapshot before;
            before.Add(*q);
            before.Add(*pi);
            double want = area[q] + area[pi];
            int count = q->join_count + pi->join_count;
            joins++;
            SCOPED_TRACE(testing::Message() << "join " << joins << " of " << q->join_count << " and "
                                            << pi->join_count << " tiles, swap " << swap);
            if (q->DoJoin(pi, s, swap) != 1) {
                ADD_FAILURE() << "DoJoin refused";
                failed = true;
                return 0;
            }
            EXPECT_EQ(q->join_count, count);
            ExpectStayed(before, *q);
            double got = Area(*q, 1.0);
            EXPECT_NEAR(got, want, want * 0.005);
            if (testing::Test::HasFailure()) failed = true;
            area[q] = want;
            for (int k = (int)slot.size() - 1; k >= 0; k--)
                if (slot[k] == pi) slot[k] = nullptr;
            if (depth < maxsnapretries) Join(q, depth + 1);
            return 1;
        }
        return 0;
    }

    Layout layout;
    std::vector<std::unique_ptr<CountingFrame>> tiles;
    std::vector<CountingFrame*> slot;
    std::map<CountingFrame*, double> area;
};

std::vector<int> RowByRow() {
    std::vector<int> r(kW * kH);
    std::iota(r.begin(), r.end(), 0);
    return r;
}

std::vector<int> BorderFirst(bool backwards) {
    std::vector<int> ring, inside;
    for (int x = 0; x < kW; x++) ring.push_back(x);
    for (int y = 1; y < kH; y++) ring.push_back(y * kW + kW - 1);
    for (int x = kW - 2; x >= 0; x--) ring.push_back((kH - 1) * kW + x);
    for (int y = kH - 2; y >= 1; y--) ring.push_back(y * kW);
    if (backwards) std::reverse(ring.begin(), ring.end());
    for (int y = 1; y < kH - 1; y++)
        for (int x = 1; x < kW - 1; x++) inside.push_back(y * kW + x);
    if (backwards) std::reverse(inside.begin(), inside.end());
    ring.insert(ring.end(), inside.begin(), inside.end());
    return ring;
}

// The ring is closed in its middle (not next to its first tile), and the
// inside is filled from its middle outwards so that the last hole is a
// single tile.
std::vector<int> RingClosedInTheMiddle() {
    std::vector<int> order = BorderFirst(false);
    std::rotate(order.begin(), order.begin() + 5, order.begin() + 16);
    std::vector<int> inside = {8, 9, 15, 16, 7, 13, 14, 10};
    std::copy(inside.begin(), inside.end(), order.begin() + 16);
    return order;
}

std::vector<int> Shuffled(unsigned seed) {
    std::vector<int> r = RowByRow();
    std::mt19937 gen(seed);
    std::shuffle(r.begin(), r.end(), gen);
    return r;
}

struct OrderCase {
    const char* name;
    std::vector<int> order;
    Layout layout;
};

TEST_F(PuzzleTiles, WholePuzzleCanBeFinishedInAnyOrder) {
    std::vector<OrderCase> cases = {
        {"row by row", RowByRow(), {0, 0, {0, 0}}},
        {"row by row, turned back", RowByRow(), {37, 1, {500, 100}}},
        {"border first", BorderFirst(false), {0, 0, {0, 0}}},
        {"border first backwards", BorderFirst(true), {90, 0, {700, 0}}},
        {"ring closed in the middle", RingClosedInTheMiddle(), {359.5, 1, {20, 20}}},
        {"reverse rows", [] {
             std::vector<int> r = RowByRow();
             std::reverse(r.begin(), r.end());
             return r;
         }(), {0, 1, {600, 0}}},
    };
    for (unsigned seed = 1; seed <= 12; seed++)
        cases.push_back({"random", Shuffled(seed), {seed * 30.0, (int)(seed % 2), {300, 300}}});

    for (const OrderCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << testing::PrintToString(c.order));
        PuzzleRun run(setups, c.layout);
        for (int i : c.order) {
            run.Drop(i);
            if (run.failed) break;
        }
        if (!run.failed) run.Settle();
        if (run.failed) continue;
        std::vector<CountingFrame*> left = run.Left();
        ASSERT_EQ(left.size(), 1u);
        CountingFrame& all = *left[0];
        EXPECT_EQ(all.join_count, kW * kH);
        EXPECT_EQ(run.joins, kW * kH - 1);
        std::vector<Vec2> poly = ImagePolygon(all);
        double a = EvenOddArea(poly, -50, kImgH + 50, 0.25);
        EXPECT_NEAR(a, kImgW * kImgH, kImgW * kImgH * 0.005);
        EXPECT_EQ(UncoveredPixels(poly, kImgW, kImgH), 0);
        // Nothing but the border is left: its corners and the grid points on it.
        EXPECT_EQ(all.GetPolyLine().Len(), 2 * kW + 2 * kH);
        for (const Vec2& q : poly) {
            bool on_border = std::fabs(q.x_val) < 1e-9 || std::fabs(q.x_val - kImgW) < 1e-9 ||
                             std::fabs(q.y_val) < 1e-9 || std::fabs(q.y_val - kImgH) < 1e-9;
            EXPECT_TRUE(on_border) << q.x_val << "," << q.y_val;
        }
    }
}

// ------------------------------------------------------ rings and holes

// The eight tiles around tile (2, 1), in ring order, and that tile.
const int kRing[] = {0 * kW + 1, 0 * kW + 2, 0 * kW + 3, 1 * kW + 3, 2 * kW + 3, 2 * kW + 2, 2 * kW + 1, 1 * kW + 1};
const int kHole = 1 * kW + 2;

class RingOfTiles : public PuzzleTiles {
protected:
    // Joins the ring into its first tile, checking every join.
    void BuildRing(const Layout& l) {
        ring.clear();
        area = 0;
        for (int i : kRing) {
            ring.emplace_back(Tile(i % kW, i / kW, l));
            area += Area(*ring.back(), 0.5);
        }
        CountingFrame& g = *ring[0];
        for (size_t k = 1; k < ring.size(); k++) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(g.CheckForJoin(ring[k].get()));
            Snapshot before;
            before.Add(g);
            before.Add(*ring[k]);
            ASSERT_EQ(g.DoJoin(ring[k].get(), g.FindStartForJoin(ring[k].get()), 0), 1);
            ExpectStayed(before, g);
        }
    }
    std::vector<std::unique_ptr<CountingFrame>> ring;
    double area = 0;
};

TEST_F(RingOfTiles, ClosedRingKeepsItsHoleOpen) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(Name(l, 0));
        BuildRing(l);
        CountingFrame& g = *ring[0];
        EXPECT_EQ(g.join_count, 8);
        std::vector<Vec2> poly = ImagePolygon(g);
        EXPECT_NEAR(EvenOddArea(poly, -50, kImgH + 50, 0.5), area, area * 1e-3);
        // The centre of the missing tile is outside, the ring's tiles' centres inside.
        auto inside = [&poly](const Vec2& p) {
            std::vector<double> xs = Crossings(poly, p.y_val);
            return (std::lower_bound(xs.begin(), xs.end(), p.x_val) - xs.begin()) % 2 == 1;
        };
        EXPECT_FALSE(inside(setups[kHole].center));
        for (int i : kRing) EXPECT_TRUE(inside(setups[i].center)) << i;
    }
}

TEST_F(RingOfTiles, TileFillingTheHoleJoinsFromEitherSide) {
    for (const Layout& l : kLayouts)
        for (int swap : {0, 1})
            for (int inside_survives : {0, 1}) {
                SCOPED_TRACE(Name(l, swap) + (inside_survives ? ", hole tile survives" : ", ring survives"));
                BuildRing(l);
                auto hole = Tile(kHole % kW, kHole / kW, l);
                CountingFrame* keep = inside_survives ? hole.get() : ring[0].get();
                CountingFrame* drop = inside_survives ? ring[0].get() : hole.get();
                double want = area + Area(*hole, 0.5);
                ASSERT_TRUE(keep->CheckForJoin(drop));
                int start = keep->FindStartForJoin(drop);
                ASSERT_GE(start, 0);
                Snapshot before;
                before.Add(*keep);
                before.Add(*drop);
                ASSERT_EQ(keep->DoJoin(drop, start, swap), 1);
                EXPECT_EQ(keep->join_count, 9);
                EXPECT_EQ(keep->GetDir(), l.dir);
                ExpectStayed(before, *keep);
                std::vector<Vec2> poly = ImagePolygon(*keep);
                EXPECT_NEAR(EvenOddArea(poly, -50, kImgH + 50, 0.5), want, want * 1e-3);
                // Only the block's outer edge is left, with no point twice.
                for (size_t a = 0; a < poly.size(); a++)
                    for (size_t b = a + 1; b < poly.size(); b++)
                        EXPECT_FALSE(std::fabs(poly[a].x_val - poly[b].x_val) < 1e-9 &&
                                     std::fabs(poly[a].y_val - poly[b].y_val) < 1e-9)
                            << a << " and " << b;
            }
}

}  // namespace
