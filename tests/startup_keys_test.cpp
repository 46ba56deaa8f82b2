// Home and End with tiles on the table, through the real program: Home puts
// the tiles' left edge at x = 10 at the normal size, centred vertically;
// End fits all tiles into the window and centres them.
#include <gtest/gtest.h>

#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "support/xserver.h"

namespace {

// Two colours in stripes, so no uniform border is cropped away.
std::string stripes_picture() {
    gifw::Picture pic;
    pic.width = 60;
    pic.height = 80;
    pic.palette = {20, 40, 220, 240, 210, 30};
    pic.pixels.resize(60 * 80);
    for (int i = 0; i < 60 * 80; i++) pic.pixels[static_cast<size_t>(i)] = static_cast<unsigned char>((i / 60 + i % 60) / 5 % 2);
    gifw::Bytes bytes;
    std::string error;
    EXPECT_TRUE(gifw::EncodeGif(pic, gifw::WriteOptions(), &bytes, &error)) << error;
    std::string path = "/tmp/tessel_keys_" + std::to_string(getpid()) + ".gif";
    EXPECT_TRUE(gifw::WriteFile(path, bytes));
    return path;
}

struct Box {
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;  // x2, y2 just past the last pixel
    bool empty() const { return x2 < 0; }
};

// The box of every pixel that is not the bare table at the zoom.
Box tiles_box(Display* d, const xharness::Image& img, int zoom) {
    Box b;
    const uint32_t top = xharness::backdrop_rgb(d, 0, 0, zoom);
    const uint32_t face = xharness::backdrop_rgb(d, 1, 1, zoom);
    const uint32_t bottom = xharness::backdrop_rgb(d, zoom - 1, 0, zoom);
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            int u = x % zoom, v = y % zoom;
            uint32_t want = (u == zoom - 1 || v == zoom - 1) ? bottom : (u == 0 || v == 0) ? top : face;
            if (img.at(x, y) == want) continue;
            if (x < b.x1) b.x1 = x;
            if (y < b.y1) b.y1 = y;
            if (x + 1 > b.x2) b.x2 = x + 1;
            if (y + 1 > b.y2) b.y2 = y + 1;
        }
    return b;
}

class Keys : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        d = server.display();
        run = std::make_unique<xharness::TesselRun>(
            &server, std::vector<std::string>{"-file", stripes_picture(), "-w", "2", "-h", "2", "-setup", "6"});
        w = run->window();
        ASSERT_NE(w, 0u) << run->err();
        XWindowAttributes wa;
        ASSERT_TRUE(XGetWindowAttributes(d, w, &wa));
        win_w = wa.width;
        win_h = wa.height;
    }
    void TearDown() override { unlink(("/tmp/tessel_keys_" + std::to_string(getpid()) + ".gif").c_str()); }

    // Waits until the tiles' box on a table of the zoom satisfies ok.
    bool wait_box(int zoom, const std::function<bool(const Box&)>& ok, Box* seen) {
        return xharness::wait_until([&] {
            *seen = tiles_box(d, xharness::read_window(d, w), zoom);
            return !seen->empty() && ok(*seen);
        });
    }

    xharness::XServer server{24, 800, 600};
    Display* d = nullptr;
    std::unique_ptr<xharness::TesselRun> run;
    Window w = 0;
    int win_w = 0, win_h = 0;
};

TEST_F(Keys, HomePutsTheTilesAtTheLeftAtNormalSize) {
    run->key(XK_KP_Add);
    run->key(XK_Right, true);  // the tiles now stand partly outside the window
    run->key(XK_Up);
    run->key(XK_Home);
    Box b;
    EXPECT_TRUE(wait_box(
        20,
        [&](const Box& x) {
            // The tiles' box starts at 10; what they draw lies within a
            // pixel or two of it (knob outlines, relief).
            return x.x1 >= 7 && x.x1 <= 12 && std::abs((x.y1 + x.y2) - win_h) <= 3 && x.y1 > 0 && x.x2 < win_w &&
                   x.y2 < win_h;
        },
        &b))
        << "box " << b.x1 << "," << b.y1 << " - " << b.x2 << "," << b.y2 << " in " << win_w << "x" << win_h;
}

TEST_F(Keys, EndFitsTheTilesIntoTheWindow) {
    Box start;
    ASSERT_TRUE(wait_box(20, [](const Box&) { return true; }, &start));
    run->key(XK_End);
    // The zoom grows until the tiles fill the window in one direction.
    Box b;
    int zoom = 0;
    ASSERT_TRUE(xharness::wait_until([&] {
        for (int z = 21; z < 200; z++) {
            Box x = tiles_box(d, xharness::read_window(d, w), z);
            // Only the right zoom leaves the table around the tiles intact,
            // so that the box is well inside the window.
            if (!x.empty() && x.x1 > 0 && x.y1 > 0 && x.x2 < win_w && x.y2 < win_h) {
                b = x, zoom = z;
                return true;
            }
        }
        return false;
    })) << "no zoom shows the tiles on a clean table";
    const int bw = b.x2 - b.x1, bh = b.y2 - b.y1;
    EXPECT_LE(std::abs((b.x1 + b.x2) - win_w), 4) << b.x1 << " " << b.x2 << " zoom " << zoom;
    EXPECT_LE(std::abs((b.y1 + b.y2) - win_h), 4) << b.y1 << " " << b.y2 << " zoom " << zoom;
    // Filled to within a zoom step in the tighter direction.
    const double fill = std::max(static_cast<double>(bw) / win_w, static_cast<double>(bh) / win_h);
    EXPECT_GT(fill, 0.9) << bw << "x" << bh << " zoom " << zoom;
    EXPECT_LE(fill, 1.0);
}

}  // namespace
