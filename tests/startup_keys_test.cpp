// The view keys with tiles on the table, through the real program: Home puts
// the tiles' left edge at x = 10 at the normal size, centred vertically;
// End fits all tiles into the window and centres them; every pan and zoom
// key, main and keypad, moves or scales the view by its step.
#include <gtest/gtest.h>

#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/pictures.h"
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
    return tessel_test::WriteGif(pic);
}

struct Box {
    int x1 = 1 << 30, y1 = 1 << 30, x2 = -1, y2 = -1;  // x2, y2 just past the last pixel
    bool empty() const { return x2 < 0; }
};

// The box of every pixel that is not the bare table at the zoom.
Box tiles_box(Display* d, const tessel_test::Image& img, int zoom) {
    Box b;
    const uint32_t top = tessel_test::backdrop_rgb(d, 0, 0, zoom);
    const uint32_t face = tessel_test::backdrop_rgb(d, 1, 1, zoom);
    const uint32_t bottom = tessel_test::backdrop_rgb(d, zoom - 1, 0, zoom);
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

// A 2 x 2 puzzle in its solved order, gap() pixels between the tiles.
class Keys : public ::testing::Test {
protected:
    virtual int gap() const { return 6; }
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        d = server.display();
        picture = stripes_picture();
        run = std::make_unique<tessel_test::TesselRun>(
            &server, std::vector<std::string>{"-file", picture, "-w", "2", "-h", "2", "-setup",
                                              std::to_string(gap())});
        w = run->window();
        ASSERT_NE(w, 0u) << run->err();
        XWindowAttributes wa;
        ASSERT_TRUE(XGetWindowAttributes(d, w, &wa));
        win_w = wa.width;
        win_h = wa.height;
    }
    void TearDown() override {
        if (!picture.empty()) unlink(picture.c_str());
    }

    // Waits until the tiles' box on a table of the zoom satisfies ok.
    bool wait_box(int zoom, const std::function<bool(const Box&)>& ok, Box* seen) {
        return tessel_test::wait_until([&] {
            *seen = tiles_box(d, tessel_test::read_window(d, w), zoom);
            return !seen->empty() && ok(*seen);
        });
    }

    tessel_test::XServer server{24, 800, 600};
    Display* d = nullptr;
    std::string picture;
    std::unique_ptr<tessel_test::TesselRun> run;
    Window w = 0;
    int win_w = 0, win_h = 0;
};

// The main keys and their keypad twins.
class KeyPair : public Keys, public ::testing::WithParamInterface<KeySym> {};
using HomeKey = KeyPair;
using EndKey = KeyPair;

