// The fit test, the start search and the merge are built for speed (early
// rejection, points looked up by cell, a join that toggles boundary edges).
// These tests hold them against straightforward reference versions: the
// fit test with the turn always done, the start search that compares every
// point with every point, and the merge that splices the two outlines and
// cleans up point by point with ordered maps. The fit test and whether a
// start is found must agree exactly; the merged outline must describe the
// same region, at the same place up to rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "base/settings.h"
#include "support/frame_fixture.h"

using namespace tessel_test;

namespace ref {

Vec2 Point(PieceFrame& f, int i) { return f.center + f.GetPolyLine()[i]; }

int Fit(const RotatedFrame& t, const RotatedFrame& o) {
    if (t.page != o.page) return 0;
    if (std::fmod(t.windir - o.windir + 380, 360) > 40) return 0;
    Vec2 u = t.center - o.center;
    Vec2 w = t.winpos - o.winpos;
    Real mid;
    if (std::fabs(t.windir - o.windir) > 180)
        mid = std::fmod((t.windir + o.windir + 360) / 2, 360);
    else
        mid = std::fmod((t.windir + o.windir) / 2, 360);
    w = w.TurnAngleDeg(-mid);
    Vec2 erg = t.page == 1 ? u - Vec2(-w.x_val, w.y_val) : u - w;
    return erg.Norm() < (Real)(tile_size / 3);
}

int Start(PieceFrame& t, PieceFrame& o) {
    for (int i = 0; i < o.GetPolyLine().Len(); i++)
        for (int j = 0; j < t.GetPolyLine().Len(); j++)
            if (SamePoint(Point(o, i), Point(t, j))) return i;
    return -1;
}

std::vector<int> PointIds(const Vec2List& l) {
    int n = l.Len();
    std::vector<int> order(n), id(n, -1);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&l](int a, int b) {
        return l[a].x_val < l[b].x_val || (l[a].x_val == l[b].x_val && l[a].y_val < l[b].y_val);
    });
    int next = 0;
    for (int k = 0; k < n; k++) {
        int i = order[k];
        for (int m = k - 1; m >= 0 && l[i].x_val - l[order[m]].x_val < 1e-10; m--)
            if (SamePoint(l[i], l[order[m]])) {
                id[i] = id[order[m]];
                break;
            }
        if (id[i] < 0) id[i] = next++;
    }
    return id;
}

void CollapseSpikes(Vec2List* vl) {
    std::vector<Vec2> st;
    for (int k = 0; k < vl->Len(); k++) {
        const Vec2& p = (*vl)[k];
        if (st.size() >= 2 && SamePoint(st[st.size() - 2], p))
            st.pop_back();
        else
            st.push_back(p);
    }
    size_t first = 0;
    while (st.size() - first >= 4) {
        size_t n = st.size();
        if (SamePoint(st[n - 2], st[first])) {
            st.resize(n - 2);
        } else if (SamePoint(st[n - 1], st[first + 1])) {
            st.pop_back();
            first++;
        } else {
            break;
        }
    }
    if ((int)(st.size() - first) == vl->Len()) return;
    for (size_t k = first; k < st.size(); k++) (*vl)[(int)(k - first)] = st[k];
    vl->Truncate((int)(st.size() - first));
}

