// The game played end to end: the real tessel binary on a private Xvfb,
// driven with XTest and watched through its window's pixels and title.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "support/game_e2e.h"

namespace {

using namespace tessel_test;

// Whether `s` is `prefix` followed by a time "MM:SS".
bool is_time_title(const std::string& s, const std::string& prefix) {
    if (s.size() != prefix.size() + 5 || s.compare(0, prefix.size(), prefix) != 0) return false;
    const char* t = s.c_str() + prefix.size();
    return isdigit((unsigned char)t[0]) && isdigit((unsigned char)t[1]) && t[2] == ':' &&
           isdigit((unsigned char)t[3]) && isdigit((unsigned char)t[4]);
}

// The colour of one window pixel; 0xffffffff (no colour) when it cannot be read.
uint32_t pixel(Display* d, Window w, int x, int y) {
    tessel_test::Image img = read_window(d, w, x, y, 1, 1);
    return img.rgb.empty() ? 0xffffffffu : img.at(0, 0);
}

TEST(GamePlay, SmallPuzzlePlayedToTheEnd) {
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    // 3 x 2 tiles of 100 x 100, standing 40 pixels apart where they belong:
    // tile (x, y) has its centre at (50 + 140 x, 50 + 140 y).
    std::string file = write_picture(quadrant_picture(300, 200));
    TesselRun run(&server, {"-file", file, "-w", "3", "-h", "2", "-setup", "40", "-dist", "0", "-side", "0",
                            "-no_flip", "-no_crop"});
    Window w = run.window();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_until([&] { return pixel(d, w, 50, 50) == kRed && pixel(d, w, 330, 190) == kYellow; }));
    EXPECT_TRUE(run.title() == "tessel" || is_time_title(run.title(), "mosaik:  ")) << run.title();

    // Tile (1, 0) onto its place beside tile (0, 0).
    drag(d, w, 2, 195, 55, 155, 55);
    ASSERT_TRUE(wait_until([&] { return pixel(d, w, 175, 50) == kGreen && pixel(d, w, 230, 50) != kGreen; }))
        << tessel_test::save_ppm(read_window(d, w), "tessel_play_first");

    // The two now move as one: dragging tile (0, 0) takes tile (1, 0) along.
    const int D = 400;
    drag(d, w, 2, 45, 45, 45 + D, 45);
    ASSERT_TRUE(wait_until([&] {
        return pixel(d, w, D + 50, 50) == kRed && pixel(d, w, D + 175, 50) == kGreen &&
               pixel(d, w, 50, 50) != kRed && pixel(d, w, 175, 50) != kGreen;
    })) << tessel_test::save_ppm(read_window(d, w), "tessel_play_group");

    // The other tiles onto the group, each to its place in the picture.
    struct Move {
        int cx, cy;     // centre where the tile stands
        int tx, ty;     // centre where it belongs
        int px, py;     // a pixel of the tile at its place
        uint32_t rgb;   // and its colour
    };
    const Move moves[] = {
        {330, 50, D + 250, 50, D + 275, 50, kGreen},
        {50, 190, D + 50, 150, D + 50, 150, kBlue},
        {190, 190, D + 150, 150, D + 175, 150, kYellow},
        {330, 190, D + 250, 150, D + 250, 150, kYellow},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(std::to_string(m.cx) + "," + std::to_string(m.cy));
        EXPECT_NE(run.title().rfind("no more tiles", 0), 0u);
        drag(d, w, 2, m.cx + 5, m.cy + 5, m.tx + 5, m.ty + 5);
        ASSERT_TRUE(wait_until([&] {
            return pixel(d, w, m.px, m.py) == m.rgb && pixel(d, w, m.cx, m.cy) != m.rgb;
        })) << tessel_test::save_ppm(read_window(d, w), "tessel_play_" + std::to_string(m.cx));
    }

