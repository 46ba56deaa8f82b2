// Makes the README's screenshot with the test harness: the real tessel on
// the bundled picture on a private Xvfb, with the preview open over the
// table's top right corner; that part of the screen is written as a PNG
// file.
//
//   build/tests/make_screenshot doc/screenshot.png
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "png_writer.h"
#include "gif_writer.h"
#include "support/xserver.h"

namespace {

using tessel_test::read_window;
using tessel_test::wait_until;

// The viewable top-level window other than `not_this`, 0 when none.
Window other_window(Display* d, Window not_this) {
    Window found = 0, root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; i++) {
        XWindowAttributes a;
        if (kids[i] != not_this && XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable &&
            !a.override_redirect && !tessel_test::window_name(d, kids[i]).empty())
            found = kids[i];
    }
    if (kids) XFree(kids);
    return found;
}

int fail(const char* what) {
    fprintf(stderr, "make_screenshot: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: make_screenshot FILE.png\n");
        return 2;
    }
    tessel_test::XServer server(24, 1000, 700);
    if (!server.ok()) return fail(server.error().c_str());
    Display* d = server.display();
    tessel_test::TesselRun run(&server, {"-file", std::string(TESSEL_SOURCE_DIR) + "/data/tessel.gif"});
    const Window w = run.window();
    if (!w) return fail("no game window");
    // The tiles are drawn once the table shows more than the bare plates.
    if (!wait_until([&] { return tessel_test::backdrop_mismatches(d, read_window(d, w), 20) > 1000; }))
        return fail("no tiles on the table");
    run.key(XK_p);
    Window preview = 0;
    if (!wait_until([&] { return (preview = other_window(d, w)) != 0; })) return fail("no preview");
    // Both windows painted: the screen stays the same for a while.
    tessel_test::Image screen = read_window(d, DefaultRootWindow(d));
    wait_until([&] {
        tessel_test::Image now = read_window(d, DefaultRootWindow(d));
        const bool same = now.rgb == screen.rgb;
        screen = now;
        return same;
    });
    // The part of the screen that the two windows cover, borders included.
    int right = 0, bottom = 0;
    for (Window win : {w, preview}) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, win, &a)) return fail("a window went away");
        right = std::max(right, a.x + a.width + 2 * a.border_width);
        bottom = std::max(bottom, a.y + a.height + 2 * a.border_width);
    }
    right = std::min(right, screen.width);
    bottom = std::min(bottom, screen.height);
    std::vector<uint8_t> rgba;
    for (int y = 0; y < bottom; y++) {
        for (int x = 0; x < right; x++) {
            const uint32_t c = screen.at(x, y);
            rgba.push_back(static_cast<uint8_t>(c >> 16));
            rgba.push_back(static_cast<uint8_t>(c >> 8));
            rgba.push_back(static_cast<uint8_t>(c));
            rgba.push_back(255);
        }
    }
    run.key(XK_q);
    run.wait_exit();
    const pngw::Bytes png = pngw::EncodePng(right, bottom, rgba);
    if (png.empty() || !gifw::WriteFile(argv[1], png)) return fail("cannot write the file");
    return 0;
}
