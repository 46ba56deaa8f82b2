// Speed of the whole table as it grows, on a private Xvfb started by this
// program, each figure set against a smaller case or a target rate in the
// same run (the table at the end):
//
// 1. A full repaint of the window with every tile in view: 100 x 100
//    tiles against 10 x 10 tiles of the same 4000 x 3000 picture, both
//    after the End key fitted the table into the window, so that the same
//    pixels are painted: an Expose of the whole window, a pan key (right
//    and left in turn), and a paint of every member from scratch (what a
//    zoom ends with).
// 2. One zoom step (keypad +, keypad -, End, Home) with 10,000 tiles, the
//    repaint and the server's work included.
// 3. One frame of a straight drag (middle button) with 256 x 256 tiles
//    against 10 x 10 tiles; a frame within 8 ms keeps up with 125 motion
//    events a second.
// 3b. One frame of a straight drag of a group of 20 x 20 tiles over a
//    table of 100 x 100 tiles, against the 8 ms of 125 motion events a
//    second.
// 4. Every drop of a whole game of n x n tiles, the tiles lying where they
//    belong and dropped in a random order, the server included: the worst
//    drop and the last tenth of the drops against the first tenth. The
//    worst drop is also given until the toggle of a big join's boundary,
//    which may go on while the server draws and the program idles, is done.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "app/backdrop.h"
#include "app/setup.h"
#include "app/setup_sizes.h"
#include "app/tessel.h"
#include "base/handles.h"
#include "base/settings.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "objects/imgbuff.h"
#include "objects/outline_merge.h"
#include "objects/pieces.h"
#include "puzzle/puzzle.h"
#include "stack/stack.h"
#include "support/bench_table.h"
#include "support/events.h"
#include "support/xserver.h"
#include "x_bench.h"

