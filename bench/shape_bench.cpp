// Speed of shape mode (every tile its own shaped window on the desktop) as
// the number of tiles grows, on a private Xvfb started by this program; the
// figures are set against a smaller case of the same run in the table at
// the end:
//
// 1. Start-up to the first painted tiles: the stack, the puzzle (every tile
//    cut, rendered, given its window, shaped, mapped), the exposures the
//    windows get handled as the main loop handles them, XSync. 2,000 tiles
//    (50 x 40) against 200 (20 x 10) of the same 1500 x 1200 picture, and
//    10,000 (100 x 100) for the curve; 2,000 and 200 again beside another
//    client's unmapped window, where the windows are mapped one by one.
//    With it the end of the game: every tile window gone from the desktop
//    (close_table, XSync).
// 2. One frame of a straight drag (middle button) of a tile over the table:
//    the motion into the stack, the window moved, the exposures of the
//    tiles it uncovers repainted, XSync; over other tiles and over the bare
//    desktop beside the table. 2,000 tiles against 200, and the 8 ms within
//    which a frame keeps up with 125 motion events a second.
// 3. One pan key (every tile window moves) and one zoom key (every tile
//    and its window rebuilt), 2,000 tiles against 200: for the record,
//    with no target.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/setup.h"
#include "app/tessel.h"
#include "base/handles.h"
#include "base/settings.h"
#include "puzzle/puzzle.h"
#include "stack/stack.h"
#include "support/bench_table.h"
#include "support/events.h"
#include "support/xserver.h"
#include "x_bench.h"

namespace {

using tessel_test::close_and_drain;
using tessel_test::median;

// The private X server: one screen of 2560 x 2048 at depth 24.
tessel_test::XServer* server() { return tessel_test::shared_server(24, 2560, 2048); }

const int kPictureW = 1500, kPictureH = 1200;

const std::string& picture() {
    static const std::string file = tessel_test::banded_picture(kPictureW, kPictureH);
    return file;
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Handles what the server sent (the tile windows' exposures) as the main
// loop does, until nothing is left; answers how many events there were.
int handle_pending() {
    XSync(dpy, False);
    int n = 0;
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        handle_event(&ev);
        n++;
    }
    return n;
}

// The start-up of a shape-mode game with tiles_x x tiles_y tiles, from the
// open picture on, up to every tile painted on the desktop.
void start_desktop(int tiles_x, int tiles_y) {
    reset_settings();
    texture_mode = 3;
    shapes = 1;
    TableSetup setup;
    setup.display = server()->display();
    setup.load_picture = [&] {
        tessel_test::load_picture_at(picture().c_str(), kPictureW, kPictureH, tiles_x, tiles_y);
    };
    open_table(setup);
    setup_puzzle();
    handle_pending();
}

// The tile counts of the benchmarks' arguments.
int tiles_x_of(int n) { return n == 200 ? 20 : n == 2000 ? 50 : 100; }
int tiles_y_of(int n) { return n == 200 ? 10 : n == 2000 ? 40 : 100; }

// --- 1. start-up -------------------------------------------------------------------

// With a second argument of 1 another client's window waits unmapped on
// the desktop, as on most desktops: the tile windows are then mapped one by
// one.
void BM_ShapeStartup(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool beside_unmapped = state.range(1) != 0;
    Display* other = beside_unmapped ? server()->open_client() : nullptr;
    Window unmapped = 0;
    if (other) {
        XSetWindowAttributes attr;
        attr.override_redirect = True;
        unmapped = XCreateWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &attr);
        XSync(other, False);
    }
    std::vector<double> runs, ends;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        start_desktop(tiles_x_of(n), tiles_y_of(n));
        runs.push_back(ms_since(t0));
        state.PauseTiming();
        if (!p || int(tessel_test::tile_windows(dpy).size()) != n) state.SkipWithError("not every tile has a window");
        // The end of the game: every tile window leaves the desktop.
        Display* d = dpy;
        const auto t1 = Clock::now();
        close_and_drain();
        XSync(d, False);
        ends.push_back(ms_since(t1));
        state.ResumeTiming();
    }
    if (other) {
        XDestroyWindow(other, unmapped);
        XSync(other, False);
    }
    const std::string key = std::to_string(n) + (beside_unmapped ? " one by one" : "");
    figures()["startup/" + key] = median(runs);
    figures()["end/" + key] = median(ends);
    state.counters["median_ms"] = median(runs);
    state.counters["end_ms"] = median(ends);
}
BENCHMARK(BM_ShapeStartup)
    ->Args({200, 0})
    ->Args({2000, 0})
    ->Args({200, 1})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_ShapeStartup)->Args({10000, 0})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// --- 2. straight drag -----------------------------------------------------------