void RemoveWalls(Vec2List* vl) {
    CollapseSpikes(vl);
    for (int changed = 1; changed;) {
        changed = 0;
        int n = vl->Len();
        if (n < 4) return;
        std::vector<int> id = PointIds(*vl);
        std::map<int, std::vector<int>> where;
        {
            std::vector<int> seen(n, 0);
            for (int k = 0; k < n; k++) seen[id[k]]++;
            for (int k = 0; k < n; k++)
                if (seen[id[k]] > 1) where[id[k]].push_back(k);
        }
        std::map<std::pair<int, int>, int> edge;
        for (int a = 0; a < n; a++) edge.emplace(std::make_pair(id[a], id[(a + 1) % n]), a);
        int bridge_a = -2, bridge_b = -2;
        for (int a = 0; a < n && !changed; a++) {
            int u = id[a], v = id[(a + 1) % n];
            if (u == v) continue;
            auto it = edge.find(std::make_pair(v, u));
            if (it == edge.end() || it->second < a) continue;
            int b = it->second;
            int len1 = b - a - 1, len2 = n - 2 - len1;
            int x = -1, y = -1;
            auto common = [&](const std::vector<int>& at) {
                int out = at.front() < a ? at.front() : (at.back() > b ? at.back() : -1);
                if (out < 0) return false;
                auto in = std::upper_bound(at.begin(), at.end(), a);
                if (in == at.end() || *in >= b) return false;
                x = *in;
                y = out;
                return true;
            };
            if (a == bridge_a + 1 && b == bridge_b - 1) {
                auto w = where.find(id[a]);
                if (w != where.end()) common(w->second);
            } else {
                for (const auto& w : where)
                    if (common(w.second)) break;
            }
            if (y < 0) {
                bridge_a = a;
                bridge_b = b;
                continue;
            }
            std::vector<Vec2> out;
            for (int k = 0; k < len2; k++) {
                int i2 = (b + 1 + k) % n;
                out.push_back((*vl)[i2]);
                if (i2 == y)
                    for (int m = 1; m <= len1; m++) out.push_back((*vl)[a + 1 + ((x - a - 1) + m) % len1]);
            }
            for (int k = 0; k < (int)out.size(); k++) (*vl)[k] = out[k];
            vl->Truncate((int)out.size());
            CollapseSpikes(vl);
            changed = 1;
        }
    }
}

int Merge(RotatedFrame* t, RotatedFrame* obj, int i, const Vec2& kpos, const Real& kdir, int kpage,
          const Vec2& kcenter, int exchanged) {
    auto same = [&](int j, int k) { return SamePoint(Point(*obj, k), Point(*t, j)); };
    int lt = t->vl->Len(), lo = obj->vl->Len();
    int j = 0;
    while (j < lt && !same(j, i)) j++;
    if (j == lt) return 0;
    if (exchanged == 0 && obj->join_count > t->join_count) {
        // The group of more tiles takes the other outline in.
        std::swap(t->center, obj->center);
        std::swap(t->vl, obj->vl);
        int r = Merge(t, obj, j, kpos, kdir, kpage, kcenter, 1);
        if (!r) {
            std::swap(t->center, obj->center);
            std::swap(t->vl, obj->vl);
        }
        return r;
    }
    int s = 0, e = 0;
    while (s + 1 < lo && same(((j - s - 1) % lt + lt) % lt, (i + s + 1) % lo)) s++;
    while (e + 1 < lo && same((j + e + 1) % lt, ((i - e - 1) % lo + lo) % lo)) e++;
    if (s + e > lo) e = lo - s;
    int count = 1 + s + e;
    int sj = ((j - s) % lt + lt) % lt;
    int ej = (j + e) % lt;
    if (count > 1 && s + e >= lt) {
        if (exchanged == 2) return 0;
        std::swap(t->center, obj->center);
        std::swap(t->vl, obj->vl);
        int r = Merge(t, obj, j, kpos, kdir, kpage, kcenter, 2);
        if (!r) {
            std::swap(t->center, obj->center);
            std::swap(t->vl, obj->vl);
        }
        return r;
    }
    t->join_count += obj->join_count;
    Vec2List* vl = t->vl;
    vl->DelRange(sj, ej, &sj);
    Vec2 shift = obj->center - t->center;
    if (s == 0 && e == 0) {
        for (int k = 0; k < lo; k++) vl->AddAt(sj + 1 + k, (*obj->vl)((i + 1 + k) % lo) + shift);
    } else if (s + e != lo) {
        int n = ((i - e) - (i + s + 1)) % lo;
        if (n < 0) n += lo;
        n += 1;
        for (int k = 0; k < n; k++) vl->AddAt(sj + 1 + k, (*obj->vl)((i + s + 1 + k) % lo) + shift);
    }
    for (int k = 0; k < vl->Len() - 2; k++) {
        while (k + 2 < vl->Len() && SamePoint((*vl)[k + 2], (*vl)[k])) {
            vl->DelRange(k, k + 2, &k);
            if (k > 0) k--;
        }
    }
    RemoveWalls(vl);
    Vec2 tl, br;
    vl->GetExtent(&tl, &br);
    Vec2 nc = (tl + br) / 2 + t->center;
    t->winpos = kpos - RotatedFrame::Place(kcenter - nc, kpage, kdir);
    *vl += t->center - nc;
    t->center = nc;
    t->PositionChanged();
    t->DirectionChanged();
    return 1;
}

