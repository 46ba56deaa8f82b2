/*
 * Does the arithmetic between a loaded picture and its puzzle, and splits the picture's option
 * text into words. Sizes travel through shared settings: compute_image_size settles width and
 * height, and compute_layout divides by them, so it must run second. Both overwrite the settings
 * they read, with 0 meaning not given.
 */
#include "app/setup_sizes.h"

#include <cstdio>
#include <cstring>

#include "base/fatal.h"
#include "base/settings.h"

void split_option_text(const char* text, const char* argv0, std::vector<char>* buffer,
                       std::vector<char*>* args) {
    size_t l0 = strlen(argv0);
    size_t lt = strlen(text);
    // Sized once for both strings and their end zeros, since args keeps pointers into it that a
    // later growth would invalidate.
    buffer->assign(l0 + 1 + lt + 1, 0);
    char* b = buffer->data();
    memcpy(b, argv0, l0 + 1);
    char* t = b + l0 + 1;
    memcpy(t, text, lt + 1);

    args->clear();
    args->push_back(b);
    args->push_back(t);
    for (char* c = t; *c; c++) {
        if (*c == ' ') {
            *c = 0;
            args->push_back(c + 1);
        }
    }
}

void compute_image_size(int face_w, int face_h) {
    if (face_w < 1 || face_h < 1) {
        fatal(0, "*** image has no pixels\n");
    }
    // A negative size counts as not given.
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    if (width == 0 && height == 0) {
        width = face_w;
        height = face_h;
    } else if (width == 0) {
        // The product is widened before it can overflow: a face of 800 x 600 with height 300 gives
        // width 400.
        width = (int)((long long)face_w * height / face_h);
    } else if (height == 0) {
        height = (int)((long long)face_h * width / face_w);
    }
    if (width < 1) width = 1;
    if (height < 1) height = 1;
}

void compute_layout(int display_w, int display_h) {
    if (dx == 0 || dy == 0) {
        if (dy) {
            dx = (int)((long long)width * dy / height);
        } else if (dx) {
            dy = (int)((long long)height * dx / width);
        } else if (tile_size) {
            dx = width / tile_size;
            dy = height / tile_size;
        }
    }
    // Also catches a tile_size larger than the picture, which divides to 0.
    if (dx <= 0 || dy <= 0) {
        dx = 4;
        dy = 6;
    }
    // Every tile keeps at least one pixel in each direction.
    if (dx > width) dx = width;
    if (dy > height) dy = height;
    // Far more tiles than anyone can play would only exhaust the memory of
    // the program and the server.
    if ((long long)dx * dy > kMaxTiles) {
        fatal(0, "*** too many tiles: %d x %d (at most %d)\n", dx, dy, kMaxTiles);
    }
    if (verbose) printf("number of tiles: %d\n", dx * dy);

    offy = (height / dy) / 2;
    // Height 600 with 6 rows on a 768 screen: 7 gaps of 50 overrun 748, so offy becomes 148 / 7 =
    // 21.
    if (offy * (dy + 1) + height > display_h - 20) offy = (display_h - height - 20) / (dy + 1);

    offx = (width / dx) / 2;
    win_size_x = offx + 2 * (offx * dx + width);
    if (win_size_x > display_w - 8) {
        win_size_x = display_w - 8;
        if (offx * (dx + 1) + 2 * width > display_w - 8)
            offx = (display_w - 8 - 2 * width) / (dx + 1);
    }
    if (win_size_x < 1) win_size_x = 1;
    tile_size = width / dx;
}