    // The whole picture lies assembled at the group's place (the picture of
    // a tile sits one pixel, the relief width, inside its rectangle).
    ASSERT_TRUE(tessel_test::settle(d, w));
    tessel_test::Image img = read_window(d, w, D + 1, 1, 300, 200);
    for (int y = 5; y < 200; y += 10) {
        for (int x = 5; x < 300; x += 10) {
            uint32_t want = (y < 100) ? (x < 150 ? kRed : kGreen) : (x < 150 ? kBlue : kYellow);
            ASSERT_EQ(img.at(x, y), want) << x << "," << y << " " << tessel_test::save_ppm(img, "tessel_play_all");
        }
    }

    // The title announces the end and stays, while the program goes on
    // running. A window that is gone reads as an empty title, so the end of
    // the program is told apart from a rewritten title.
    std::string done;
    ASSERT_TRUE(wait_until([&] {
        done = run.title();
        return is_time_title(done, "no more tiles left at:  ");
    })) << run.title();
    std::string later;
    EXPECT_FALSE(wait_until([&] {
        later = run.title();
        return later != done || run.exited();
    }, 2.5)) << (run.exited() ? "the program ended, status " + std::to_string(run.status()) + ": " + run.err()
                              : "the title became \"" + later + "\" after \"" + done + "\"");

    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
}

TEST(GamePlay, DragQueuedWhileBusyIsNotLost) {
    // While a slow quarter turn runs (one second, -ttb 1) no event is read;
    // a whole drag of another tile queues up behind it. Its motions must not
    // be merged into the pointer motion in front of its press.
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    std::string file = write_picture(quadrant_picture(300, 200));
    TesselRun run(&server, {"-file", file, "-w", "3", "-h", "2", "-setup", "40", "-dist", "0", "-side", "0",
                            "-no_flip", "-no_crop", "-ttb", "1"});
    Window w = run.window();
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(wait_until([&] { return pixel(d, w, 330, 190) == kYellow; }));
    click(d, w, 1, 55, 55);  // tile (0, 0) starts turning
    tessel_test::fake_motion(d, w, 335, 195);
    XTestFakeButtonEvent(d, 2, True, CurrentTime);
    for (int i = 1; i <= 5; i++) tessel_test::fake_motion(d, w, 335, 195 + 20 * i);
    XTestFakeButtonEvent(d, 2, False, 250);
    XSync(d, False);
    ASSERT_TRUE(tessel_test::settle(d, w));
    EXPECT_EQ(pixel(d, w, 330, 290), kYellow) << tessel_test::save_ppm(read_window(d, w), "tessel_busy");
    EXPECT_NE(pixel(d, w, 330, 190), kYellow);
    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
}

class OneTile : public ServerTest<1280, 1024> {
protected:
    // One double-sided tile of 200 x 200 with its centre at (100, 100):
    // front red, green, blue, yellow; back cyan, magenta, purple, orange.
    // On screens of depth 24, 16 and 8 (the three texture mappers).
    void SetUp() override {
        ServerTest::SetUp();
        if (HasFatalFailure()) return;
        std::string file = write_picture(quadrant_picture(200, 200, true), {{0x13, "200x200"}});
        run.reset(new TesselRun(&server, {"-file", file, "-w", "1", "-h", "1", "-setup", "0", "-side", "0",
                                          "-dist", "0"}));
        w = run->window();
        ASSERT_NE(w, 0u);
    }
    // The four quadrant colours around centre (cx, cy), 50 pixels out.
    bool Shows(int cx, int cy, uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
        using tessel_test::same_colour;
        return wait_until([&] {
            return same_colour(pixel(d, w, cx - 50, cy - 50), tl) && same_colour(pixel(d, w, cx + 50, cy - 50), tr) &&
                   same_colour(pixel(d, w, cx - 50, cy + 50), bl) && same_colour(pixel(d, w, cx + 50, cy + 50), br);
        });
    }
    std::unique_ptr<TesselRun> run;
    Window w = 0;
};

