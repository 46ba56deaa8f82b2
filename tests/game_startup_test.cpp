// Start-up of the real binary: the sizes, tile counts and window size it
// derives from the picture and the options, and the program's own
// extension blocks in a picture file made by the project's GIF writer.
#include <gtest/gtest.h>

#include <algorithm>

#include <X11/extensions/shape.h>

#include "support/game_e2e.h"

namespace {

using namespace tessel_test;

struct Geometry {
    int width = 0, height = 0;
};

Geometry window_size(Display* d, Window w) {
    XWindowAttributes a;
    Geometry g;
    if (XGetWindowAttributes(d, w, &a)) {
        g.width = a.width;
        g.height = a.height;
    }
    return g;
}

// Runs tessel on the picture until its window is up, then quits it; answers
// what it printed and the window size.
struct Outcome {
    std::string out, err;
    int status = -1;
    Geometry size;
};

Outcome run_once(XServer* server, const std::vector<std::string>& args) {
    Outcome o;
    TesselRun run(server, args);
    Window w = run.window();
    if (w) {
        o.size = window_size(server->display(), w);
        run.key(XK_q);
    }
    EXPECT_TRUE(run.wait_exit());
    o.out = run.out();
    o.err = run.err();
    o.status = run.status();
    return o;
}

TEST(GameStartup, SizesFromPictureAndOptions) {
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    const std::string landscape = write_picture(tessel_test::gradient_picture(640, 480));
    const std::string portrait = write_picture(tessel_test::gradient_picture(300, 400));
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> options;
        const char* image_size;  // "original image size" line
        int tiles;
        int win_w, win_h;
    };
    const Case cases[] = {
        {"turned upright", landscape, {}, "480 640", 24, 1272, 1004},
        {"-no_flip", landscape, {"-no_flip"}, "640 480", 24, 1272, 760},
        {"-ts", portrait, {"-ts", "100"}, "300 400", 12, 950, 650},
        {"-w", portrait, {"-w", "10"}, "300 400", 130, 915, 610},
        {"-ww", portrait, {"-ww", "600"}, "300 400", 24, 1272, 1003},
        {"-ww -wh", portrait, {"-ww", "600", "-wh", "400"}, "300 400", 24, 1272, 631},
        // The picture's own options are in force before it is turned.
        {"-no_flip in the picture", write_picture(tessel_test::gradient_picture(640, 480), {{0x10, "-no_flip"}}), {},
         "640 480", 24, 1272, 760},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-verbose", "-file", c.file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        Outcome o = run_once(&server, args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_NE(o.out.find(std::string("original image size: ") + c.image_size + "\n"), std::string::npos)
            << o.out;
        EXPECT_NE(o.out.find("number of tiles: " + std::to_string(c.tiles) + "\n"), std::string::npos) << o.out;
        EXPECT_EQ(o.size.width, c.win_w);
        EXPECT_EQ(o.size.height, c.win_h);
    }
}

TEST(GameStartup, OptionTextAndCommentOfThePicture) {
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    const gifw::Picture pic = tessel_test::gradient_picture(300, 400);
    struct Case {
        const char* name;
        std::vector<gifw::Block> blocks;
        std::vector<std::string> options;
        std::string want_out;  // must appear on standard output
        int tiles;             // 0: the program ends with the usage text
    };
    const Case cases[] = {
        {"options override the command line", {{0x10, "-w 2 -h 3"}}, {"-w", "5"}, "", 6},
        {"comment printed as it is", {{0xfe, "a comment with %d and %s"}}, {}, "a comment with %d and %s\n", 24},
        // The comment comes before the diagnostics about the picture.
        {"both", {{0xfe, "made for tests"}, {0x10, "-ts 100"}}, {}, "made for tests\noriginal image size: 300 400\n", 12},
        {"two spaces", {{0x10, "-w  2"}}, {}, "usage  : tessel [<options>]\n", 0},
        {"trailing space", {{0x10, "-w 2 "}}, {}, "usage  : tessel [<options>]\n", 0},
        {"no blocks", {}, {}, "", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-verbose", "-file", write_picture(pic, c.blocks)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        if (c.tiles) {
            Outcome o = run_once(&server, args);
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_NE(o.out.find(c.want_out), std::string::npos) << o.out;
            EXPECT_NE(o.out.find("number of tiles: " + std::to_string(c.tiles) + "\n"), std::string::npos)
                << o.out;
        } else {
            TesselRun run(&server, args);
            ASSERT_TRUE(run.wait_exit());
            EXPECT_EQ(run.status(), 0);
            EXPECT_NE(run.out().find(c.want_out), std::string::npos) << run.out();
        }
    }
}

TEST(GameStartup, BundledPicturesPlay) {
    // The pictures the play command and the installation use: the game
    // starts on them and shows tiles on the table.
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    for (const char* name : {"tessel.gif", "tessel-double.gif"}) {
        SCOPED_TRACE(name);
        TesselRun run(&server, {"-file", std::string(TESSEL_SOURCE_DIR) + "/data/" + name});
        Window w = run.window();
        ASSERT_NE(w, 0u) << run.err();
        EXPECT_TRUE(wait_until([&] {
            return tessel_test::backdrop_mismatches(d, read_window(d, w), 20) > 1000;
        }));
        run.key(XK_q);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.status(), 0);
        EXPECT_EQ(run.err(), "");
    }
}

