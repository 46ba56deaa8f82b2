// The preview window of the real tessel binary on a private Xvfb: opened
// and closed with p and by its close button, painted with the picture
// scaled to a third of the screen, its title counting the tiles down to the
// finish; in the one-window mode and in shape mode.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cctype>
#include <cmath>
#include <memory>

#include "app/preview.h"
#include "support/game_e2e.h"

namespace {

using namespace tessel_test;

constexpr const char* kPreviewTitle = "tessel preview";

// The viewable managed top-level window whose title starts with the
// preview's, 0 when there is none.
Window find_preview(Display* d) {
    Window found = 0, root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; i++) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && !a.override_redirect && a.map_state == IsViewable &&
            window_name(d, kids[i]).rfind(kPreviewTitle, 0) == 0)
            found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
}

Window wait_preview(Display* d) {
    Window w = 0;
    wait_until([&] { return (w = find_preview(d)) != 0; });
    return w;
}

bool preview_gone(Display* d) {
    return wait_until([&] { return find_preview(d) == 0; });
}

// The colour of palette entry `index` of a picture.
uint32_t palette_rgb(const gifw::Picture& pic, int index) {
    const unsigned char* c = &pic.palette[static_cast<size_t>(index) * 3];
    return static_cast<uint32_t>(c[0]) << 16 | static_cast<uint32_t>(c[1]) << 8 | c[2];
}

// Compares the preview with the faces of the picture (each the
// face_w x face_h block at the left edge of `pic`, stacked) scaled to the
// window by nearest pixel centres and set side by side, 8 pixels apart on
// grey50; answers the mismatches.
::testing::AssertionResult shows_faces(Display* d, Window w, const gifw::Picture& pic, int faces, int face_w,
                                       int face_h) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return ::testing::AssertionFailure() << "no preview window";
    const int gap = 8;
    const int fw = (a.width - (faces - 1) * gap) / faces, fh = a.height;
    const uint32_t grey50 = tessel_test::screen_rgb(d, "grey50");
    int bad = 0;
    std::string first;
    wait_until([&] {
        tessel_test::Image img = read_window(d, w);
        bad = 0;
        for (int y = 0; y < fh; y++) {
            for (int x = 0; x < a.width; x++) {
                const int face = x / (fw + gap), fx = x % (fw + gap);
                uint32_t want = grey50;
                if (fx < fw) {
                    const int sx = static_cast<int>(std::floor((fx + 0.5) * face_w / fw));
                    const int sy = face * face_h + static_cast<int>(std::floor((y + 0.5) * face_h / fh));
                    want = palette_rgb(pic, pic.pixels[static_cast<size_t>(sy) * pic.width + sx]);
                }
                if (!same_colour(img.at(x, y), want) && bad++ == 0) {
                    char buf[96];
                    snprintf(buf, sizeof buf, "(%d, %d) is %06x, not %06x", x, y, img.at(x, y), want);
                    first = buf;
                }
            }
        }
        return bad == 0;
    });
    if (bad) return ::testing::AssertionFailure() << bad << " pixels differ, first " << first;
    return ::testing::AssertionSuccess();
}

class PreviewTest : public ServerTest<640, 480> {};

TEST_P(PreviewTest, OpensWithBothFacesAndClosesAgain) {
    // A double-sided picture of two 200 x 200 faces in 20 colours: on a
    // 640 x 480 screen the two faces and their gap fit 213 x 160 at 102 x 102.
    const gifw::Picture pic = tessel_test::gradient_picture(200, 400);
    TesselRun run(&server, {"-file", write_picture(pic, {{0x13, "200x200"}}), "-w", "2", "-h", "2"});
    const Window game = run.window();
    ASSERT_NE(game, 0u);
    EXPECT_EQ(find_preview(d), 0u);

    run.key(XK_p);
    const Window w = wait_preview(d);
    ASSERT_NE(w, 0u);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, w, &a));
    EXPECT_EQ(a.width, 2 * 102 + 8);
    EXPECT_EQ(a.height, 102);
    Window owner = 0;
    EXPECT_TRUE(XGetTransientForHint(d, w, &owner));
    EXPECT_EQ(owner, game);
    EXPECT_TRUE(shows_faces(d, w, pic, 2, 200, 200)) << tessel_test::save_ppm(read_window(d, w), "tessel_preview");
    EXPECT_EQ(window_name(d, w), "tessel preview: 4 tiles left");

    // Covered and uncovered, it paints itself again.
    XSetWindowAttributes attr;
    attr.override_redirect = True;
    attr.background_pixel = BlackPixel(d, DefaultScreen(d));
    Window cover = XCreateWindow(d, DefaultRootWindow(d), a.x, a.y, 60, 60, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &attr);
    XMapRaised(d, cover);
    XSync(d, False);
    XDestroyWindow(d, cover);
    XSync(d, False);
    EXPECT_TRUE(shows_faces(d, w, pic, 2, 200, 200));

    // p again closes it; p opens it again; its close button closes only it.
    run.key(XK_p);
    EXPECT_TRUE(preview_gone(d));
    run.key(XK_p);
    ASSERT_EQ(wait_preview(d), w);
    close_request(d, w);
    EXPECT_TRUE(preview_gone(d));
    EXPECT_FALSE(run.exited());

    // The game goes on and ends as ever.
    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.out(), "terminated\n");
    EXPECT_EQ(run.err(), "");
}

