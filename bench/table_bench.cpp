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
//    drop and the last tenth of the drops against the first tenth.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "gif_writer.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "objects/imgbuff.h"
#include "puzzle/puzzle.h"
#include "stack/stack.h"

namespace {

pid_t xvfb_pid = -1;

bool start_xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    xvfb_pid = fork();
    if (xvfb_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2560x2048x24", "-nolisten",
               "tcp", (char*)nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buf[32] = {0};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) return false;
    std::string name = ":" + std::string(buf, strcspn(buf, "\n"));
    setenv("DISPLAY", name.c_str(), 1);
    return true;
}

void stop_xvfb() {
    if (xvfb_pid > 0) {
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, nullptr, 0);
    }
}

// A picture with 64 colours in bands.
std::string make_picture(int w, int h) {
    gifw::Picture pic;
    pic.width = w;
    pic.height = h;
    for (int i = 0; i < 64; i++) {
        pic.palette.push_back((unsigned char)(i * 4));
        pic.palette.push_back((unsigned char)(255 - i * 4));
        pic.palette.push_back((unsigned char)((i * 37) % 256));
    }
    pic.pixels.resize((size_t)w * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pic.pixels[(size_t)y * w + x] = (unsigned char)(((x / 7) + (y / 5) * 3) % 64);
    char name[96];
    snprintf(name, sizeof name, "/tmp/tessel_table_bench_%d_%dx%d.gif", (int)getpid(), w, h);
    gifw::Bytes bytes;
    std::string error;
    if (!gifw::EncodeGif(pic, gifw::WriteOptions{}, &bytes, &error) || !gifw::WriteFile(name, bytes)) {
        fprintf(stderr, "cannot write %s: %s\n", name, error.c_str());
        exit(1);
    }
    return name;
}

const std::string& big_picture() {
    static const std::string file = make_picture(4000, 3000);
    return file;
}

void open_display() {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        fprintf(stderr, "cannot open the private display\n");
        exit(1);
    }
    scr = DefaultScreen(dpy);
    port = new Port(dpy);
}

// The program's start-up from the picture on: sizes, window, stack,
// puzzle, the first paint.
// With `assembled` every tile lies where it belongs, unturned, and a drop
// joins once.
void open_table(const std::string& file, int w, int h, int tiles_x, int tiles_y,
                bool assembled = false) {
    reset_settings();
    texture_mode = 3;
    if (assembled) {
        straight_setup = 0;
        shuffle = 0;
        side_lock = 0;
        maxsnapretries = 0;
    }
    filename = file.c_str();
    pm = new GifPixmap(port, filename, 0);
    width = w;
    height = h;
    pm->CreateData(width, height);
    dx = tiles_x;
    dy = tiles_y;
    compute_layout(DisplayWidth(dpy, scr), DisplayHeight(dpy, scr));
    win_size_y = std::min((dy + 1) * offy + height, DisplayHeight(dpy, scr));
    win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), 0, 0, win_size_x, win_size_y, 2,
                              WhitePixel(dpy, scr), port->AllocNamedColor("grey50"));
    create_gc_and_cursors();
    stk = new DBObjectStack;
    stk->Append(new BackDrop);
    img_buf = new ImageBuffer;
    XSelectInput(dpy, win, ExposureMask);
    XMapRaised(dpy, win);
    XEvent ev;
    XWindowEvent(dpy, win, ExposureMask, &ev);
    setup_puzzle();
    stk->ExposeRegion(0, 0, win_size_x, win_size_y);
    XSync(dpy, False);
}

void close_table() {
    delete p;
    p = nullptr;
    delete stk;
    stk = nullptr;
    delete img_buf;
    img_buf = nullptr;
    delete pm;
    pm = nullptr;
    XFreeGC(dpy, gc);
    XDestroyWindow(dpy, win);
    XSync(dpy, False);
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
    }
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

// Events the server sent that the program never asked for by name (the
// NoExpose answers of copies among them), dropped.
int drain_events() {
    int n = 0;
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        n++;
    }
    return n;
}

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Figures kept for the table at the end, in milliseconds.
std::map<std::string, double>& figures() {
    static std::map<std::string, double> f;
    return f;
}

// --- 1. full repaint -----------------------------------------------------------

void BM_FullRepaint(benchmark::State& state) {
    const int n = int(state.range(0));
    open_table(big_picture(), 4000, 3000, n, n);
    press_key(XK_End);
    drain_events();
    std::vector<double> runs;
    for (auto _ : state) {
        auto t0 = Clock::now();
        stk->ExposeRegion(0, 0, win_size_x, win_size_y);
        XSync(dpy, False);
        runs.push_back(ms_since(t0));
        drain_events();
    }
    figures()["paint/" + std::to_string(n * n)] = median(runs);
    state.counters["median_ms"] = median(runs);
    close_table();
}
BENCHMARK(BM_FullRepaint)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_ExposeWindow(benchmark::State& state) {
    const int n = int(state.range(0));
    open_table(big_picture(), 4000, 3000, n, n);
    press_key(XK_End);
    drain_events();
    std::vector<double> runs;
    for (auto _ : state) {
        XEvent ev{};
        ev.xexpose.type = Expose;
        ev.xexpose.display = dpy;
        ev.xexpose.window = win;
        ev.xexpose.width = win_size_x;
        ev.xexpose.height = win_size_y;
        auto t0 = Clock::now();
        handle_event(&ev);
        XSync(dpy, False);
        runs.push_back(ms_since(t0));
        drain_events();
    }
    figures()["expose/" + std::to_string(n * n)] = median(runs);
    state.counters["median_ms"] = median(runs);
    close_table();
}
BENCHMARK(BM_ExposeWindow)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_PanKey(benchmark::State& state) {
    const int n = int(state.range(0));
    open_table(big_picture(), 4000, 3000, n, n);
    press_key(XK_End);
    drain_events();
    std::vector<double> runs;
    int k = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        press_key(k++ % 2 ? XK_Left : XK_Right);  // press_key ends with XSync
        runs.push_back(ms_since(t0));
        drain_events();
    }
    figures()["pan/" + std::to_string(n * n)] = median(runs);
    state.counters["median_ms"] = median(runs);
    close_table();
}
BENCHMARK(BM_PanKey)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// --- 2. zoom steps -------------------------------------------------------------