namespace {

using tessel_test::close_and_drain;
using tessel_test::drain_events;
using tessel_test::median;

// The private X server: one screen of 2560 x 2048 at depth 24.
tessel_test::XServer* server() { return tessel_test::shared_server(24, 2560, 2048); }

const std::string& big_picture() {
    static const std::string file = tessel_test::banded_picture(4000, 3000);
    return file;
}

// The program's start-up from the picture on: sizes, window, stack,
// puzzle, the first paint. The window is at most as high as the screen.
// With `assembled` every tile lies where it belongs, unturned, and a drop
// joins once.
void start_table(const std::string& file, int w, int h, int tiles_x, int tiles_y, bool assembled = false) {
    reset_settings();
    texture_mode = 3;
    if (assembled) {
        straight_setup = 0;
        shuffle = 0;
        side_lock = 0;
        maxsnapretries = 0;
    }
    tessel_test::show_table(server()->display(), [&] {
        tessel_test::load_picture_at(file.c_str(), w, h, tiles_x, tiles_y);
        win_size_y = std::min((dy + 1) * offy + height, DisplayHeight(dpy, scr));
    });
    setup_puzzle();
    stk->ExposeRegion(0, 0, win_size_x, win_size_y);
    XSync(dpy, False);
}

// A key press handled as the main loop handles it (repaint and XSync
// included).
void press_key(KeySym sym) {
    XEvent ev{};
    ev.xkey.type = KeyPress;
    ev.xkey.display = dpy;
    ev.xkey.window = win;
    ev.xkey.keycode = XKeysymToKeycode(dpy, sym);
    handle_event(&ev);
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// --- 1. full repaint -----------------------------------------------------------

// Times `step` (which ends with XSync) on the big picture cut into n x n
// tiles (the benchmark's argument), the table fitted into the window by the
// End key; the median goes into the figures as "what/<tiles>".
void time_fitted_table(benchmark::State& state, const std::string& what, const std::function<void()>& step) {
    const int n = int(state.range(0));
    start_table(big_picture(), 4000, 3000, n, n);
    press_key(XK_End);
    drain_events();
    std::vector<double> runs;
    for (auto _ : state) {
        auto t0 = Clock::now();
        step();
        runs.push_back(ms_since(t0));
        drain_events();
    }
    figures()[what + "/" + std::to_string(n * n)] = median(runs);
    state.counters["median_ms"] = median(runs);
    close_and_drain();
}

void BM_FullRepaint(benchmark::State& state) {
    time_fitted_table(state, "paint", [] {
        stk->ExposeRegion(0, 0, win_size_x, win_size_y);
        XSync(dpy, False);
    });
}
BENCHMARK(BM_FullRepaint)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_ExposeWindow(benchmark::State& state) {
    time_fitted_table(state, "expose", [] {
        XEvent ev{};
        ev.xexpose.type = Expose;
        ev.xexpose.display = dpy;
        ev.xexpose.window = win;
        ev.xexpose.width = win_size_x;
        ev.xexpose.height = win_size_y;
        handle_event(&ev);
        XSync(dpy, False);
    });
}
BENCHMARK(BM_ExposeWindow)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_PanKey(benchmark::State& state) {
    int k = 0;
    time_fitted_table(state, "pan", [&] {
        press_key(k++ % 2 ? XK_Left : XK_Right);  // press_key ends with XSync
    });
}
BENCHMARK(BM_PanKey)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// --- 2. zoom steps -------------------------------------------------------------

void BM_ZoomStep(benchmark::State& state) {
    start_table(big_picture(), 4000, 3000, 100, 100);
    const KeySym keys[] = {XK_End, XK_KP_Add, XK_KP_Subtract, XK_Home};
    std::map<KeySym, std::vector<double>> runs;
    int k = 0;
    for (auto _ : state) {
        const KeySym key = keys[k++ % 4];
        auto t0 = Clock::now();
        press_key(key);
        runs[key].push_back(ms_since(t0));
        drain_events();
    }
    const char* names[] = {"End", "KP_Add", "KP_Subtract", "Home"};
    for (int i = 0; i < 4; i++) {
        const double m = median(runs[keys[i]]);
        figures()[std::string("zoom/") + names[i]] = m;
        state.counters[std::string(names[i]) + "_ms"] = m;
    }
    close_and_drain();
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(16);

// --- 3. straight drag ------------------------------------------------------------

// Presses the middle button on `grabbed` at window point (x, y) and times
// one frame of a straight drag per iteration: back and forth over 400
// pixels, 4 pixels a frame. Answers the frame times; *events counts the
// events the frames left behind.
std::vector<double> time_straight_drag(benchmark::State& state, Object* grabbed, int x, int y, const char* missed,
                                       int* events) {
    XButtonEvent press = tessel_test::button_event(ButtonPress, 2, x, y, 0, 1000);
    stk->DispatchPress(&press);
    XSync(dpy, False);
    drain_events();
    if (stk->sel != grabbed) state.SkipWithError(missed);
    int step = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        const int s = step++ % 200;
        const int off = s < 100 ? 4 * s : 4 * (200 - s);
        XMotionEvent ev = tessel_test::motion_event(x - 200 + off, y - 100 + off / 2, Button2Mask, 1000 + step);
        auto t0 = Clock::now();
        stk->DispatchMotion(&ev);
        XSync(dpy, False);
        frames.push_back(ms_since(t0));
        *events += drain_events();
    }
    return frames;
}

void BM_StraightDrag(benchmark::State& state) {
    const int n = int(state.range(0));
    start_table(big_picture(), 4000, 3000, n, n);
    Piece* t = p->Tile(n / 2, n / 2);
    const double cx = win_size_x / 2.0, cy = win_size_y / 2.0;
    t->Move(Vec2(cx, cy));
    int events = 0;
    const std::vector<double> frames = time_straight_drag(state, t, (int)t->winpos.X() + 3, (int)t->winpos.Y() + 3,
                                                          "the press missed the tile", &events);
    figures()["drag/" + std::to_string(n * n)] = median(frames);
    state.counters["median_ms"] = median(frames);
    state.counters["events_per_frame"] = double(events) / double(std::max<size_t>(1, frames.size()));
    close_and_drain();
}
BENCHMARK(BM_StraightDrag)->Arg(10)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// --- 3b. a group dragged over the table -------------------------------------------

// Puts `moved` where it fits `fixed`, unturned, and lets the puzzle join it.
bool join_next_to(Piece* moved, Piece* fixed) {
    if (moved->page != fixed->page) moved->FlipPage();
    const Vec2 pos = fixed->winpos + RotatedFrame::Place(moved->center - fixed->center, fixed->page, fixed->windir);
    moved->MoveTurn(pos, fixed->windir);
    return p->CheckForJoin(moved, 0) == 1;
}

void BM_GroupDrag(benchmark::State& state) {
    const int n = int(state.range(0));
    start_table(big_picture(), 4000, 3000, n, n);
    // A block of 20 x 20 tiles joined into one unturned group.
    const int k = 20, x0 = n / 2 - k / 2, y0 = n / 2 - k / 2;
    Piece* g = p->Tile(x0, y0);
    if (g->page) g->FlipPage();
    g->Turn(0.0);
    g->Move(Vec2(win_size_x / 3.0, win_size_y / 3.0));
    for (int y = y0; y < y0 + k; y++)
        for (int x = x0; x < x0 + k; x++)
            if ((x != x0 || y != y0) && !join_next_to(p->Tile(x, y), g)) state.SkipWithError("a block tile did not join");
    if (g->join_count != k * k) state.SkipWithError("the block is not one group");
    stk->ExposeRegion(0, 0, win_size_x, win_size_y);
    int events = 0;
    const std::vector<double> frames =
        time_straight_drag(state, g, (int)g->winpos.X(), (int)g->winpos.Y(), "the press missed the group", &events);
    figures()["group drag/" + std::to_string(n * n)] = median(frames);
    state.counters["median_ms"] = median(frames);
    close_and_drain();
}
BENCHMARK(BM_GroupDrag)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// --- 4. a whole game of drops ------------------------------------------------------

void BM_GameOfDrops(benchmark::State& state) {
    const int n = int(state.range(0));
    static const std::string file = tessel_test::banded_picture(1000, 1000);
    std::vector<double> drops, settled;
    for (auto _ : state) {
        state.PauseTiming();
        start_table(file, 1000, 1000, n, n, true);
        drain_events();
        std::vector<int> order(n * n);
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(17));
        state.ResumeTiming();
        for (int i : order) {
            Piece* t = p->Tile(i);
            if (!t) continue;  // already absorbed by a neighbour
            auto t0 = Clock::now();
            p->CheckForJoin(t, 0);
            XSync(dpy, False);
            drops.push_back(ms_since(t0));
            // The boundary of a big join may still be toggled meanwhile on
            // a thread of its own: the drop until it is done as well.
            FinishBackgroundToggle();
            settled.push_back(ms_since(t0));
            drain_events();
            // As the game does when it is idle again.
            MakeSpareForGrowth();
            FreeHeldBlocks();
            XSync(dpy, False);
        }
        state.PauseTiming();
        if (!p->Finished()) state.SkipWithError("the game did not finish");
        close_and_drain();
        state.ResumeTiming();
    }
    const size_t tenth = std::max<size_t>(1, drops.size() / 10);
    const double first = std::accumulate(drops.begin(), drops.begin() + tenth, 0.0) / tenth;
    const double last = std::accumulate(drops.end() - tenth, drops.end(), 0.0) / tenth;
    const double worst = *std::max_element(drops.begin(), drops.end());
    const std::string key = "drops/" + std::to_string(n) + "x" + std::to_string(n);
    figures()[key + " worst"] = worst;
    figures()[key + " worst, boundary done"] = *std::max_element(settled.begin(), settled.end());
    figures()[key + " first tenth"] = first;
    figures()[key + " last tenth"] = last;
    state.counters["worst_ms"] = worst;
    state.counters["first_tenth_ms"] = first;
    state.counters["last_tenth_ms"] = last;
}
BENCHMARK(BM_GameOfDrops)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void print_figures() {
    auto& f = figures();
    printf("\n%-44s %10s %10s %8s\n", "figure", "ms", "against", "ratio");
    f["16 ms"] = 16;
    for (const char* k : {"expose", "pan", "paint"}) {
        const std::string a = std::string(k) + "/10000", b = std::string(k) + "/100";
        print_ratio((std::string(k) + " 10,000 tiles / 100 tiles").c_str(), a, b, 1.5);
        print_ratio((std::string(k) + " 10,000 tiles / 16 ms").c_str(), a, "16 ms", 1.0);
    }
    f["100 ms"] = 100;
    for (const char* k : {"zoom/End", "zoom/KP_Add", "zoom/KP_Subtract", "zoom/Home"})
        print_ratio((std::string(k) + " (10,000 tiles) / 100 ms").c_str(), k, "100 ms", 1.0);
    f["8 ms (125 events/s)"] = 8;
    print_ratio("drag frame 65,536 tiles / 100 tiles", "drag/65536", "drag/100", 0);
    print_ratio("drag frame 65,536 tiles / 8 ms", "drag/65536", "8 ms (125 events/s)", 1.0);
    print_ratio("group of 400 dragged over 10,000 tiles / 8 ms", "group drag/10000", "8 ms (125 events/s)", 1.0);
    f["5 ms"] = 5;
    for (const char* n : {"20x20", "50x50", "100x100"}) {
        const std::string key = std::string("drops/") + n;
        print_ratio((key + " last / first tenth").c_str(), key + " last tenth", key + " first tenth", 2.0);
        print_ratio((key + " worst / 5 ms").c_str(), key + " worst", "5 ms", 1.0);
        print_ratio((key + " worst, boundary done / 5 ms").c_str(), key + " worst, boundary done", "5 ms", 0);
    }
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) { return run_on_x_server(argc, argv, server(), print_figures); }
