// Cost of joining tile outlines: one join of two single tiles, a drop on a
// big table (the fit test against every tile, with and without a join into
// a big group), and finishing a whole puzzle in a random order the way the
// puzzle joins.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <random>

#include "support/frame_fixture.h"
#include "base/settings.h"
#include "objects/outline_merge.h"

using namespace tessel_test;

namespace {

void BM_JoinTwoTiles(benchmark::State& state) {
    reset_settings();
    tile_size = 100;
    std::vector<PieceFrameSetup> setups = PuzzleSetups(6, 4, 600, 400, 0, 20);
    for (auto _ : state) {
        RotatedFrame a, b;
        a.Init(setups[6 + 2]);
        b.Init(setups[6 + 3]);
        for (RotatedFrame* f : {&a, &b}) {
            f->SetDir(37);
            f->SetPos(RotatedFrame::Place(f->Center(), 0, 37));
        }
        int ok = a.CheckForJoin(&b);
        int s = a.FindStartForJoin(&b);
        ok &= a.DoJoin(&b, s, 0);
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_JoinTwoTiles);

// The tiles of a w x h puzzle over a picture of 60-pixel tiles, and the
// puzzle's drop: the first tile in the array that fits absorbs the dropped
// one, and the grown tile is tried once more (maxsnapretries 1).
struct Table {
    int w, h;
    std::vector<PieceFrameSetup> setups;
    std::vector<std::unique_ptr<RotatedFrame>> tiles;
    std::vector<RotatedFrame*> slot;

    Table(int w_in, int h_in) : w(w_in), h(h_in) {
        reset_settings();
        tile_size = 60;
        setups = PuzzleSetups(w, h, w * 60, h * 60, 0, 20);
        for (const PieceFrameSetup& s : setups) {
            tiles.emplace_back(new RotatedFrame);
            tiles.back()->Init(s);
            tiles.back()->SetDir(0);
        }
        slot.assign(w * h, nullptr);
    }

    // Every tile as in the picture, moved apart by gap pixels per column and
    // row: with a gap of a tile no two tiles fit.
    void Lay(double gap) {
        for (int i = 0; i < w * h; i++)
            tiles[i]->SetPos(tiles[i]->Center() + Vec2(i % w, i / w) * gap);
    }

    int Drop(RotatedFrame* pi, int depth) { return DropLikePuzzle(slot, pi, depth); }
};

// A tile dropped where it fits no other tile of a 50 x 50 table: the fit
// test against all the others.
void BM_DropWithoutJoin(benchmark::State& state) {
    Table t(50, 50);
    t.Lay(60);
    for (int i = 0; i < 50 * 50; i++) t.slot[i] = t.tiles[i].get();
    RotatedFrame* pi = t.slot[25 * 50 + 25];
    for (auto _ : state) benchmark::DoNotOptimize(t.Drop(pi, 0));
}
BENCHMARK(BM_DropWithoutJoin)->Unit(benchmark::kMicrosecond);

// The same on a 50 x 50 table where every tile lies as in the picture, so
// every tile passes the fit test and only the outlines tell the neighbours;
// the dropped tile is the last one, whose neighbours come last in the array.
// The drop joins; the figure includes the join (and the retry).
void BM_DropOnAssembledTable(benchmark::State& state) {
    Table t(50, 50);
    for (auto _ : state) {
        state.PauseTiming();
        t = Table(50, 50);
        t.Lay(0);
        for (int i = 0; i < 50 * 50; i++) t.slot[i] = t.tiles[i].get();
        state.ResumeTiming();
        benchmark::DoNotOptimize(t.Drop(t.slot[50 * 50 - 1], 0));
    }
}
BENCHMARK(BM_DropOnAssembledTable)->Unit(benchmark::kMillisecond);

// A copy of a frame's outline and placement.
std::unique_ptr<RotatedFrame> Copy(RotatedFrame& f) {
    auto c = std::make_unique<RotatedFrame>();
    c->vl = new Vec2List(f.GetPolyLine());
    c->center = f.center;
    c->join_count = f.join_count;
    c->page = f.page;
    c->winpos = f.winpos;
    c->windir = f.windir;
    c->DirectionChanged();
    return c;
}

// A 50 x 50 table with one group of 1000 tiles grown from the middle by
// adding a random tile next to it each time (a ragged, compact group), the
// other tiles scattered where they fit nothing; the group lies as in the
// picture. Built once: growing it is itself 999 joins.
struct GroupTable {
    Table t{50, 50};
    std::vector<int> outside;  // tiles next to the group, not in it
    std::unique_ptr<RotatedFrame> group;
    int group_slot = 0;

    GroupTable() {
        t.Lay(60);
        std::vector<char> in(50 * 50, 0);
        std::mt19937 rng(7);
        std::vector<int> order = {25 * 50 + 25};
        in[order[0]] = 1;
        auto neighbours = [](int i) {
            std::vector<int> r;
            int x = i % 50, y = i / 50;
            if (x > 0) r.push_back(i - 1);
            if (x < 49) r.push_back(i + 1);
            if (y > 0) r.push_back(i - 50);
            if (y < 49) r.push_back(i + 50);
            return r;
        };
        std::vector<int> frontier;
        std::vector<char> listed(50 * 50, 0);
        auto extend = [&](int i) {
            for (int n : neighbours(i))
                if (!in[n] && !listed[n]) {
                    listed[n] = 1;
                    frontier.push_back(n);
                }
        };
        extend(order[0]);
        while (order.size() < 1000) {
            size_t k = rng() % frontier.size();
            int pick = frontier[k];
            frontier[k] = frontier.back();
            frontier.pop_back();
            in[pick] = 1;
            order.push_back(pick);
            extend(pick);
        }
        // Join them in that order, each into the group, laid as in the picture.
        RotatedFrame* g = t.tiles[order[0]].get();
        g->SetPos(g->Center());
        for (size_t k = 1; k < order.size(); k++) {
            RotatedFrame* pi = t.tiles[order[k]].get();
            pi->SetPos(pi->Center());
            g->DoJoin(pi, g->FindStartForJoin(pi), 0);
        }
        group = Copy(*g);
        group_slot = *std::min_element(order.begin(), order.end());
        for (int i = 0; i < 50 * 50; i++)
            if (!in[i]) {
                t.slot[i] = t.tiles[i].get();
                for (int n : neighbours(i))
                    if (in[n]) {
                        outside.push_back(i);
                        break;
                    }
            }
    }
};

// One tile next to the group dropped where it fits the group: the fit
// test against every tile, the start search, the join into the group of
// 1000 tiles and the retry of the grown group against every tile.
void BM_DropIntoGroupOf1000(benchmark::State& state) {
    static GroupTable gt;
    std::mt19937 rng(3);
    long points = gt.group->GetPolyLine().Len();
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<RotatedFrame> g = Copy(*gt.group);
        int i = gt.outside[rng() % gt.outside.size()];
        auto pi = Copy(*gt.t.tiles[i]);
        pi->SetPos(pi->Center());
        gt.t.slot[gt.group_slot] = g.get();
        gt.t.slot[i] = pi.get();
        state.ResumeTiming();
        int joined = gt.t.Drop(pi.get(), 0);
        state.PauseTiming();
        if (!joined) state.SkipWithError("the tile did not join the group");
        gt.t.slot[i] = gt.t.tiles[i].get();
        state.ResumeTiming();
    }
    state.counters["group_points"] = points;
}
BENCHMARK(BM_DropIntoGroupOf1000)->Unit(benchmark::kMillisecond);

// Two groups of an n x n puzzle of 10-pixel tiles with ragged boundaries,
// as a late game joins them: each row split at a random column in its
// middle half, the left part one group, the right part the other, each
// grown tile by tile. The figure is the fit test, the start search and the join of the
// two: the cost that grows with the smaller group's boundary.
// A frame that, as a tile on the table does, leaves its outline to be
// built and turned when it is next read rather than after every join.
struct LazyFrame : RotatedFrame {
    void MergeDone(RotatedFrame*) override { TurnedOutlineIsStale(); }
};

struct TwoGroups {
    std::vector<std::unique_ptr<LazyFrame>> tiles;
    RotatedFrame* left = nullptr;
    RotatedFrame* right = nullptr;