TEST_P(OneTile, ClicksTurnAndTurnOver) {
    ASSERT_TRUE(Shows(100, 100, kRed, kGreen, kBlue, kYellow));
    // Left click: a quarter turn counter-clockwise.
    click(d, w, 1, 130, 100);
    EXPECT_TRUE(Shows(100, 100, kGreen, kYellow, kRed, kBlue));
    // Right click: a quarter turn clockwise, back to the start.
    click(d, w, 3, 130, 100);
    EXPECT_TRUE(Shows(100, 100, kRed, kGreen, kBlue, kYellow));
    // Middle click 3 pixels right of the centre: turned over about the
    // vertical line through the pointer; the back face shows, mirrored.
    click(d, w, 2, 103, 101);
    EXPECT_TRUE(Shows(106, 100, kMagenta, kCyan, kOrange, kPurple));
    // CTRL + left click: turned over again, about the press point, and no
    // quarter turn.
    click(d, w, 1, 109, 101, XK_Control_L);
    EXPECT_TRUE(Shows(112, 100, kRed, kGreen, kBlue, kYellow));
    // CTRL + right click.
    click(d, w, 3, 115, 101, XK_Control_L);
    EXPECT_TRUE(Shows(118, 100, kMagenta, kCyan, kOrange, kPurple));
    run->key(XK_q);
    ASSERT_TRUE(run->wait_exit());
    EXPECT_EQ(run->status(), 0);
}

TEST_P(OneTile, RotatingDragTurnsTowardsThePointer) {
    ASSERT_TRUE(Shows(100, 100, kRed, kGreen, kBlue, kYellow));
    // Grabbed 60 pixels right of the centre and pulled down to the right.
    const int px = 480, py = 250;
    drag(d, w, 1, 160, 100, px, py, 12);
    // The tile's right half (green, yellow) now points from its centre to
    // the pointer.
    bool ok = wait_until([&] {
        tessel_test::Image img = read_window(d, w);
        tessel_test::Blob r = tessel_test::find(img, kRed), g = tessel_test::find(img, kGreen), b = tessel_test::find(img, kBlue),
                  y = tessel_test::find(img, kYellow);
        if (!r.count || !g.count || !b.count || !y.count) return false;
        double lx = (r.x + b.x) / 2, ly = (r.y + b.y) / 2, rx = (g.x + y.x) / 2, ry = (g.y + y.y) / 2;
        double cx = (lx + rx) / 2, cy = (ly + ry) / 2;
        double right = tessel_test::screen_angle(rx - lx, ry - ly);
        double to_pointer = tessel_test::screen_angle(px - cx, py - cy);
        // Turned clockwise by a clear amount, towards the pointer.
        return tessel_test::angle_diff(right, to_pointer) < 8 && right > 290 && right < 350;
    });
    EXPECT_TRUE(ok);
    run->key(XK_q);
    ASSERT_TRUE(run->wait_exit());
}

