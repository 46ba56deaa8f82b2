// Cost of joining tile outlines: one join of two single tiles, and
// finishing a whole puzzle in a random order the way the puzzle joins.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <random>

#include "../tests/frame_fixture.h"
#include "app/settings.h"

using namespace frame_fixture;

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

// Drops the tiles of a w x h puzzle, laid as in the picture, in a random
// order; the first fitting tile absorbs the dropped one and is tried once more.
void BM_FinishPuzzle(benchmark::State& state) {
    int w = state.range(0), h = state.range(1);
    reset_settings();
    tile_size = 60;
    std::vector<PieceFrameSetup> setups = PuzzleSetups(w, h, w * 60, h * 60, 0, 20);
    std::mt19937 rng(1);
    long points = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<RotatedFrame>> tiles;
        std::vector<RotatedFrame*> slot(w * h, nullptr);
        for (const PieceFrameSetup& s : setups) {
            tiles.emplace_back(new RotatedFrame);
            tiles.back()->Init(s);
            tiles.back()->SetDir(0);
            tiles.back()->SetPos(tiles.back()->Center());
        }
        std::vector<int> order(w * h);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), rng);
        state.ResumeTiming();
        std::function<int(RotatedFrame*, int)> join = [&](RotatedFrame* pi, int depth) {
            for (RotatedFrame* q : slot) {
                if (!q || q == pi || !q->CheckForJoin(pi)) continue;
                int s = q->FindStartForJoin(pi);
                if (s < 0) continue;
                q->DoJoin(pi, s, depth > 0 && q->join_count < pi->join_count);
                for (int k = (int)slot.size() - 1; k >= 0; k--)
                    if (slot[k] == pi) slot[k] = nullptr;
                if (depth < maxsnapretries) join(q, depth + 1);
                return 1;
            }
            return 0;
        };
        for (int i : order) {
            slot[i] = tiles[i].get();
            join(slot[i], 0);
        }
        for (bool joined = true; joined;) {
            joined = false;
            for (RotatedFrame* f : slot)
                if (f && join(f, 0)) {
                    joined = true;
                    break;
                }
        }
        for (RotatedFrame* f : slot)
            if (f) points = f->GetPolyLine().Len();
    }
    state.counters["final_points"] = points;
}
BENCHMARK(BM_FinishPuzzle)->Args({6, 4})->Args({12, 8})->Args({24, 16})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