    TwoGroups(int n, const std::vector<PieceFrameSetup>& setups, const std::vector<int>& split) {
        for (const PieceFrameSetup& s : setups) {
            tiles.emplace_back(new LazyFrame);
            tiles.back()->Init(s);
            tiles.back()->SetDir(0);
            tiles.back()->SetPos(tiles.back()->Center());
        }
        // Each row's part grown from the puzzle's side inwards, so that every
        // tile meets the group: the side columns hold the rows together.
        for (int y = 0; y < n; y++)
            for (int k = 0; k < n; k++) {
                const int x = k < split[y] ? k : n - 1 - (k - split[y]);
                RotatedFrame*& g = x < split[y] ? left : right;
                RotatedFrame* t = tiles[y * n + x].get();
                if (!g)
                    g = t;
                else if (!g->DoJoin(t, g->FindStartForJoin(t), 0))
                    std::abort();
            }
    }
};

void BM_JoinTwoGroups(benchmark::State& state) {
    const int n = int(state.range(0));
    reset_settings();
    tile_size = 10;
    const std::vector<PieceFrameSetup> setups = PuzzleSetups(n, n, 10 * n, 10 * n, 5, 20);
    std::mt19937 rng(11);
    std::vector<int> split(n);
    for (int y = 0; y < n; y++) split[y] = n / 4 + int(rng() % (n / 2 + 1));
    long edges = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto g = std::make_unique<TwoGroups>(n, setups, split);
        edges = std::min(g->left->OutlineSize(), g->right->OutlineSize());
        state.ResumeTiming();
        int ok = g->left->CheckForJoin(g->right);
        const int s = g->left->FindStartForJoin(g->right);
        ok &= g->left->DoJoin(g->right, s, 0);
        FinishBackgroundToggle();  // no server to draw meanwhile: all of it counts
        state.PauseTiming();
        if (!ok) state.SkipWithError("the two groups did not join");
        g.reset();
        FreeHeldBlocks();
        state.ResumeTiming();
    }
    state.counters["smaller_edges"] = edges;
}
BENCHMARK(BM_JoinTwoGroups)->Arg(4)->Arg(20)->Arg(50)->Arg(100)->Iterations(12)->Unit(benchmark::kMicrosecond);

