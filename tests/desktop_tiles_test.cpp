// Shape mode with a table of many tiles, on the real binary: every tile
// window comes up shaped, painted and stacked in the order the tiles were
// made, pans move them all and keep their stacking, a tile low in the stack
// still takes a press, other clients' windows are left alone, and the end
// leaves the bare desktop.
#include <gtest/gtest.h>

#include <X11/extensions/shape.h>
#include <csignal>

#include <algorithm>
#include <vector>

#include "support/game_e2e.h"

namespace {

using namespace tessel_test;

constexpr int kAcross = 20, kDown = 15;

struct TileWindow {
    Window id = 0;
    int x = 0, y = 0;
    std::vector<XRectangle> shape;  // the bounding shape, window coordinates
};

std::vector<TileWindow> tile_geometry(Display* d) {
    std::vector<TileWindow> out;
    for (Window w : tile_windows(d)) {
        TileWindow t;
        t.id = w;
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a)) continue;
        t.x = a.x;
        t.y = a.y;
        int n = 0, order = 0;
        XRectangle* r = XShapeGetRectangles(d, w, ShapeBounding, &n, &order);
        if (r) {
            t.shape.assign(r, r + n);
            XFree(r);
        }
        out.push_back(t);
    }
    return out;
}

// For every screen pixel the index (bottom first) of the topmost tile whose
// shape holds it, or -1.
std::vector<int> top_tile_map(const std::vector<TileWindow>& tiles, int sw, int sh) {
    std::vector<int> owner(size_t(sw) * sh, -1);
    for (size_t i = 0; i < tiles.size(); i++)
        for (const XRectangle& r : tiles[i].shape)
            for (int y = std::max(0, tiles[i].y + r.y); y < std::min(sh, tiles[i].y + r.y + r.height); y++)
                for (int x = std::max(0, tiles[i].x + r.x); x < std::min(sw, tiles[i].x + r.x + r.width); x++)
                    owner[size_t(y) * sw + x] = int(i);
    return owner;
}

bool picture_colour(uint32_t c) { return c == kRed || c == kGreen || c == kBlue || c == kYellow; }

// The pixels of `shown` on a tile that show neither the picture nor the
// relief (white, black), so the tile window's grey background; the first
// of them at (*x, *y).
int unpainted(const Image& shown, const std::vector<int>& owner, int sw, int sh, int* x, int* y) {
    int grey = 0;
    for (int py = 0; py < sh; py++)
        for (int px = 0; px < sw; px++) {
            const uint32_t c = shown.at(px, py);
            if (owner[size_t(py) * sw + px] < 0 || picture_colour(c) || c == 0xffffff || c == 0) continue;
            if (grey++ == 0) {
                *x = px;
                *y = py;
            }
        }
    return grey;
}

// Whether, soon, every screen pixel of a tile shows the picture or the
// relief, none the tile window's grey background.
bool all_painted(Display* d, const std::vector<int>& owner, int sw, int sh, const char* shot) {
    int grey = 0, first_x = -1, first_y = -1;
    const bool ok = wait_until([&] {
        grey = unpainted(read_window(d, DefaultRootWindow(d)), owner, sw, sh, &first_x, &first_y);
        return grey == 0;
    });
    if (!ok)
        ADD_FAILURE() << grey << " pixels neither picture nor relief, first at " << first_x << "," << first_y << " "
                      << save_ppm(read_window(d, DefaultRootWindow(d)), shot);
    return ok;
}

enum class End { key_q, sigterm };

struct Case {
    const char* name;
    bool foreign_unmapped;  // another client's window waits unmapped on the root
    End end;
    int picture_w, picture_h;  // one wider than half the screen starts with the End key's view
};

class DesktopTiles : public ::testing::TestWithParam<Case> {};