int DoJoin(RotatedFrame* t, RotatedFrame* obj, int i, int swap) {
    const RotatedFrame* keep = swap ? obj : t;
    Vec2 kpos = keep->winpos, kcenter = keep->center;
    Real kdir = keep->windir;
    return Merge(t, obj, i, kpos, kdir, keep->page, kcenter, 0);
}

}  // namespace ref

namespace {

std::unique_ptr<RotatedFrame> Copy(RotatedFrame& f) {
    auto c = std::make_unique<RotatedFrame>();
    const Vec2List& l = f.GetPolyLine();
    c->vl = new Vec2List(l.alloc_len);
    for (int k = 0; k < l.Len(); k++) *c->vl |= l[k];
    c->center = f.center;
    c->join_count = f.join_count;
    c->page = f.page;
    c->winpos = f.winpos;
    c->windir = f.windir;
    if (f.tvl) c->DirectionChanged();
    return c;
}

// The points of both lists put into classes of the same point (SamePoint
// with an earlier one of the class), as numbers per list.
void ClassPoints(const std::vector<Vec2>& a, const std::vector<Vec2>& b, std::vector<int>* ca,
                 std::vector<int>* cb) {
    struct Entry {
        Vec2 p;
        int list, k;
    };
    std::vector<Entry> all;
    for (size_t k = 0; k < a.size(); k++) all.push_back({a[k], 0, (int)k});
    for (size_t k = 0; k < b.size(); k++) all.push_back({b[k], 1, (int)k});
    std::sort(all.begin(), all.end(), [](const Entry& x, const Entry& y) { return x.p.x_val < y.p.x_val; });
    ca->assign(a.size(), -1);
    cb->assign(b.size(), -1);
    auto cls = [&](const Entry& e) -> int& { return e.list ? (*cb)[e.k] : (*ca)[e.k]; };
    int next = 0;
    for (size_t k = 0; k < all.size(); k++) {
        for (size_t m = k; m-- > 0 && all[k].p.x_val - all[m].p.x_val < 1e-10;)
            if (SamePoint(all[k].p, all[m].p)) {
                cls(all[k]) = cls(all[m]);
                break;
            }
        if (cls(all[k]) < 0) cls(all[k]) = next++;
    }
}

// The directed edges of a closed outline between point classes, each pair
// walked both ways (a wall) left out: the same for every outline of one
// region, whatever its start, order and walls.
std::map<std::pair<int, int>, int> BoundaryOf(const std::vector<int>& cls) {
    std::map<std::pair<int, int>, int> edges;
    const size_t n = cls.size();
    for (size_t k = 0; k < n; k++) {
        const int a = cls[k], b = cls[(k + 1) % n];
        if (a == b) continue;
        auto back = edges.find({b, a});
        if (back != edges.end()) {
            if (--back->second == 0) edges.erase(back);
        } else {
            edges[{a, b}]++;
        }
    }
    return edges;
}

void ExpectSameRegion(const std::vector<Vec2>& got, const std::vector<Vec2>& want, const char* what) {
    std::vector<int> cg, cw;
    ClassPoints(got, want, &cg, &cw);
    const auto eg = BoundaryOf(cg), ew = BoundaryOf(cw);
    ASSERT_FALSE(ew.empty()) << what;
    ASSERT_TRUE(eg == ew) << what << ": " << eg.size() << " edges against " << ew.size();
}

std::vector<Vec2> Placed(const Vec2& at, const Vec2List& l) {
    std::vector<Vec2> r;
    for (int k = 0; k < l.Len(); k++) r.push_back(at + l[k]);
    return r;
}

// The same region on the image and on the table. Centre and table position
// are compared only through the region on the table: the centre is the
// middle of the box of both outlines, which is the merged outline's box
// unless an outline crosses itself (a knob through a thin neighbour).
void ExpectSameFrame(RotatedFrame& got, RotatedFrame& want) {
    ExpectSameRegion(Placed(got.center, got.GetPolyLine()), Placed(want.center, want.GetPolyLine()), "outline");
    ExpectSameRegion(Placed(got.winpos, got.GetTPolyLine()), Placed(want.winpos, want.GetTPolyLine()),
                     "turned outline");
    EXPECT_EQ(got.windir, want.windir);
    EXPECT_EQ(got.page, want.page);
    EXPECT_EQ(got.join_count, want.join_count);
}

// ------------------------------------------------------ whole puzzles

struct PuzzleCase {
    int w, h, distortion;
    double dir;
    int page;
    double jitter;  // up to this many pixels (and a tenth of it in degrees) off the fitting place
    unsigned seed;  // drop order and jitter
    double noise;   // every outline point moved by up to this much: shared points only nearly equal
    bool turn_lists;  // before each join the absorbing outline starts at a random one of its points
};

// Drops every tile of a puzzle in a random order the way the puzzle joins,
// then what is left until nothing joins. Every fit test and start search
// of the drops, and every join, is done by both versions on the same
// frames (the join on copies) and must agree.
void RunPuzzle(const PuzzleCase& c) {
    reset_settings();
    tile_size = 60;
    std::vector<PieceFrameSetup> setups = PuzzleSetups(c.w, c.h, c.w * 60, c.h * 60, c.seed, c.distortion);
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> off(-1.0, 1.0);
    std::vector<std::unique_ptr<RotatedFrame>> tiles;
    for (const PieceFrameSetup& s : setups) {
        tiles.emplace_back(new RotatedFrame);
        RotatedFrame& f = *tiles.back();
        f.Init(s);
        for (int k = 0; k < f.vl->Len(); k++) (*f.vl)[k] += Vec2(off(rng), off(rng)) * c.noise;
        if (c.page) f.FlipPage();
        f.SetDir(c.dir + off(rng) * c.jitter / 10);
        f.SetPos(Vec2(400, 300) + RotatedFrame::Place(f.Center(), c.page, c.dir) +
                 Vec2(off(rng), off(rng)) * (c.jitter / 1.5));
    }
    std::vector<RotatedFrame*> slot(tiles.size(), nullptr);
    std::vector<std::unique_ptr<RotatedFrame>> gone;  // frames absorbed by a join
    int joins = 0, searches = 0;
    bool failed = false;
    std::function<int(RotatedFrame*, int)> drop = [&](RotatedFrame* pi, int depth) {
        for (RotatedFrame* q : slot) {
            if (!q || q == pi || failed) continue;
            int fit = q->CheckForJoin(pi);
            EXPECT_EQ(fit, ref::Fit(*q, *pi));
            if (!fit) continue;
            int s = q->FindStartForJoin(pi);
            searches++;
            const int ref_s = ref::Start(*q, *pi);
            EXPECT_EQ(s >= 0, ref_s >= 0) << q->GetPolyLine().Len() << " and " << pi->GetPolyLine().Len() << " points";
            if (s < 0) continue;
            int swap = depth > 0 && q->join_count < pi->join_count;
            if (c.turn_lists) {
                // Where an outline starts is arbitrary; the join must not
                // depend on it.
                Vec2List& l = q->GetPolyLine();
                std::rotate(l.v, l.v + rng() % l.Len(), l.v + l.Len());
                q->OutlineChanged();
            }
            auto q_ref = Copy(*q), pi_ref = Copy(*pi);
            int r = q->DoJoin(pi, s, swap);
            EXPECT_EQ(r, ref::DoJoin(q_ref.get(), pi_ref.get(), ref_s, swap));
            ExpectSameFrame(*q, *q_ref);
            ExpectSameFrame(*pi, *pi_ref);
            joins++;
            if (testing::Test::HasFailure() || r != 1) {
                failed = true;
                return 0;
            }
            for (int k = (int)slot.size() - 1; k >= 0; k--)
                if (slot[k] == pi) slot[k] = nullptr;
            if (depth < maxsnapretries) drop(q, depth + 1);
            return 1;
        }
        return 0;
    };
    std::vector<int> order(tiles.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    for (int i : order) {
        slot[i] = tiles[i].get();
        drop(slot[i], 0);
        if (failed) return;
    }
    for (bool joined = true; joined && !failed;) {
        joined = false;
        for (RotatedFrame* f : slot)
            if (f && drop(f, 0)) {
                joined = true;
                break;
            }
    }
    if (failed) return;
    // The case is only worth something if the outlines really grew.
    EXPECT_EQ(joins, c.w * c.h - 1);
    EXPECT_GT(searches, joins);
}

TEST(FastJoinAgreesWithReference, WholePuzzlesInRandomOrder) {
    const PuzzleCase cases[] = {
        {6, 4, 20, 0, 0, 0, 1, 0, false},      {6, 4, 20, 37, 1, 4, 2, 0, true},
        {8, 6, 0, 90, 0, 0, 3, 0, false},      {8, 6, 99, 359.5, 1, 8, 4, 0, true},
        {10, 7, 50, 180, 0, 6, 5, 0, false},   {12, 8, 20, 12, 0, 3, 6, 0, true},
        {5, 9, 20, 270, 1, 0, 7, 0, true},     {1, 12, 20, 0, 0, 5, 8, 0, false},
        {9, 9, 0, 45, 1, 10, 9, 0, true},      {8, 6, 0, 0, 0, 0, 10, 2e-11, false},
        {9, 7, 0, 90, 1, 2, 11, 2e-11, true},  {8, 8, 20, 0, 0, 0, 12, 1e-12, true},
        {12, 10, 20, 0, 0, 2, 13, 0, true},    {12, 10, 20, 0, 0, 2, 14, 0, false},
        // Big enough for many holes, and walls kept from join to join.
        {24, 20, 20, 0, 0, 0, 15, 0, false},
    };
    for (const PuzzleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " distortion " << c.distortion << " dir " << c.dir
                                        << " page " << c.page << " jitter " << c.jitter << " seed " << c.seed
                                        << " noise " << c.noise << (c.turn_lists ? " turned lists" : ""));
        RunPuzzle(c);
    }
}

struct MoveCase {
    int w, h, distortion;
    double dir;
    int page;
    unsigned seed;
};

// The way a player finishes a puzzle: the tiles lie apart, so that none
// fits another; again and again a random piece (tile or group) is moved to
// where it fits a piece holding one of its neighbours and dropped there.
// Groups meet groups along long and ragged outlines, closing rings and
// holes. Both versions do every fit test, start search and join.
void RunMoves(const MoveCase& c) {
    reset_settings();
    tile_size = 60;
    int n = c.w * c.h;
    std::vector<PieceFrameSetup> setups = PuzzleSetups(c.w, c.h, c.w * 60, c.h * 60, c.seed, c.distortion);
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> off(-1.0, 1.0);
    std::vector<std::unique_ptr<RotatedFrame>> tiles;
    for (int i = 0; i < n; i++) {
        tiles.emplace_back(new RotatedFrame);
        RotatedFrame& f = *tiles.back();
        f.Init(setups[i]);
        if (c.page) f.FlipPage();
        f.SetDir(c.dir);
        f.SetPos(RotatedFrame::Place(f.Center(), c.page, c.dir) + Vec2(i % c.w, i / c.w) * 200.0);
    }
    std::vector<RotatedFrame*> slot, owner;  // owner: the piece each tile is part of
    for (auto& t : tiles) {
        slot.push_back(t.get());
        owner.push_back(t.get());
    }
    int searches = 0;
    bool failed = false;
    std::function<int(RotatedFrame*, int)> drop = [&](RotatedFrame* pi, int depth) {
        for (RotatedFrame* q : slot) {
            if (!q || q == pi) continue;
            int fit = q->CheckForJoin(pi);
            EXPECT_EQ(fit, ref::Fit(*q, *pi));
            if (!fit) continue;
            int s = q->FindStartForJoin(pi);
            searches++;
            const int ref_s = ref::Start(*q, *pi);
            EXPECT_EQ(s >= 0, ref_s >= 0) << q->GetPolyLine().Len() << " and " << pi->GetPolyLine().Len() << " points";
            if (s < 0) continue;
            int swap = depth > 0 && q->join_count < pi->join_count;
            auto q_ref = Copy(*q), pi_ref = Copy(*pi);
            int r = q->DoJoin(pi, s, swap);
            EXPECT_EQ(r, ref::DoJoin(q_ref.get(), pi_ref.get(), ref_s, swap));
            ExpectSameFrame(*q, *q_ref);
            ExpectSameFrame(*pi, *pi_ref);
            if (testing::Test::HasFailure() || r != 1) {
                failed = true;
                return 0;
            }
            for (auto& f : slot)
                if (f == pi) f = nullptr;
            for (auto& o : owner)
                if (o == pi) o = q;
            if (depth < maxsnapretries) drop(q, depth + 1);
            return 1;
        }
        return 0;
    };
    for (int left = n; left > 1 && !failed;) {
        // A random tile with a neighbour in another piece; its piece moves.
        int t, nb;
        do {
            t = (int)(rng() % n);
            int x = t % c.w, y = t / c.w, k = (int)(rng() % 4);
            int nx = x + (k == 0) - (k == 1), ny = y + (k == 2) - (k == 3);
            nb = nx >= 0 && nx < c.w && ny >= 0 && ny < c.h ? ny * c.w + nx : -1;
        } while (nb < 0 || owner[nb] == owner[t]);
        RotatedFrame* f = owner[t];
        RotatedFrame* g = owner[nb];
        // A little off the fitting place, as a hand puts it.
        double dir = g->GetDir() + off(rng) * 3;
        f->SetDir(dir + 360);
        f->SetPos(g->GetPos() - RotatedFrame::Place(g->Center() - f->Center(), c.page, g->GetDir()) +
                  Vec2(off(rng), off(rng)) * 4.0);
        int before = 0;
        for (RotatedFrame* q : slot) before += q != nullptr;
        ASSERT_EQ(drop(f, 0), 1) << "a piece moved next to its neighbour did not join";
        left = 0;
        for (RotatedFrame* q : slot) left += q != nullptr;
        ASSERT_LT(left, before);
    }
    EXPECT_GE(searches, n - 1);
}

TEST(FastJoinAgreesWithReference, PiecesMovedTogetherLikeAPlayerDoes) {
    const MoveCase cases[] = {
        {10, 8, 20, 0, 0, 21},  {16, 12, 20, 37, 1, 22}, {16, 12, 0, 90, 0, 23},
        {14, 14, 99, 300, 0, 24}, {24, 4, 50, 0, 1, 25},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " distortion " << c.distortion << " dir " << c.dir
                                        << " page " << c.page << " seed " << c.seed);
        RunMoves(c);
    }
}

