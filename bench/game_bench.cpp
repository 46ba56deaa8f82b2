// Speed of the game on a private Xvfb (started by this program):
//
// 1. One frame of a rotating drag: a motion event into the stack, the tile
//    turned and moved (outline, mask, texture, relief rebuilt), the exposed
//    area repainted through the double buffer, XSync. A tile of 150 x 150
//    on a table of 24 tiles. Reported: median time per frame.
// 2. Start-up to the first painted table for a 50 x 50 puzzle on a
//    2000 x 1500 picture: the picture loaded, prepared and scaled, the
//    window, stack and image buffer created, the puzzle built (every tile
//    cut, placed, turned and rendered), the whole table painted, XSync.
// 3. A drop on a 50 x 50 puzzle: the join test against every tile when
//    nothing fits, and a join into a group of 1000 tiles.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/settings.h"
#include "app/tessel.h"
#include "app/setup.h"
#include "app/setup_sizes.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "objects/imgbuff.h"
#include "puzzle/puzzle.h"
#include "stack/stack.h"
#include "support/bench_table.h"
#include "support/events.h"
#include "support/pictures.h"
#include "support/xserver.h"
#include "x_bench.h"

namespace {

// The private X server: one screen of 2560 x 2048 at depth 24, so the
// layout of the big puzzles has room.
tessel_test::XServer* server() { return tessel_test::shared_server(24, 2560, 2048); }

using tessel_test::banded_picture;
using tessel_test::close_and_drain;
using tessel_test::median;

// --- the table, as the start-up opens it ------------------------------------

// Opens the table with the picture loaded by load (which sets the sizes),
// maps the window and waits until it is shown.
void create_table(const std::function<void()>& load) {
    tessel_test::show_table(server()->display(), [&] {
        load();
        fit_window_height();
    });
}

// A puzzle of dx x dy tiles on the picture shown at width x height, with
// the sizes and gaps the start-up derives.
void build_puzzle(const std::string& file, int w, int h, int tiles_x, int tiles_y) {
    filename = file.c_str();
    create_table([&] { tessel_test::load_picture_at(filename, w, h, tiles_x, tiles_y); });
    setup_puzzle();
    stk->ExposeRegion(0, 0, win_size_x, win_size_y);
    XSync(dpy, False);
}

using Clock = std::chrono::steady_clock;

// Default settings; the table picks the texture mode from the depth.
void fresh_settings() { reset_settings(); }

// --- 1. one frame of a rotating drag ------------------------------------------

void BM_RotatingDragFrame(benchmark::State& state) {
    fresh_settings();
    static const std::string file = banded_picture(600, 900);
    build_puzzle(file, 600, 900, 4, 6);  // tiles of 150 x 150
    Piece* t = p->Tile(1, 2);
    // Put the tile in the middle of the table and grab it 60 pixels right
    // of its centre with the left button.
    t->Move(Vec2(win_size_x / 2, win_size_y / 2));
    stk->Raise(t);
    XButtonEvent press =
        tessel_test::button_event(ButtonPress, 1, (int)t->winpos.X() + 60, (int)t->winpos.Y(), 0, 1000);
    stk->DispatchPress(&press);
    XSync(dpy, False);
    if (stk->sel != static_cast<Object*>(t)) state.SkipWithError("the press missed the tile");

    // The pointer walks round a circle, so the tile keeps turning and moving.
    const double cx = win_size_x / 2.0, cy = win_size_y / 2.0;
    int step = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        double a = step++ * 0.05;
        XMotionEvent ev = tessel_test::motion_event((int)(cx + 200 * std::cos(a)), (int)(cy + 200 * std::sin(a)),
                                                    Button1Mask, 1000 + step);
        auto t0 = Clock::now();
        stk->DispatchMotion(&ev);
        XSync(dpy, False);
        frames.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    state.counters["median_us"] = median(frames);
    int x1, y1, x2, y2;
    t->GetExtent(&x1, &y1, &x2, &y2);
    state.counters["tile_w"] = x2 - x1;
    XButtonEvent release = press;
    release.type = ButtonRelease;
    release.state = Button1Mask;
    release.time = 1000000;
    stk->DispatchRelease(&release);
    close_and_drain();
}
BENCHMARK(BM_RotatingDragFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2.0);

// --- 2. start-up to the first painted table -----------------------------------

void BM_StartupFirstPaint(benchmark::State& state) {
    static const std::string file = banded_picture(2000, 1500);
    std::vector<double> runs;
    for (auto _ : state) {
        fresh_settings();
        filename = file.c_str();
        dx = 50;
        dy = 50;
        auto t0 = Clock::now();
        create_table([] { setup_image("tessel"); });
        setup_puzzle();
        stk->ExposeRegion(0, 0, win_size_x, win_size_y);
        XSync(dpy, False);
        runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        state.PauseTiming();
        close_and_drain();
        state.ResumeTiming();
    }
    state.counters["median_ms"] = median(runs);
}
BENCHMARK(BM_StartupFirstPaint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// --- 3. drops on a 50 x 50 puzzle ---------------------------------------------

// A drop where nothing fits: the join test runs against every tile, then
// the snap.
void BM_DropWithoutJoin(benchmark::State& state) {
    fresh_settings();
    static const std::string file = banded_picture(1000, 1000);
    build_puzzle(file, 1000, 1000, 50, 50);
    Piece* t = p->Tile(25, 25);
    t->Move(Vec2(-500, -500));  // far from every place it could fit
    std::vector<double> drops;
    for (auto _ : state) {
        auto t0 = Clock::now();
        int joined = p->CheckForJoin(t, 0);
        if (!joined) t->AdjustDirection();
        XSync(dpy, False);
        drops.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        benchmark::DoNotOptimize(joined);
    }
    state.counters["median_us"] = median(drops);
    close_and_drain();
}
BENCHMARK(BM_DropWithoutJoin)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A tile dropped onto a group of 1000 tiles (the first 20 rows, joined
// beforehand): the join test, the merge of the outlines, the group's new
// mask, picture and relief, the repaint.
void BM_JoinIntoGroupOf1000(benchmark::State& state) {
    fresh_settings();
    static const std::string file = banded_picture(1000, 1000);
    straight_setup = 0;  // every tile where it belongs, unturned
    shuffle = 0;
    side_lock = 0;
    maxsnapretries = 0;  // one join per drop
    build_puzzle(file, 1000, 1000, 50, 50);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 50; x++)
            if (x || y) p->CheckForJoin(p->Tile(x, y), 0);
    Piece* group = p->Tile(0, 0);
    state.counters["group_tiles"] = group ? group->join_count : 0;
    int next = 20 * 50;
    std::vector<double> joins;
    for (auto _ : state) {
        Piece* t = p->Tile(next++);
        auto t0 = Clock::now();
        int joined = p->CheckForJoin(t, 0);
        XSync(dpy, False);
        joins.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!joined) state.SkipWithError("the tile did not join");
    }
    state.counters["median_ms"] = median(joins);
    close_and_drain();
}
BENCHMARK(BM_JoinIntoGroupOf1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

}  // namespace

int main(int argc, char** argv) { return run_on_x_server(argc, argv, server()); }