void BM_ZoomStep(benchmark::State& state) {
    open_table(big_picture(), 4000, 3000, 100, 100);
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
    close_table();
}
BENCHMARK(BM_ZoomStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(16);

// --- 3. straight drag ------------------------------------------------------------

void BM_StraightDrag(benchmark::State& state) {
    const int n = int(state.range(0));
    open_table(big_picture(), 4000, 3000, n, n);
    Piece* t = p->Tile(n / 2, n / 2);
    const double cx = win_size_x / 2.0, cy = win_size_y / 2.0;
    t->Move(Vec2(cx, cy));
    XButtonEvent press{};
    press.type = ButtonPress;
    press.display = dpy;
    press.window = win;
    press.button = 2;
    press.x = (int)t->winpos.X() + 3;
    press.y = (int)t->winpos.Y() + 3;
    press.time = 1000;
    stk->DispatchPress(&press);
    XSync(dpy, False);
    drain_events();
    if (stk->sel != static_cast<Object*>(t)) state.SkipWithError("the press missed the tile");
    int step = 0;
    std::vector<double> frames;
    int events = 0;
    for (auto _ : state) {
        // Back and forth over 400 pixels, 4 pixels a frame.
        const int s = step++ % 200;
        const int off = s < 100 ? 4 * s : 4 * (200 - s);
        XMotionEvent ev{};
        ev.type = MotionNotify;
        ev.display = dpy;
        ev.window = win;
        ev.x = press.x - 200 + off;
        ev.y = press.y - 100 + off / 2;
        ev.state = Button2Mask;
        ev.time = 1000 + step;
        auto t0 = Clock::now();
        stk->DispatchMotion(&ev);
        XSync(dpy, False);
        frames.push_back(ms_since(t0));
        events += drain_events();
    }
    figures()["drag/" + std::to_string(n * n)] = median(frames);
    state.counters["median_ms"] = median(frames);
    state.counters["events_per_frame"] = double(events) / double(std::max<size_t>(1, frames.size()));
    close_table();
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
    open_table(big_picture(), 4000, 3000, n, n);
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
    XButtonEvent press{};
    press.type = ButtonPress;
    press.display = dpy;
    press.window = win;
    press.button = 2;
    press.x = (int)g->winpos.X();
    press.y = (int)g->winpos.Y();
    press.time = 1000;
    stk->DispatchPress(&press);
    XSync(dpy, False);
    drain_events();
    if (stk->sel != static_cast<Object*>(g)) state.SkipWithError("the press missed the group");
    int step = 0;
    std::vector<double> frames;
    for (auto _ : state) {
        const int s = step++ % 200;
        const int off = s < 100 ? 4 * s : 4 * (200 - s);
        XMotionEvent ev{};
        ev.type = MotionNotify;
        ev.display = dpy;
        ev.window = win;
        ev.x = press.x - 200 + off;
        ev.y = press.y - 100 + off / 2;
        ev.state = Button2Mask;
        ev.time = 1000 + step;
        auto t0 = Clock::now();
        stk->DispatchMotion(&ev);
        XSync(dpy, False);
        frames.push_back(ms_since(t0));
        drain_events();
    }
    figures()["group drag/" + std::to_string(n * n)] = median(frames);
    state.counters["median_ms"] = median(frames);
    close_table();
}
BENCHMARK(BM_GroupDrag)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// --- 4. a whole game of drops ------------------------------------------------------

void BM_GameOfDrops(benchmark::State& state) {
    const int n = int(state.range(0));
    static const std::string file = make_picture(1000, 1000);
    std::vector<double> drops;
    for (auto _ : state) {
        state.PauseTiming();
        open_table(file, 1000, 1000, n, n, true);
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
            drain_events();
        }
        state.PauseTiming();
        if (!p->Finished()) state.SkipWithError("the game did not finish");
        close_table();
        state.ResumeTiming();
    }
    const size_t tenth = std::max<size_t>(1, drops.size() / 10);
    const double first = std::accumulate(drops.begin(), drops.begin() + tenth, 0.0) / tenth;
    const double last = std::accumulate(drops.end() - tenth, drops.end(), 0.0) / tenth;
    const double worst = *std::max_element(drops.begin(), drops.end());
    const std::string key = "drops/" + std::to_string(n) + "x" + std::to_string(n);
    figures()[key + " worst"] = worst;
    figures()[key + " first tenth"] = first;
    figures()[key + " last tenth"] = last;
    state.counters["worst_ms"] = worst;
    state.counters["first_tenth_ms"] = first;
    state.counters["last_tenth_ms"] = last;
}
BENCHMARK(BM_GameOfDrops)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void print_ratio(const char* what, const std::string& a, const std::string& b, double target) {
    auto& f = figures();
    if (!f.count(a) || !f.count(b) || f[b] <= 0) return;
    printf("%-44s %10.2f %10.2f %8.2f  (target %.2f)\n", what, f[a], f[b], f[a] / f[b], target);
}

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
    }
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (!start_xvfb()) {
        fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    open_display();
    benchmark::RunSpecifiedBenchmarks();
    print_figures();
    benchmark::Shutdown();
    XCloseDisplay(dpy);
    stop_xvfb();
    return 0;
}