TEST_P(HomeKey, PutsTheTilesAtTheLeftAtNormalSize) {
    run->key(XK_KP_Add);
    run->key(XK_Right, true);  // the tiles now stand partly outside the window
    run->key(XK_Up);
    run->key(GetParam());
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

TEST_P(EndKey, FitsTheTilesIntoTheWindow) {
    Box start;
    ASSERT_TRUE(wait_box(20, [](const Box&) { return true; }, &start));
    run->key(GetParam());
    // The zoom grows until the tiles fill the window in one direction.
    Box b;
    int zoom = 0;
    ASSERT_TRUE(tessel_test::wait_until([&] {
        for (int z = 21; z < 200; z++) {
            Box x = tiles_box(d, tessel_test::read_window(d, w), z);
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

INSTANTIATE_TEST_SUITE_P(MainAndKeypad, HomeKey, ::testing::Values(XK_Home, XK_KP_Home));
INSTANTIATE_TEST_SUITE_P(MainAndKeypad, EndKey, ::testing::Values(XK_End, XK_KP_End));

// Tiles far apart: the zoom that would fit them is 3 or less, so End only
// centres the view on them, which here leaves the bare table in sight.
class FarApart : public Keys {
protected:
    int gap() const override { return 2000; }
};

TEST_F(FarApart, EndNeverZoomsToThreeOrLess) {
    Box start;
    ASSERT_TRUE(wait_box(20, [](const Box&) { return true; }, &start));  // tile (0, 0) in sight
    run->key(XK_End);
    int bad = -1;
    EXPECT_TRUE(tessel_test::wait_until([&] {
        bad = tessel_test::backdrop_mismatches(d, tessel_test::read_window(d, w), 20);
        return bad == 0;
    })) << bad << " pixels are not plates of 20";
}

// Each pan key moves the view by 10 pixels, 20 with Shift: the tiles move
// the other way by as much. (Shift turns the keypad keys into digits, so
// they are pressed without it.)
TEST_F(Keys, PanKeysMoveTheView) {
    struct Case {
        KeySym key;
        bool shift;
        int dx, dy;  // how the tiles move
    };
    const Case cases[] = {
        {XK_Left, false, 10, 0},   {XK_KP_Left, false, 10, 0},  {XK_Right, true, -20, 0},  {XK_KP_Right, false, -10, 0},
        {XK_Left, true, 20, 0},    {XK_Right, false, -10, 0},   {XK_Down, false, 0, -10},  {XK_Up, true, 0, 20},
        {XK_KP_Down, false, 0, -10}, {XK_Down, true, 0, -20},   {XK_KP_Up, false, 0, 10},  {XK_Up, false, 0, 10},
    };
    // First the tiles are moved off the window's edges, which cut their
    // knobs: from then on every pixel of them is in sight.
    run->key(XK_Left, true);
    run->key(XK_Left, true);
    run->key(XK_Up, true);
    run->key(XK_Up);
    Box at;
    ASSERT_TRUE(wait_box(20, [](const Box& b) { return b.x1 > 20 && b.y1 > 25; }, &at))
        << at.x1 << "," << at.y1 << " - " << at.x2 << "," << at.y2;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(XKeysymToString(c.key)) + (c.shift ? " with Shift" : ""));
        Box want = at;
        want.x1 += c.dx, want.x2 += c.dx, want.y1 += c.dy, want.y2 += c.dy;
        run->key(c.key, c.shift);
        Box seen;  // each step starts where the one before ended
        ASSERT_TRUE(wait_box(
            20,
            [&](const Box& b) { return b.x1 == want.x1 && b.x2 == want.x2 && b.y1 == want.y1 && b.y2 == want.y2; },
            &seen))
            << "box " << seen.x1 << "," << seen.y1 << " - " << seen.x2 << "," << seen.y2 << ", want " << want.x1
            << "," << want.y1 << " - " << want.x2 << "," << want.y2;
        at = want;
    }
}

// Each zoom key changes the plates by 2 (the table beside the tiles shows
// them); the zoom-out keys only above a zoom of 5.
TEST_F(Keys, ZoomKeysChangeThePlates) {
    struct Case {
        KeySym key;
        bool shift;
        int zoom;  // afterwards
    };
    const Case cases[] = {
        // "+" is a shifted key, "-" shifted is "_": each is typed as it comes.
        {XK_Prior, false, 22},     {XK_KP_Prior, false, 24},      {XK_plus, true, 28},        {XK_KP_Add, false, 30},
        {XK_minus, false, 28},     {XK_Next, false, 26},          {XK_KP_Next, false, 24},    {XK_KP_Subtract, false, 22},
        {XK_Next, true, 18},       {XK_Prior, true, 22},          {XK_KP_Subtract, true, 18}, {XK_Next, true, 14},
        {XK_Next, true, 10},       {XK_KP_Subtract, true, 6},     {XK_minus, false, 4},       {XK_Next, false, 4},
        {XK_KP_Next, false, 4},    {XK_KP_Subtract, false, 4},    {XK_KP_Add, false, 6},
    };
    const int strip = 40;  // the right edge of the window: no tile reaches it
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(XKeysymToString(c.key)) + (c.shift ? " with Shift" : ""));
        run->key(c.key, c.shift);
        int bad = -1;  // each step starts from the zoom the one before reached
        ASSERT_TRUE(tessel_test::wait_until([&] {
            bad = tessel_test::backdrop_mismatches(d, tessel_test::read_window(d, w, win_w - strip, 0, strip, win_h),
                                                c.zoom, win_w - strip, 0);
            return bad == 0;
        })) << bad << " pixels are not plates of " << c.zoom;
    }
}

// In the shaped-window mode the tiles are the program's only windows: the
// one the pointer enters takes the keyboard focus, so that keys reach the
// program wherever the pointer rests on a tile.
TEST(ShapedKeys, EnteredTileTakesTheFocus) {
    tessel_test::XServer server(24, 800, 600);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    tessel_test::TesselRun run(&server, {"-shapes", "-file", stripes_picture(), "-w", "2", "-h", "2", "-setup", "100"});
    // The tile windows: override-redirect children of the root.
    std::vector<Window> tiles;
    ASSERT_TRUE(tessel_test::wait_until([&] {
        tiles = tessel_test::tile_windows(d);
        return tiles.size() == 4;
    })) << tiles.size() << " tile windows";
    for (Window t : {tiles.front(), tiles.back()}) {
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(d, t, &a));
        tessel_test::fake_motion(d, t, a.width / 2, a.height / 2);  // the tile's centre lies on its shape
        Window focus = 0;
        int revert = 0;
        EXPECT_TRUE(tessel_test::wait_until([&] {
            XGetInputFocus(d, &focus, &revert);
            return focus == t;
        })) << "focus on " << focus << ", not on the tile " << t;
    }
    tessel_test::fake_key(d, XK_Escape);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.out(), "terminated\n");
}