TEST(GameStartup, TilesFarOffEveryScreen) {
    // A huge straight-setup gap puts tiles at table positions beyond the
    // range of an int: the game still starts, answers its keys and ends
    // cleanly (the sanitizer build would stop at an overflow).
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    for (const char* gap : {"2147483647", "1000000000"}) {
        SCOPED_TRACE(gap);
        TesselRun run(&server, {"-file", write_picture(quadrant_picture(300, 200)), "-w", "2", "-h", "2",
                                "-setup", gap});
        ASSERT_NE(run.window(), 0u) << run.err();
        for (KeySym key : {XK_End, XK_Home, XK_Right, XK_q}) run.key(key);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.status(), 0);
        EXPECT_EQ(run.err(), "");
    }
}

TEST(GameStartup, MalformedStraightCutEndsTheProgram) {
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    TesselRun run(&server, {"-file", write_picture(quadrant_picture(300, 200), {{0x12, "01002"}})});
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.err(), "*** image error in extension 0x12\n");
}

TEST(GameStartup, StraightCutHasNoKnob) {
    // Two tiles side by side, 40 pixels apart. Without the straight cut a
    // knob of one of them reaches into the gap; with the record 010011 (from
    // grid point (1, 0) one step down) the cut between them is a straight
    // line and the gap shows only the table.
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    for (int straight = 0; straight < 2; straight++) {
        SCOPED_TRACE(straight ? "straight" : "knobbed");
        std::vector<gifw::Block> blocks;
        if (straight) blocks.push_back({0x12, "010011"});
        TesselRun run(&server, {"-file", write_picture(quadrant_picture(200, 100), blocks), "-w", "2", "-h", "1",
                                "-setup", "40", "-dist", "0", "-side", "0", "-no_flip", "-no_crop"});
        Window w = run.window();
        ASSERT_NE(w, 0u);
        ASSERT_TRUE(wait_until([&] { return read_window(d, w, 50, 50, 1, 1).at(0, 0) == kRed; }));
        // The gap: window columns 104 to 135 beside the rows of the tiles.
        tessel_test::Image gap = read_window(d, w, 104, 2, 32, 96);
        int tile_pixels = 0;
        for (uint32_t c : gap.rgb)
            if (c == kRed || c == kGreen) tile_pixels++;
        if (straight) {
            EXPECT_EQ(tile_pixels, 0);
        } else {
            EXPECT_GT(tile_pixels, 50);
        }
        run.key(XK_q);
        ASSERT_TRUE(run.wait_exit());
    }
}

TEST(GameShapes, TilesAreShapedWindowsOnTheRoot) {
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    Window root = DefaultRootWindow(d);
    // Two tiles of the 3 x 2 puzzle are missing (extension 0x11); shape mode
    // asked for by the picture itself (extension 0x10).
    struct Case {
        const char* missing;
        bool from_picture;
        size_t windows;
    };
    const Case cases[] = {{nullptr, false, 6}, {"00000201", false, 4}, {nullptr, true, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing ? c.missing : c.from_picture ? "from the picture" : "none");
        std::vector<gifw::Block> blocks;
        if (c.missing) blocks.push_back({0x11, c.missing});
        if (c.from_picture) blocks.push_back({0x10, "-shapes"});
        std::vector<std::string> args = {"-file", write_picture(quadrant_picture(300, 200), blocks), "-w", "3",
                                         "-h", "2", "-setup", "40", "-dist", "0", "-side", "0", "-no_flip",
                                         "-no_crop"};
        if (!c.from_picture) args.insert(args.begin(), "-shapes");
        TesselRun run(&server, args);
        ASSERT_TRUE(wait_until([&] { return tessel_test::tile_windows(d).size() == c.windows; }))
            << tessel_test::tile_windows(d).size();
        if (c.missing || c.from_picture) continue;
        // The window under the centre of tile (2, 1), at (330, 190).
        auto window_at = [&](int x, int y) {
            for (Window t : tessel_test::tile_windows(d)) {
                XWindowAttributes a;
                XGetWindowAttributes(d, t, &a);
                if (x >= a.x && x < a.x + a.width && y >= a.y && y < a.y + a.height) return t;
            }
            return Window(0);
        };
        // Each tile window is shaped to its tile.
        for (Window tw : tessel_test::tile_windows(d)) {
            Bool bounding = False, clip = False;
            int bx, by, cx, cy;
            unsigned bw, bh, cw, ch;
            ASSERT_TRUE(XShapeQueryExtents(d, tw, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch));
            EXPECT_TRUE(bounding);
            int n = 0, order = 0;
            XRectangle* r = XShapeGetRectangles(d, tw, ShapeBounding, &n, &order);
            if (r) XFree(r);
            EXPECT_GT(n, 10);  // knobs and sockets: far from one rectangle
        }
        Window t = window_at(330, 190);
        ASSERT_NE(t, 0u);
        XWindowAttributes before;
        XGetWindowAttributes(d, t, &before);
        tessel_test::drag(d, root, 2, 335, 195, 335, 295, 6, false);
        EXPECT_TRUE(wait_until([&] {
            XWindowAttributes a;
            return XGetWindowAttributes(d, t, &a) && a.x == before.x && a.y == before.y + 100;
        }));
        // Tile (1, 0) dropped beside tile (0, 0) joins it: its window goes.
        Window absorbed = window_at(190, 50);
        ASSERT_NE(absorbed, 0u);
        tessel_test::drag(d, root, 2, 195, 55, 155, 55, 6, false);
        EXPECT_TRUE(wait_until([&] { return tessel_test::tile_windows(d).size() == 5; }));
        std::vector<Window> left = tessel_test::tile_windows(d);
        EXPECT_EQ(std::find(left.begin(), left.end(), absorbed), left.end());
    }
}

}  // namespace