TEST_P(PreviewTest, ShowsTheTwoPlayedFacesOfAPictureOfMore) {
    // Six faces of 100 x 100, three across and two down: the tiles show the
    // top left one and, on their backs, the one below it; so does the preview.
    const gifw::Picture pic = tessel_test::gradient_picture(300, 200);
    TesselRun run(&server, {"-file", write_picture(pic, {{0x13, "100x100"}}), "-w", "2", "-h", "2"});
    ASSERT_NE(run.window(), 0u);
    run.key(XK_p);
    const Window w = wait_preview(d);
    ASSERT_NE(w, 0u);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, w, &a));
    EXPECT_EQ(a.width, 2 * 102 + 8);
    EXPECT_EQ(a.height, 102);
    EXPECT_TRUE(shows_faces(d, w, pic, 2, 100, 100)) << tessel_test::save_ppm(read_window(d, w), "tessel_preview_six");
    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
}

TEST_P(PreviewTest, TitleCountsTheTilesDownToTheFinish) {
    // Three tiles of 100 x 100 in a row, standing 40 pixels apart where
    // they belong: centres at x 50, 190 and 330.
    std::string file = write_picture(quadrant_picture(300, 100));
    TesselRun run(&server, {"-file", file, "-w", "3", "-h", "1", "-setup", "40", "-dist", "0", "-side", "0",
                            "-no_flip", "-no_crop"});
    const Window game = run.window();
    ASSERT_NE(game, 0u);
    run.key(XK_p);
    const Window w = wait_preview(d);
    ASSERT_NE(w, 0u);
    EXPECT_TRUE(wait_until([&] { return window_name(d, w) == "tessel preview: 3 tiles left"; }))
        << window_name(d, w);

    // The middle tile onto its place beside the left one: two are left.
    tessel_test::drag(d, game, 2, 195, 55, 155, 55);
    EXPECT_TRUE(wait_until([&] { return window_name(d, w) == "tessel preview: 2 tiles left"; }))
        << window_name(d, w);
    // The right one onto the pair: one is left, the puzzle finished.
    tessel_test::drag(d, game, 2, 335, 55, 255, 55);
    std::string game_title;
    ASSERT_TRUE(wait_until([&] {
        game_title = run.title();
        return game_title.rfind("no more tiles left at:  ", 0) == 0;
    })) << game_title;
    // The preview tells the same finishing time.
    const std::string at = game_title.substr(game_title.size() - 5);
    EXPECT_TRUE(wait_until([&] { return window_name(d, w) == "tessel preview: finished at " + at; }))
        << window_name(d, w);

    // Opened again after the finish, it still tells it.
    run.key(XK_p);
    ASSERT_TRUE(preview_gone(d));
    run.key(XK_p);
    ASSERT_EQ(wait_preview(d), w);
    EXPECT_EQ(window_name(d, w), "tessel preview: finished at " + at);
    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, PreviewTest, ::testing::Values(24, 8));

TEST(PreviewShapes, OpensOnTheDesktop) {
    // With -shapes the tiles are windows of their own and there is no game
    // window; p typed in a tile opens the preview all the same.
    XServer server(24, 640, 480);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    const gifw::Picture pic = tessel_test::gradient_picture(240, 320);
    TesselRun run(&server, {"-shapes", "-file", write_picture(pic), "-w", "1", "-h", "1", "-setup", "0",
                            "-side", "0"});
    ASSERT_TRUE(wait_until([&] { return tessel_test::tile_windows(d).size() == 1; }));
    const Window tile = tessel_test::tile_windows(d)[0];
    auto type = [&](KeySym key) {
        XSetInputFocus(d, tile, RevertToPointerRoot, CurrentTime);
        tessel_test::fake_key(d, key);
    };
    type(XK_p);
    const Window w = wait_preview(d);
    ASSERT_NE(w, 0u);
    // 240 x 320 fits 213 x 160 at 120 x 160.
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, w, &a));
    EXPECT_EQ(a.width, 120);
    EXPECT_EQ(a.height, 160);
    EXPECT_TRUE(shows_faces(d, w, pic, 1, 240, 320)) << tessel_test::save_ppm(read_window(d, w), "tessel_preview_shapes");
    type(XK_p);
    EXPECT_TRUE(preview_gone(d));
    EXPECT_FALSE(run.exited());
    type(XK_q);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
}

TEST(PreviewSize, LargestThatFitsAThirdOfTheScreen) {
    struct Case {
        int face_w, face_h, faces, screen_w, screen_h;
        int w, h;
    };
    const Case cases[] = {
        {200, 200, 2, 640, 480, 102, 102},    // two faces and their gap across 213
        {240, 320, 1, 640, 480, 120, 160},    // a third of the height
        {300, 100, 1, 640, 480, 213, 71},     // a third of the width
        {20, 10, 1, 900, 900, 300, 150},      // a small picture grows
        {5000, 1, 1, 640, 480, 213, 1},       // never below one pixel
        {0, 0, 0, 640, 480, 160, 160},        // no picture: one square face
        {100, 100, 40, 640, 480, 1, 1},       // more faces than room
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        preview_face_size(c.face_w, c.face_h, c.faces, c.screen_w, c.screen_h, &w, &h);
        EXPECT_EQ(w, c.w) << c.face_w << "x" << c.face_h << " x" << c.faces;
        EXPECT_EQ(h, c.h) << c.face_w << "x" << c.face_h << " x" << c.faces;
    }
}

}  // namespace