TEST_P(OneTile, KeysPanAndZoomTheTiles) {
    // The green quarter of the tile: its left edge and its width.
    auto green = [&](int* left, int* wide) {
        tessel_test::Image img = read_window(d, w);
        int x1 = img.width, x2 = -1;
        for (int y = 0; y < img.height; y++)
            for (int x = 0; x < img.width; x++)
                if (tessel_test::same_colour(img.at(x, y), kGreen)) {
                    x1 = std::min(x1, x);
                    x2 = std::max(x2, x);
                }
        *left = x1;
        *wide = x2 - x1 + 1;
    };
    auto green_is = [&](int want_left, int want_wide) {
        int left = 0, wide = 0;
        bool ok = wait_until([&] {
            green(&left, &wide);
            return std::abs(left - want_left) <= 1 && std::abs(wide - want_wide) <= 1;
        });
        if (!ok) return ::testing::AssertionFailure() << "green from " << left << ", " << wide << " wide";
        return ::testing::AssertionSuccess();
    };
    // At the start: window columns 101 to 200 (the picture sits one pixel
    // inside the tile's rectangle).
    ASSERT_TRUE(green_is(101, 100));
    // The view moves right by 10 pixels: the tile moves left.
    run->key(XK_Right);
    EXPECT_TRUE(green_is(91, 100));
    // Zoom in by 10 % about the window centre (350, 200): the tile's centre
    // goes from x 90 to 64, and the tile grows to 220 pixels.
    run->key(XK_KP_Add);
    EXPECT_TRUE(green_is(65, 110));
    EXPECT_TRUE(Shows(64, 90, kRed, kGreen, kBlue, kYellow));
    // And back out: the same place and size as before the zoom.
    run->key(XK_minus);
    EXPECT_TRUE(green_is(91, 100));
    // Shift doubles the step of the arrow keys.
    run->key(XK_Left, true);
    EXPECT_TRUE(green_is(111, 100));
    run->key(XK_q);
    ASSERT_TRUE(run->wait_exit());
    EXPECT_EQ(run->status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, OneTile, ::testing::Values(24, 16, 8));

TEST(GameDesktop, TileWindowPaintsItsPicture) {
    // With -shapes the one tile is a window of its own on the desktop; it
    // paints its picture there, and its other face after a turn-over.
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    Window root = DefaultRootWindow(d);
    std::string file = write_picture(quadrant_picture(200, 200, true), {{0x13, "200x200"}});
    TesselRun run(&server, {"-shapes", "-file", file, "-w", "1", "-h", "1", "-setup", "0", "-side", "0",
                            "-dist", "0"});
    ASSERT_TRUE(wait_until([&] { return tessel_test::tile_windows(d).size() == 1; }));
    const Window tile = tessel_test::tile_windows(d)[0];
    // The centre of the tile window (its picture sits inside a relief of one
    // pixel on each side), in desktop coordinates.
    auto centre = [&](int* cx, int* cy) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, tile, &a)) return false;
        *cx = a.x + a.width / 2;
        *cy = a.y + a.height / 2;
        return true;
    };
    auto shows = [&](uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
        return wait_until([&] {
            int cx, cy;
            return centre(&cx, &cy) && pixel(d, root, cx - 50, cy - 50) == tl &&
                   pixel(d, root, cx + 50, cy - 50) == tr && pixel(d, root, cx - 50, cy + 50) == bl &&
                   pixel(d, root, cx + 50, cy + 50) == br;
        });
    };
    EXPECT_TRUE(shows(kRed, kGreen, kBlue, kYellow)) << tessel_test::save_ppm(read_window(d, root), "tessel_desktop");
    // Covered by a window of the test and uncovered again, it repaints the
    // picture where the server has cleared it to its background.
    int cx = 0, cy = 0;
    ASSERT_TRUE(centre(&cx, &cy));
    XSetWindowAttributes attr;
    attr.override_redirect = True;
    attr.background_pixel = BlackPixel(d, DefaultScreen(d));
    Window cover = XCreateWindow(d, root, cx - 80, cy - 80, 160, 160, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &attr);
    XMapRaised(d, cover);
    XSync(d, False);
    XDestroyWindow(d, cover);
    XSync(d, False);
    EXPECT_TRUE(shows(kRed, kGreen, kBlue, kYellow)) << tessel_test::save_ppm(read_window(d, root), "tessel_desktop_exposed");
    // A middle click beside the centre turns it over: the back, mirrored.
    tessel_test::fake_motion(d, root, cx + 3, cy + 1);
    XTestFakeButtonEvent(d, 2, True, CurrentTime);
    XTestFakeButtonEvent(d, 2, False, CurrentTime);
    XSync(d, False);
    EXPECT_TRUE(shows(kMagenta, kCyan, kOrange, kPurple)) << tessel_test::save_ppm(read_window(d, root), "tessel_desktop_back");
}

TEST(GameSeeds, SameSeedSameCutOtherSeedOtherCut) {
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    std::string file = write_picture(quadrant_picture(300, 200));
    auto shot = [&](const std::string& seed) {
        TesselRun run(&server, {"-file", file, "-w", "3", "-h", "2", "-setup", "30", "-side", "0", "-no_flip",
                                "-no_crop", "-rand", seed});
        Window w = run.window();
        EXPECT_NE(w, 0u);
        EXPECT_TRUE(wait_until([&] { return pixel(d, w, 40, 40) == kRed; }));
        tessel_test::Image img = read_window(d, w);
        run.key(XK_q);
        EXPECT_TRUE(run.wait_exit());
        return img.rgb;
    };
    std::vector<uint32_t> a = shot("0"), b = shot("0"), c = shot("5");
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
}

}  // namespace
