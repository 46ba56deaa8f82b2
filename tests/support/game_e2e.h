// Helpers for driving the real tessel binary on a private Xvfb with XTest:
// drags and clicks with the server's own timing, and locating tiles by the
// colours of the quadrant picture.
#ifndef TESTS_SUPPORT_GAME_E2E_H
#define TESTS_SUPPORT_GAME_E2E_H

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/game_fixture.h"
#include "support/xserver.h"

namespace tessel_test {

// A picture without plain borders (every row and column holds 20 colours),
// so that the automatic crop keeps it whole.
inline gifw::Picture gradient_picture(int w, int h) {
    gifw::Picture pic;
    pic.width = w;
    pic.height = h;
    for (int i = 0; i < 20; i++) {
        pic.palette.push_back(static_cast<unsigned char>(i * 12));
        pic.palette.push_back(static_cast<unsigned char>(255 - i * 12));
        pic.palette.push_back(static_cast<unsigned char>((i * 97) % 256));
    }
    pic.pixels.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            pic.pixels[static_cast<size_t>(y) * w + x] =
                static_cast<unsigned char>(((x * 20) / w + (y * 20) / h) % 20);
    return pic;
}

// Waits until the program has handled every event sent so far. The test
// paints a black and white checkerboard over a 20 x 20 corner of the
// program's window and sends the program an exposure of one of four 6 x 6
// slots in it; the program handles that after all earlier events by
// repainting just that slot. A try lasts until its slot is repainted; if
// anything else in the corner changed meanwhile (a full repaint for an
// earlier event, or the late answer to an earlier try, which repaints
// another slot), the program was not done yet, and the next try takes
// another slot. A try that ends well means every earlier answer has come;
// a settle always ends with one on the first slot, so that the corner looks
// the same after every settle.
inline bool settle(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return false;
    const int x = a.width - 24, y = a.height - 24;
    const int side = 20, size = 6;
    const int slot_x[4] = {2, 12, 2, 12}, slot_y[4] = {2, 2, 12, 12};
    auto marker = [](int i, int j) -> uint32_t { return (i + j) % 2 ? 0xffffffu : 0x000000u; };
    GC gc = XCreateGC(d, w, 0, nullptr);
    XSetSubwindowMode(d, gc, IncludeInferiors);
    std::vector<XPoint> black;
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++)
            if (marker(i, j) == 0) black.push_back({static_cast<short>(x + i), static_cast<short>(y + j)});
    bool settled = false;
    int slot = 0, retries = 0;
    for (int attempt = 0; attempt < 50 && !settled; attempt++) {
        const int sx = slot_x[slot], sy = slot_y[slot];
        auto in_slot = [&](int i, int j) { return i >= sx && i < sx + size && j >= sy && j < sy + size; };
        XSetForeground(d, gc, WhitePixel(d, DefaultScreen(d)));
        XFillRectangle(d, w, gc, x, y, side, side);
        XSetForeground(d, gc, BlackPixel(d, DefaultScreen(d)));
        XDrawPoints(d, w, gc, black.data(), static_cast<int>(black.size()), CoordModeOrigin);
        XSync(d, False);
        XEvent ev{};
        ev.xexpose.type = Expose;
        ev.xexpose.display = d;
        ev.xexpose.window = w;
        ev.xexpose.x = x + sx;
        ev.xexpose.y = y + sy;
        ev.xexpose.width = ev.xexpose.height = size;
        XSendEvent(d, w, False, ExposureMask, &ev);
        XSync(d, False);
        bool border_kept = true;
        const bool repainted = tessel_test::wait_until([&] {
            tessel_test::Image img = tessel_test::read_window(d, w, x, y, side, side);
            if (img.width != side || img.height != side) return false;
            bool slot_changed = false;
            for (int j = 0; j < side; j++)
                for (int i = 0; i < side; i++) {
                    const bool same = img.at(i, j) == marker(i, j);
                    if (in_slot(i, j)) slot_changed |= !same;
                    else border_kept &= same;  // a change seen once counts for the whole try
                }
            return slot_changed;
        });
        if (!repainted) break;
        if (!border_kept) slot = 1 + retries++ % 3;  // not done yet: another slot
        else if (slot != 0) slot = 0;                 // caught up: end on the first slot
        else settled = true;
    }
    XFreeGC(d, gc);
    return settled;
}