TEST_P(DesktopTiles, AppearShapedPaintedStackedAndPressable) {
    const Case& c = GetParam();
    XServer server(24, 1280, 1024);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    const Window root = DefaultRootWindow(d);
    const int sw = server.width(), sh = server.height();
    Window foreign = 0;
    if (c.foreign_unmapped) {
        XSetWindowAttributes attr;
        attr.override_redirect = True;
        foreign = XCreateWindow(d, root, 10, 10, 60, 60, 0, CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect, &attr);
    }
    XSync(d, False);
    const Image bare = read_window(d, root);

    const std::string file = write_picture(quadrant_picture(c.picture_w, c.picture_h));
    TesselRun run(&server, {"-shapes", "-file", file, "-w", std::to_string(kAcross), "-h", std::to_string(kDown)});
    const size_t n = size_t(kAcross) * kDown;
    ASSERT_TRUE(wait_until([&] { return run.exited() || tile_windows(d).size() == n; }))
        << tile_windows(d).size() << " " << run.err();
    ASSERT_FALSE(run.exited()) << run.err();
    if (foreign) {
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(d, foreign, &a));
        EXPECT_EQ(a.map_state, IsUnmapped);
    }

    const std::vector<TileWindow> tiles = tile_geometry(d);
    ASSERT_EQ(tiles.size(), n);
    for (size_t i = 0; i < n; i++) {
        // Knobs and sockets: far from one rectangle.
        EXPECT_GT(tiles[i].shape.size(), 4u) << "tile window " << i;
        // The program makes the tiles' windows in the order the tiles join
        // the stack, and Xlib numbers one client's windows upwards: bottom
        // to top, the numbers rise.
        if (i > 0) {
            EXPECT_GT(tiles[i].id, tiles[i - 1].id) << "tile window " << i;
        }
        // A start with the End key's view brings every tile onto the screen.
        if (2 * c.picture_w > sw) {
            for (const XRectangle& r : tiles[i].shape) {
                const int x1 = tiles[i].x + r.x, y1 = tiles[i].y + r.y;
                EXPECT_TRUE(x1 >= 0 && y1 >= 0 && x1 + r.width <= sw && y1 + r.height <= sh)
                    << "tile window " << i << " at " << tiles[i].x << "," << tiles[i].y << " shows " << x1 << ","
                    << y1 << " " << r.width << "x" << r.height << " off the screen";
            }
        }
    }

    // Every pixel a tile window shows is its picture or its relief, none the
    // window's grey background: each tile was painted after its mapping.
    const std::vector<int> owner = top_tile_map(tiles, sw, sh);
    EXPECT_TRUE(all_painted(d, owner, sw, sh, "tessel_desktop_many"));
    // What the server paints by itself where a tile window comes into
    // sight, before the program answers the exposure, is the tile's
    // picture too: cleared to its background without an exposure, every
    // tile still shows it.
    for (const TileWindow& t : tiles) XClearArea(d, t.id, 0, 0, 0, 0, False);
    XSync(d, False);
    int grey_x = -1, grey_y = -1;
    const Image cleared = read_window(d, root);
    EXPECT_EQ(unpainted(cleared, owner, sw, sh, &grey_x, &grey_y), 0)
        << "grey background, first at " << grey_x << "," << grey_y << " "
        << save_ppm(cleared, "tessel_desktop_cleared");

    // A pan key moves every tile window by the same step, keeps their
    // stacking and paints them again. The keys go to the tile the pointer
    // entered last (it takes the focus), wherever the pointer is now.
    int on_x = -1, on_y = -1;
    for (int i = 0; i < sw * sh && on_x < 0; i++)
        if (owner[size_t(i)] >= 0) {
            on_x = i % sw;
            on_y = i / sw;
        }
    fake_motion(d, root, on_x, on_y);
    const Window entered = tiles[size_t(owner[size_t(on_y) * sw + on_x])].id;
    EXPECT_TRUE(wait_until([&] {
        Window f = 0;
        int revert = 0;
        XGetInputFocus(d, &f, &revert);
        return f == entered;
    }));
    int off = sw * sh - 1;
    while (off >= 0 && owner[size_t(off)] >= 0) off--;
    ASSERT_GE(off, 0) << "no bare desktop";
    fake_motion(d, root, off % sw, off / sw);
    fake_key(d, XK_Right);
    std::vector<TileWindow> panned;
    EXPECT_TRUE(wait_until([&] {
        panned = tile_geometry(d);
        if (panned.size() != n) return false;
        for (size_t i = 0; i < n; i++)
            if (panned[i].id != tiles[i].id || panned[i].x != tiles[i].x - 10 || panned[i].y != tiles[i].y)
                return false;
        return true;
    }));
    ASSERT_EQ(panned.size(), n);
    EXPECT_TRUE(all_painted(d, top_tile_map(panned, sw, sh), sw, sh, "tessel_desktop_panned"));
    fake_key(d, XK_Left);
    EXPECT_TRUE(wait_until([&] {
        const std::vector<TileWindow> back = tile_geometry(d);
        return back.size() == n && back.front().x == tiles.front().x && back.back().x == tiles.back().x;
    }));
    EXPECT_TRUE(all_painted(d, owner, sw, sh, "tessel_desktop_back"));

    // The lowest tile that shows a picture pixel takes a press there: it
    // comes on top and follows the drag.
    const Image shown = read_window(d, root);
    int pick = -1, px = 0, py = 0;
    for (int y = 0; y < sh && pick < 0; y++)
        for (int x = 0; x < sw; x++) {
            const int o = owner[size_t(y) * sw + x];
            if (o >= 0 && o < int(n / 10) && picture_colour(shown.at(x, y))) {
                pick = o;
                px = x;
                py = y;
                break;
            }
        }
    ASSERT_GE(pick, 0) << "no tile of the bottom tenth shows its picture";
    for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw; x++) {
            const int o = owner[size_t(y) * sw + x];
            if (o >= 0 && o < pick && picture_colour(shown.at(x, y))) {
                pick = o;
                px = x;
                py = y;
            }
        }
    const TileWindow& low = tiles[size_t(pick)];
    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
    fake_motion(d, root, px, py);
    XTestFakeButtonEvent(d, 2, True, CurrentTime);
    XSync(d, False);
    for (int i = 1; i <= 4; i++) fake_motion(d, root, px + 10 * i, py + 5 * i);
    EXPECT_TRUE(wait_until([&] {
        XWindowAttributes a;
        return XGetWindowAttributes(d, low.id, &a) && a.x == low.x + 40 && a.y == low.y + 20;
    })) << "tile window " << pick << " of " << n;
    EXPECT_EQ(tile_windows(d).back(), low.id);
    XTestFakeButtonEvent(d, 2, False, 250);
    XSync(d, False);
    // The stack still holds it where it was; a pan (up by 10) keeps it on
    // top all the same, unless the drop joined it to a neighbour.
    const TileWindow& middle = tiles[n / 2];
    fake_key(d, XK_Down);
    EXPECT_TRUE(wait_until([&] {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, low.id, &a)) return true;
        XWindowAttributes m;
        return XGetWindowAttributes(d, middle.id, &m) && m.y == middle.y - 10 && tile_windows(d).back() == low.id;
    }));

    if (c.end == End::key_q) {
        fake_key(d, XK_q);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.status(), 0);
        EXPECT_EQ(run.out(), "terminated\n");
    } else {
        run.signal(SIGTERM);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.status(), 1000 + SIGTERM);
    }
    EXPECT_EQ(run.err(), "");
    XSync(d, False);
    EXPECT_TRUE(tile_windows(d).empty());
    // The bare desktop again, nothing left over it.
    const Image after = read_window(d, root);
    EXPECT_TRUE(after.rgb == bare.rgb) << save_ppm(after, "tessel_desktop_after");
    if (foreign) {
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(d, foreign, &a));
        EXPECT_EQ(a.map_state, IsUnmapped);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopTiles,
                         ::testing::Values(Case{"AloneQuitByKey", false, End::key_q, 600, 450},
                                           Case{"BesideAnUnmappedWindowEndedBySignal", true, End::sigterm, 600, 450},
                                           Case{"WiderThanHalfTheScreen", false, End::key_q, 1500, 1600}),
                         [](const auto& instance) { return std::string(instance.param.name); });

}  // namespace