// ------------------------------------------------------------ fit test

TEST(FastJoinAgreesWithReference, FitTestAroundItsLimits) {
    reset_settings();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    auto square = [](Vec2 tl, double size) {
        auto f = std::make_unique<RotatedFrame>();
        f->Init(Square(tl, size));
        return f;
    };
    int fits = 0, misses = 0;
    for (int round = 0; round < 20000; round++) {
        tile_size = 30 + (int)(unit(rng) * 200);
        double limit = tile_size / 3;
        Vec2 ca(unit(rng) * 2000 - 1000, unit(rng) * 2000 - 1000);
        Vec2 cb = ca + Vec2(unit(rng) * 600 - 300, unit(rng) * 600 - 300);
        auto a = square(ca, 50), b = square(cb, 50);
        int page = round % 2;
        if (page) {
            a->FlipPage();
            b->FlipPage();
        }
        if (round % 17 == 0) b->FlipPage();
        double dir = unit(rng) * 360;
        a->SetDir(dir);
        // Directions apart by up to 25 degrees, often near the 20-degree limit.
        double ddir = round % 3 ? unit(rng) * 50 - 25 : (unit(rng) < 0.5 ? 20.0 : -20.0) + unit(rng) * 1e-9;
        b->SetDir(dir + ddir + 360);
        Vec2 pos(unit(rng) * 1e4 - 5e3, unit(rng) * 1e4 - 5e3);
        a->SetPos(pos);
        // b's fitting place, then off by a distance chosen near the limit,
        // near nothing, or anywhere on a large table.
        Vec2 home = pos - RotatedFrame::Place(a->center - b->center, page, dir + ddir / 2);
        double r;
        switch (round % 5) {
            case 0: case 4: r = limit + (unit(rng) - 0.5) * 1e-6; break;
            case 1: r = limit * unit(rng) * 2; break;
            case 2: r = unit(rng) * 1e-3; break;
            default: r = unit(rng) * 3e4; break;
        }
        double ang = unit(rng) * 2 * M_PI;
        Vec2 along(std::cos(ang), std::sin(ang));
        // Off straight towards a or away from it, so that the table offset
        // is longer or shorter by just the distance.
        Vec2 w = pos - home;
        if (round % 5 == 4 && w.Norm() > 0) along = w / w.Norm() * (unit(rng) < 0.5 ? 1 : -1);
        b->SetPos(home + along * r);
        int want = ref::Fit(*a, *b);
        ASSERT_EQ(a->CheckForJoin(b.get()), want) << "round " << round;
        ASSERT_EQ(b->CheckForJoin(a.get()), ref::Fit(*b, *a)) << "round " << round;
        (want ? fits : misses)++;
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(fits, 2000);
    EXPECT_GT(misses, 2000);
}

// ------------------------------------------------------- start search

// A frame with the given outline (image points centre + p).
std::unique_ptr<RotatedFrame> Outline(const Vec2& center, const std::vector<Vec2>& pts) {
    auto f = std::make_unique<RotatedFrame>();
    f->center = center;
    f->vl = new Vec2List((int)pts.size());
    for (const Vec2& p : pts) *f->vl |= p;
    return f;
}

TEST(FastJoinAgreesWithReference, StartSearchOnPointsCloseToTheSameness) {
    // Image points on a coarse lattice, each moved by one of these amounts
    // in x, y or both: equal, clearly the same, about 1e-10 apart (either
    // side of it), clearly apart. Within one outline a lattice point is
    // moved once, wherever it recurs: sameness is not transitive near
    // 1e-10, and a boundary holds one copy of a point, as the outlines of
    // tiles cut from one grid (apart by rounding only) always allow.
    // Outline lengths cover short and long outlines, either the shorter.
    const double nudges[] = {0,      4e-11,  -4e-11, 0.99e-10, -0.99e-10, 1e-10,
                             -1e-10, 1.01e-10, -1.01e-10, 3e-10, -3e-10, 1e-6};
    const Vec2 centers[] = {Vec2(0, 0), Vec2(0.1, -0.7), Vec2(12345.678, 9876.54321), Vec2(-3e5 + 0.3, 1e-3)};
    const int lengths[] = {1, 3, 20, 31, 33, 90, 400};
    std::mt19937 rng(5);
    auto pick = [&rng](int n) { return (int)(rng() % (unsigned)n); };
    int found = 0, none = 0;
    for (int round = 0; round < 6000; round++) {
        int lt = lengths[pick(7)], lo = lengths[pick(7)];
        Vec2 ct = centers[pick(4)], co = centers[pick(4)];
        int span = 2 + pick(40);  // small lattices share many points
        Vec2 base(pick(3) * 1e5, pick(3) * -1e3);
        auto lattice = [&](std::map<std::pair<int, int>, Vec2>* moved) {
            const std::pair<int, int> site(pick(span), pick(span));
            Vec2 p = base + Vec2(site.first, site.second);
            int how = pick(4);
            double d = nudges[pick(12)];
            if (how & 1) p.x_val += d;
            if (how & 2) p.y_val += (how == 3 && pick(2)) ? nudges[pick(12)] : d;
            return moved->emplace(site, p).first->second;
        };
        std::vector<Vec2> pt, po;
        std::map<std::pair<int, int>, Vec2> moved_t, moved_o;
        for (int k = 0; k < lt; k++) pt.push_back(lattice(&moved_t) - ct);
        for (int k = 0; k < lo; k++) po.push_back(lattice(&moved_o) - co);
        // Now and then points that are the same as nothing.
        if (round % 50 == 0) {
            const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
            const Vec2 odd[] = {Vec2(nan, 0), Vec2(0, nan), Vec2(inf, 0), Vec2(0, -inf)};
            pt[pick(lt)] = odd[pick(4)];
            po[pick(lo)] = odd[pick(4)];
        }
        auto t = Outline(ct, pt), o = Outline(co, po);
        int want = ref::Start(*t, *o);
        ASSERT_EQ(t->FindStartForJoin(o.get()) >= 0, want >= 0) << "round " << round << ", " << lt << " and " << lo << " points";
        (want >= 0 ? found : none)++;
    }
    EXPECT_GT(found, 1000);
    EXPECT_GT(none, 1000);
}

}  // namespace