// Button held down at window point (fx, fy), moved in `steps` steps to
// (tx, ty) and let go; the server holds the release back long enough that
// it is no click.
// The program is let settle first: a motion queued in front of the press
// would otherwise swallow the motions behind it (the event loop keeps only
// the newest queued motion, wherever it stands in the queue).
inline void drag(Display* d, Window w, unsigned button, int fx, int fy, int tx, int ty, int steps = 6,
                 bool table = true) {
    if (table) settle(d, w);
    tessel_test::fake_motion(d, w, fx, fy);
    if (table) settle(d, w);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XSync(d, False);
    for (int i = 1; i <= steps; i++)
        tessel_test::fake_motion(d, w, fx + (tx - fx) * i / steps, fy + (ty - fy) * i / steps);
    XTestFakeButtonEvent(d, button, False, 250);
    XSync(d, False);
}

// A click: press and release at once.
inline void click(Display* d, Window w, unsigned button, int x, int y, KeySym modifier = NoSymbol) {
    KeyCode mod = modifier != NoSymbol ? XKeysymToKeycode(d, modifier) : 0;
    settle(d, w);
    tessel_test::fake_motion(d, w, x, y);
    settle(d, w);
    if (mod) XTestFakeKeyEvent(d, mod, True, CurrentTime);
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    if (mod) XTestFakeKeyEvent(d, mod, False, CurrentTime);
    XSync(d, False);
}

// Whether two 0xRRGGBB colours are the same up to the precision of the
// visual (a 16-bit TrueColor screen keeps 5 or 6 bits per channel).
inline bool same_colour(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        int ca = (int)((a >> shift) & 255), cb = (int)((b >> shift) & 255);
        if (ca - cb > 12 || cb - ca > 12) return false;
    }
    return true;
}

struct Blob {
    int count = 0;
    double x = 0, y = 0;  // centroid
};

// Pixels of the given colour in an image and their centroid.
inline Blob find(const tessel_test::Image& img, uint32_t rgb) {
    Blob b;
    for (int y = 0; y < img.height; y++) {
        for (int x = 0; x < img.width; x++) {
            if (same_colour(img.at(x, y), rgb)) {
                b.count++;
                b.x += x;
                b.y += y;
            }
        }
    }
    if (b.count) {
        b.x /= b.count;
        b.y /= b.count;
    }
    return b;
}

// Screen angle in degrees (counter-clockwise, y down) of the vector (vx, vy).
inline double screen_angle(double vx, double vy) {
    double a = std::atan2(-vy, vx) * 57.29577951308232;
    return a < 0 ? a + 360 : a;
}

inline double angle_diff(double a, double b) {
    double d = std::fmod(a - b + 540, 360) - 180;
    return std::fabs(d);
}

// Base fixture of the tests of the real binary on a private server of
// W x H, one per screen depth (the test parameter): the test fails in
// SetUp when the server did not start; d is the test's own connection.
template <int W, int H>
class ServerTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok()) << server.error();
        d = server.display();
    }
    XServer server{GetParam(), W, H};
    Display* d = nullptr;
};

// Saves an image as a PPM file, to look at a failure; answers the path.
inline std::string save_ppm(const tessel_test::Image& img, const std::string& name) {
    std::string path = "/tmp/" + name + ".ppm";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return "";
    fprintf(f, "P6 %d %d 255\n", img.width, img.height);
    for (uint32_t c : img.rgb) {
        fputc((int)(c >> 16), f);
        fputc((int)((c >> 8) & 255), f);
        fputc((int)(c & 255), f);
    }
    fclose(f);
    return path;
}

}  // namespace tessel_test

#endif
