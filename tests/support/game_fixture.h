// In-process set-up of the game on a private Xvfb: the program's globals
// (display, window, GC, cursors, colour port, picture, stack, image buffer)
// are created as the start-up creates them, so that tiles and puzzles can
// be built and examined directly. Pictures are written by the project's
// GIF writer.
#ifndef TESTS_SUPPORT_GAME_FIXTURE_H
#define TESTS_SUPPORT_GAME_FIXTURE_H

#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/settings.h"
#include "app/tessel.h"
#include "base/random.h"
#include "gif_writer.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "objects/imgbuff.h"
#include "puzzle/puzzle.h"
#include "stack/stack.h"
#include "support/events.h"
#include "support/pictures.h"
#include "support/xserver.h"

namespace tessel_test {

struct Rect {
    int x, y, w, h;
};

// A double-buffered stack that also records every exposed rectangle and
// lets a test look at the scene at that moment.
class RecordingStack : public DBObjectStack {
public:
    void ExposeRegion(int x, int y, int w, int h) override {
        exposes.push_back({x, y, w, h});
        if (on_expose) on_expose();
        DBObjectStack::ExposeRegion(x, y, w, h);
    }
    std::vector<Rect> exposes;
    std::function<void()> on_expose;
};

// A picture whose colour tells where a pixel lies: the four quadrants get
// colours 1..4 (red, green, blue, yellow: top left, top right, bottom left,
// bottom right); with `twin` a second face below with colours 5..8 (cyan,
// magenta, purple, orange).
inline gifw::Picture quadrant_picture(int w, int h, bool twin = false) {
    gifw::Picture pic;
    pic.width = w;
    pic.height = twin ? 2 * h : h;
    pic.palette = {0, 0, 0,   255, 0, 0,   0, 255, 0,   0, 0, 255,   255, 255, 0,
                   0, 255, 255, 255, 0, 255, 128, 0, 255, 255, 128, 0};
    pic.pixels.resize(static_cast<size_t>(pic.width) * pic.height);
    for (int y = 0; y < pic.height; y++) {
        for (int x = 0; x < w; x++) {
            int face = y / h, fy = y % h;
            int q = (x >= w / 2 ? 1 : 0) + (fy >= h / 2 ? 2 : 0);
            pic.pixels[static_cast<size_t>(y) * w + x] = static_cast<unsigned char>(1 + q + 4 * face);
        }
    }
    return pic;
}

// Writes `pic` with the extension blocks into a fresh file; answers its path.
inline std::string write_picture(const gifw::Picture& pic, const std::vector<gifw::Block>& ext = {}) {
    gifw::WriteOptions opt;
    opt.extensions = ext;
    return WriteGif(pic, opt);
}

// The program's globals on the shared server, torn down again at the end.
class World {
public:
    explicit World(int depth = 24) : server(*shared_server(depth)) {}
    ~World() { Stop(); }

    // Opens the table as the start-up does, on a window of 1200 x 1000 with
    // a recording stack (no backdrop) and the picture at face size w x h
    // (0: as it is). The settings are those in force.
    bool Start(const std::string& path, int w, int h) {
        if (!server.ok()) return false;
        TableSetup setup;
        setup.display = server.display();
        setup.load_picture = [&] {
            pm = new GifPixmap(port, path.c_str(), 0);
            width = w ? w : pm->Width();
            height = h ? h : pm->Height();
            pm->CreateData(width, height);
            win_size_x = 1200;
            win_size_y = 1000;
        };
        setup.make_stack = [this] { return rec = new RecordingStack; };
        open_table(setup);
        return true;
    }

    // A puzzle of dx x dy tiles over the whole picture, cut and scattered
    // as the start-up's would be: the cut from the seeded generator, the
    // scatter from rand() as a fresh process starts it (the program never
    // seeds it). Whatever ran before in this process, the same puzzle.
    Puzzle* Build(int dx_in, int dy_in, const char* sfx = nullptr) {
        dx = dx_in;
        dy = dy_in;
        tile_size = width / dx;
        my_srand(static_cast<unsigned int>(random_seed));
        srand(scatter_seed);
        p = new Puzzle;
        p->Init(width, height, dx, dy, sfx);
        XSync(dpy, False);
        return p;
    }

    void Stop() {
        close_table();
        rec = nullptr;
        reset_settings();
    }

    tessel_test::XServer& server;
    RecordingStack* rec = nullptr;
    // The seed of the scatter; 1 is a fresh process's.
    unsigned int scatter_seed = 1;
};

// Base fixture of the in-process puzzle tests: a World, and settings under
// which the tiles start in order, unturned, on their front. A fixture adds
// its own settings by overriding Settings.
class WorldTest : public ::testing::Test {
protected:
    void SetUp() override { Settings(); }
    virtual void Settings() {
        reset_settings();
        shuffle = 0;
        side_lock = 0;
    }
    // Ends the puzzle of the previous case of a table.
    void Restart() {
        world.Stop();
        Settings();
    }
    World world;
};

enum : uint32_t {
    kRed = 0xff0000,
    kGreen = 0x00ff00,
    kBlue = 0x0000ff,
    kYellow = 0xffff00,
    kCyan = 0x00ffff,
    kMagenta = 0xff00ff,
    kPurple = 0x8000ff,
    kOrange = 0xff8000,
};

}  // namespace tessel_test

#endif