// A picture whose tiles the first layout puts where the window does not
// show them (wider than half the screen, or taller than the screen): the
// game starts with the view of the End key, and every tile is in sight.
// Each tile of the picture has a colour of its own.
std::string tiles_picture(int w, int h, int across, int down) {
    gifw::Picture pic;
    pic.width = w;
    pic.height = h;
    for (int i = 0; i < across * down; i++) {
        pic.palette.push_back(static_cast<unsigned char>(20 + 9 * i));
        pic.palette.push_back(static_cast<unsigned char>(250 - 7 * i));
        pic.palette.push_back(static_cast<unsigned char>(30 + (i * 53) % 200));
    }
    pic.pixels.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pic.pixels[static_cast<size_t>(y) * w + x] =
                static_cast<unsigned char>((y * down / h) * across + x * across / w);
    return tessel_test::WriteGif(pic);
}

// The colour of tile i of tiles_picture.
uint32_t tile_colour(int i) {
    return (uint32_t(20 + 9 * i) & 0xff) << 16 | (uint32_t(250 - 7 * i) & 0xff) << 8 | uint32_t(30 + (i * 53) % 200);
}

// Shape mode: the first moment all n tile windows are on the desktop, each
// lies wholly on the screen, its shape included (the windows show once,
// where they start). Answers false after reporting what is wrong.
bool tile_windows_on_screen(Display* d, size_t n, tessel_test::TesselRun* run) {
    std::vector<Window> tiles;
    if (!tessel_test::wait_until([&] {
            tiles = tessel_test::tile_windows(d);
            return run->exited() || tiles.size() == n;
        }) ||
        tiles.size() != n) {
        ADD_FAILURE() << tiles.size() << " of " << n << " tile windows: " << run->err();
        return false;
    }
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    bool on = true;
    for (Window t : tiles) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, t, &a)) continue;
        int count = 0, order = 0;
        XRectangle* r = XShapeGetRectangles(d, t, ShapeBounding, &count, &order);
        for (int i = 0; i < count; i++) {
            const int x = a.x + r[i].x, y = a.y + r[i].y;
            if (x >= 0 && y >= 0 && x + r[i].width <= sw && y + r[i].height <= sh) continue;
            ADD_FAILURE() << "tile window at " << a.x << "," << a.y << " shows " << r[i].width << "x" << r[i].height
                          << " at " << x << "," << y << ", off the screen";
            on = false;
            break;
        }
        if (r) XFree(r);
    }
    return on;
}

TEST(StartView, TilesBeyondTheWindowStartWithTheEndView) {
    // In shape mode the screen is the table: a tile there starts wholly on
    // it, also one the table window would show only in part.
    const struct {
        const char* what;
        bool shapes;
        int w, h, across, down;
    } cases[] = {
        {"wider than half the screen", false, 1600, 1700, 3, 3},
        {"taller than the screen", false, 150, 3000, 2, 16},
        {"shape mode, wider than half the screen", true, 1600, 1700, 3, 3},
        {"shape mode, taller than the screen", true, 150, 3000, 2, 16},
        {"shape mode, wider than half the screen, tiles over its edges", true, 400, 500, 3, 3},
        {"shape mode, taller than the screen, tiles over its edges", true, 200, 2000, 2, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tessel_test::XServer server(24, 640, 480);
        ASSERT_TRUE(server.ok()) << server.error();
        Display* d = server.display();
        const std::string file = tiles_picture(c.w, c.h, c.across, c.down);
        std::vector<std::string> args = {"-file", file, "-no_flip", "-w", std::to_string(c.across), "-h",
                                         std::to_string(c.down)};
        if (c.shapes) args.insert(args.begin(), "-shapes");
        tessel_test::TesselRun run(&server, args);
        const int n = c.across * c.down;
        Window w = DefaultRootWindow(d);
        if (c.shapes) {
            EXPECT_TRUE(tile_windows_on_screen(d, size_t(n), &run));
        } else {
            w = run.window();
            ASSERT_NE(w, 0u) << run.err();
        }
        std::vector<int> seen;
        EXPECT_TRUE(tessel_test::wait_until([&] {
            const tessel_test::Image img = tessel_test::read_window(d, w);
            seen.assign(n, 0);
            for (int i = 0; i < n; i++) seen[i] = std::count(img.rgb.begin(), img.rgb.end(), tile_colour(i)) > 0;
            return std::count(seen.begin(), seen.end(), 1) == n;
        })) << std::count(seen.begin(), seen.end(), 1) << " of " << n << " tiles in sight";
        unlink(file.c_str());
    }
}

}  // namespace