// Drops the tiles of a w x h puzzle, laid as in the picture, in a random
// order, then drops what is left until nothing joins. worst_drop_ms is the
// slowest single drop.
void BM_FinishPuzzle(benchmark::State& state) {
    int w = state.range(0), h = state.range(1);
    std::mt19937 rng(1);
    long points = 0;
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Table t(w, h);
        t.Lay(0);
        std::vector<int> order(w * h);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        state.ResumeTiming();
        auto timed_drop = [&](RotatedFrame* f) {
            auto t0 = std::chrono::steady_clock::now();
            int r = t.Drop(f, 0);
            FinishBackgroundToggle();
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            worst = std::max(worst, ms);
            FreeHeldBlocks();  // as the game does when it is idle again
            return r;
        };
        for (int i : order) {
            t.slot[i] = t.tiles[i].get();
            timed_drop(t.slot[i]);
        }
        DropUntilNoJoin(t.slot, timed_drop);
        for (RotatedFrame* f : t.slot)
            if (f) points = f->GetPolyLine().Len();
    }
    state.counters["final_points"] = points;
    state.counters["worst_drop_ms"] = worst;
}
BENCHMARK(BM_FinishPuzzle)->Args({6, 4})->Args({12, 8})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishPuzzle)->Args({24, 16})->Args({30, 20})->Args({50, 50})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
