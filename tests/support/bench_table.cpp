/*
 * Plays the game's table inside the calling process, working on the program's own globals for
 * display, window, picture and layout. show_table hands the loader to open_table, and
 * close_and_drain ends the round on the same connection.
 */
#include "support/bench_table.h"

#include <algorithm>

#include "app/setup_sizes.h"
#include "app/tessel.h"
#include "base/handles.h"
#include "base/settings.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "support/pictures.h"

namespace tessel_test {

std::string banded_picture(int w, int h) {
    gifw::Picture pic;
    pic.width = w;
    pic.height = h;
    for (int i = 0; i < 64; i++) {
        pic.palette.push_back((unsigned char)(i * 4));
        pic.palette.push_back((unsigned char)(255 - i * 4));
        pic.palette.push_back((unsigned char)((i * 37) % 256));
    }
    pic.pixels.resize((size_t)w * h);
    // Bands are 7 pixels wide and 5 high: (14, 5) gets 2 + 3 = colour 5.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) pic.pixels[(size_t)y * w + x] = (unsigned char)(((x / 7) + (y / 5) * 3) % 64);
    return WriteGifOrExit(pic);
}

void show_table(Display* d, const std::function<void()>& load) {
    TableSetup setup;
    setup.display = d;
    setup.load_picture = load;
    open_table(setup);
    // Selected before mapping, or the first Expose could be missed and XWindowEvent would block.
    XSelectInput(dpy, win, ExposureMask);
    XMapRaised(dpy, win);
    XEvent ev;
    XWindowEvent(dpy, win, ExposureMask, &ev);
}

void load_picture_at(const char* file, int w, int h, int tiles_x, int tiles_y) {
    filename = file;
    pm = new GifPixmap(port, filename, 0);
    width = w;
    height = h;
    pm->CreateData(width, height);
    // Set before compute_layout, which is passed only the screen size.
    dx = tiles_x;
    dy = tiles_y;
    compute_layout(DisplayWidth(dpy, scr), DisplayHeight(dpy, scr));
}

int drain_events() {
    int n = 0;
    // XPending doesn't wait, so events still on their way aren't counted.
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        n++;
    }
    return n;
}

void close_and_drain() {
    close_table();
    drain_events();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // An even count gives the upper middle: 1, 2, 3, 4 yields 3.
    return v[v.size() / 2];
}

}  // namespace tessel_test
