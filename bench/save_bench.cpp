// Speed of saved games on a 100 x 100 puzzle (10,000 tiles of 20 x 20 on a
// 2000 x 2000 picture), on a private Xvfb started by this program:
//
// 1. Writing the save: the table captured and turned into text (the part
//    the event loop does, only while idle and no button is held) and the
//    atomic write with its fsync (done by the writer thread).
// 2. A frame of a drag while the writer thread writes saves without pause,
//    against the same frame with the writer idle, in the same run: the
//    ratio shows whether writing stalls a drag.
// 3. Resuming a game three-quarters done (25 groups of 300 tiles rejoined
//    through the join code, 2,500 single tiles) against the plain start-up
//    of the same puzzle, alternating in the same run: from the prepared
//    picture to the first painted table. The ratio is resume / plain.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/backdrop.h"
#include "app/saving.h"
#include "app/setup.h"
#include "app/tessel.h"
#include "base/handles.h"
#include "base/settings.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "objects/imgbuff.h"
#include "objects/pieces.h"
#include "puzzle/puzzle.h"
#include "save/save_store.h"
#include "stack/stack.h"
#include "support/bench_table.h"
#include "support/events.h"
#include "support/pictures.h"
#include "support/xserver.h"

namespace {

tessel_test::XServer* server() { return tessel_test::shared_server(24, 2560, 2048); }

std::string state_dir;

using tessel_test::close_and_drain;
using tessel_test::median;

const std::string& picture() {
    static const std::string file = tessel_test::banded_picture(2000, 2000);
    return file;
}

// Opens the table as the start-up does, with the picture prepared and the
// game's file worked out, and waits until the window is shown.
void create_table() {
    tessel_test::show_table(server()->display(), [] {
        setup_image("tessel");
        fit_window_height();
        open_saved_game();
    });
}

// The settings of the 100 x 100 puzzle, as the start-up reads them.
void settings_100x100(int resume) {
    reset_settings();
    texture_mode = 3;
    filename = picture().c_str();
    dx = 100;
    dy = 100;
    resume_game = resume;
}

// From the picture to the first painted table, with or without -resume.
double start_game(int resume) {
    settings_100x100(resume);
    auto t0 = std::chrono::steady_clock::now();
    create_table();
    start_puzzle();
    stk->ExposeRegion(0, 0, win_size_x, win_size_y);
    XSync(dpy, False);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Leaves a saved game of the 100 x 100 puzzle three-quarters done: 25
// blocks of 20 x 15 tiles joined (rows 0 to 74), the last 25 rows single.
void save_three_quarters_done() {
    settings_100x100(0);
    create_table();
    BitmapPiece::defer_images = 1;  // the pictures play no part in the save
    setup_puzzle();
    for (int by = 0; by < 5; by++)
        for (int bx = 0; bx < 5; bx++) {
            std::vector<int> tiles;
            for (int y = by * 15; y < by * 15 + 15; y++)
                for (int x = bx * 20; x < bx * 20 + 20; x++) tiles.push_back(y * 100 + x);
            if (p->JoinGroup(tiles) < 0) {
                fprintf(stderr, "a block did not join\n");
                exit(1);
            }
        }
    BitmapPiece::defer_images = 0;
    save_at_end();
    close_and_drain();
}

// --- 1. writing the save --------------------------------------------------------

void BM_WriteSave100x100(benchmark::State& state) {
    start_game(0);
    const std::string path = saved_game_path() + ".bench";
    std::vector<double> capture, text, write;
    size_t bytes = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        SavedGame g = capture_game();
        auto t1 = std::chrono::steady_clock::now();
        std::string s = write_save(g);
        auto t2 = std::chrono::steady_clock::now();
        std::string error;
        if (!write_atomically(path, s, &error)) state.SkipWithError(error.c_str());
        auto t3 = std::chrono::steady_clock::now();
        capture.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        text.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        write.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
        bytes = s.size();
    }
    state.counters["capture_ms"] = median(capture);
    state.counters["text_ms"] = median(text);
    state.counters["write_fsync_ms"] = median(write);
    state.counters["bytes"] = (double)bytes;
    unlink(path.c_str());
    close_and_drain();
}
BENCHMARK(BM_WriteSave100x100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// --- 2. a drag while the writer writes ------------------------------------------

void BM_DragFrameWhileSaving(benchmark::State& state) {
    start_game(0);
    Piece* t = p->Tile(50, 50);
    t->Move(Vec2(win_size_x / 2, win_size_y / 2));
    stk->Raise(t);
    // A straight drag with the middle button.
    XButtonEvent press = tessel_test::button_event(ButtonPress, 2, (int)t->winpos.X(), (int)t->winpos.Y(), 0, 1000);
    stk->DispatchPress(&press);
    if (stk->sel != static_cast<Object*>(t)) state.SkipWithError("the press missed the tile");

    const std::string path = saved_game_path() + ".bench";
    const std::string text = write_save(capture_game());
    SaveWriter writer;
    std::atomic<bool> saving{false}, stop{false};
    std::atomic<long> writes{0};
    std::thread feeder([&] {
        while (!stop) {
            if (saving) {
                writer.Post(path, text);
                writer.Wait();
                writes++;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    });

    const double cx = win_size_x / 2.0, cy = win_size_y / 2.0;
    int step = 0;
    std::vector<double> idle, busy;
    for (auto _ : state) {
        const bool with_writer = (step / 50) % 2 == 1;
        saving = with_writer;
        double a = step++ * 0.05;
        XMotionEvent ev = tessel_test::motion_event((int)(cx + 150 * std::cos(a)), (int)(cy + 150 * std::sin(a)),
                                                    Button2Mask, 1000 + step);
        auto t0 = std::chrono::steady_clock::now();
        stk->DispatchMotion(&ev);
        XSync(dpy, False);
        double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        (with_writer ? busy : idle).push_back(us);
    }
    stop = true;
    feeder.join();
    writer.Wait();
    state.counters["idle_frame_us"] = median(idle);
    state.counters["saving_frame_us"] = median(busy);
    state.counters["ratio"] = median(idle) > 0 ? median(busy) / median(idle) : 0;
    state.counters["saves_written"] = (double)writes;
    XButtonEvent release = press;
    release.type = ButtonRelease;
    release.state = Button2Mask;
    release.time = 1000000;
    stk->DispatchRelease(&release);
    unlink(path.c_str());
    close_and_drain();
}
BENCHMARK(BM_DragFrameWhileSaving)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(400);

// --- 3. resume against plain start-up ---------------------------------------------

void BM_ResumeVsPlainStart100x100(benchmark::State& state) {
    save_three_quarters_done();
    std::vector<double> plain, resume;
    for (auto _ : state) {
        plain.push_back(start_game(0));
        state.PauseTiming();
        close_and_drain();
        // The plain start wrote nothing yet; the save is still the one made above.
        state.ResumeTiming();
        resume.push_back(start_game(1));
        state.PauseTiming();
        if (p->TilesLeft() != 25 + 2500) state.SkipWithError("the resumed table is not the saved one");
        close_and_drain();
        state.ResumeTiming();
    }
    state.counters["plain_ms"] = median(plain);
    state.counters["resume_ms"] = median(resume);
    state.counters["ratio"] = median(resume) / median(plain);
}
BENCHMARK(BM_ResumeVsPlainStart100x100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    char tmpl[] = "/tmp/tessel-save-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    state_dir = tmpl;
    setenv("XDG_STATE_HOME", state_dir.c_str(), 1);  // the saves of this run only
    if (!server()->ok()) {
        fprintf(stderr, "cannot start Xvfb: %s\n", server()->error().c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::string cmd = "rm -rf '" + state_dir + "'";
    return system(cmd.c_str()) == 0 ? 0 : 1;
}