// With a second argument of 1 the tile goes over the bare desktop beside
// the table instead of over other tiles.
void BM_ShapeDrag(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool over_desktop = state.range(1) != 0;
    start_desktop(tiles_x_of(n), tiles_y_of(n));
    // The tile on top of the stack, put in the middle of the table (or
    // below it) and grabbed near its centre with the middle button, goes
    // back and forth over 400 pixels.
    int x1, y1, x2, y2;
    stk->GetExtent(&x1, &y1, &x2, &y2);
    Piece* t = p->Tile(tiles_x_of(n) - 1, tiles_y_of(n) - 1);
    const Vec2 middle = p->Tile(tiles_x_of(n) / 2, tiles_y_of(n) / 2)->winpos;
    const bool room_right = x2 + 500 < DisplayWidth(dpy, scr), room_below = y2 + 500 < DisplayHeight(dpy, scr);
    if (!over_desktop) t->Move(middle);
    else if (room_right) t->Move(Vec2(x2 + 350, middle.Y()));
    else if (room_below) t->Move(Vec2(middle.X(), y2 + 350));
    else state.SkipWithError("no bare desktop beside the table");
    handle_pending();
    const int x = int(t->winpos.X()) + 2, y = int(t->winpos.Y()) + 2;
    XButtonEvent press = tessel_test::button_event(ButtonPress, 2, x, y, 0, 1000);
    stk->DispatchPress(&press);
    handle_pending();
    if (stk->sel != static_cast<Object*>(t)) state.SkipWithError("the press missed the tile");
    int step = 0, events = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        const int s = step++ % 200;
        const int off = s < 100 ? 4 * s : 4 * (200 - s);
        XMotionEvent ev = tessel_test::motion_event(x - 200 + off, y - 100 + off / 2, Button2Mask, 1000 + step);
        const auto t0 = Clock::now();
        stk->DispatchMotion(&ev);
        events += handle_pending();
        frames.push_back(ms_since(t0));
    }
    XButtonEvent release = press;
    release.type = ButtonRelease;
    release.state = Button2Mask;
    stk->DispatchRelease(&release);
    figures()["drag/" + std::to_string(n) + (over_desktop ? " over the desktop" : "")] = median(frames);
    state.counters["median_ms"] = median(frames);
    state.counters["events_per_frame"] = double(events) / double(std::max<size_t>(1, frames.size()));
    close_and_drain();
}
BENCHMARK(BM_ShapeDrag)->Args({200, 0})->Args({2000, 0})->Args({200, 1})->Args({2000, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// --- 3. pan and zoom keys ---------------------------------------------------------------

// Keys `a` and `b` in turn, as the main loop handles them, the exposures
// included; the median goes into the figures as "what/<tiles>".
void time_keys(benchmark::State& state, const std::string& what, KeySym a, KeySym b) {
    const int n = int(state.range(0));
    start_desktop(tiles_x_of(n), tiles_y_of(n));
    int step = 0;
    std::vector<double> runs;
    for (auto _ : state) {
        XEvent ev{};
        ev.xkey.type = KeyPress;
        ev.xkey.display = dpy;
        ev.xkey.window = win;
        ev.xkey.keycode = XKeysymToKeycode(dpy, step++ % 2 ? b : a);
        const auto t0 = Clock::now();
        handle_event(&ev);
        handle_pending();
        runs.push_back(ms_since(t0));
    }
    figures()[what + "/" + std::to_string(n)] = median(runs);
    state.counters["median_ms"] = median(runs);
    close_and_drain();
}

// An arrow key moves every tile window.
void BM_ShapePan(benchmark::State& state) { time_keys(state, "pan", XK_Right, XK_Left); }
BENCHMARK(BM_ShapePan)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);

// A zoom key rebuilds every tile and its window.
void BM_ShapeZoom(benchmark::State& state) { time_keys(state, "zoom", XK_KP_Add, XK_KP_Subtract); }
BENCHMARK(BM_ShapeZoom)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

void print_figures() {
    auto& f = figures();
    printf("\n%-40s %10s %10s %8s\n", "figure", "ms", "against", "ratio");
    f["2 s"] = 2000;
    f["8 ms (125 events/s)"] = 8;
    print_ratio("start-up 2,000 tiles / 200 tiles", "startup/2000", "startup/200", 0);
    print_ratio("start-up 10,000 tiles / 2,000 tiles", "startup/10000", "startup/2000", 0);
    print_ratio("start-up 2,000 tiles / 2 s", "startup/2000", "2 s", 1.0);
    print_ratio("one by one: start-up 2,000 / 200", "startup/2000 one by one", "startup/200 one by one", 0);
    print_ratio("one by one: start-up 2,000 / 2 s", "startup/2000 one by one", "2 s", 1.0);
    print_ratio("end 2,000 tiles / 200 tiles", "end/2000", "end/200", 0);
    print_ratio("end 10,000 tiles / 2,000 tiles", "end/10000", "end/2000", 0);
    print_ratio("drag frame 2,000 tiles / 200 tiles", "drag/2000", "drag/200", 0);
    print_ratio("drag frame 2,000 tiles / 8 ms", "drag/2000", "8 ms (125 events/s)", 1.0);
    print_ratio("over the desktop: drag 2,000 / 200", "drag/2000 over the desktop", "drag/200 over the desktop", 0);
    print_ratio("over the desktop: drag 2,000 / 8 ms", "drag/2000 over the desktop", "8 ms (125 events/s)", 1.0);
    print_ratio("pan key 2,000 tiles / 200 tiles", "pan/2000", "pan/200", 0);
    print_ratio("zoom key 2,000 tiles / 200 tiles", "zoom/2000", "zoom/200", 0);
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) { return run_on_x_server(argc, argv, server(), print_figures); }
