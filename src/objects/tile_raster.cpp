#include "objects/tile_raster.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/settings.h"
#include "stack/composite.h"

namespace {

// ceil(num / den) for den > 0, for either sign of num.
inline long long ceil_div(long long num, long long den) {
    const long long q = num / den;
    return q + ((num % den) > 0 ? 1 : 0);
}

// Buffers each painting thread reuses from tile to tile.
struct Scratch {
    std::vector<int> row_count;
    std::vector<int> crossings;
    std::vector<uint8_t> mask;
    std::vector<uint32_t> picture;  // room for 4-byte pixels; 2-byte ones use part
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

void fill_polygon_into(const int* xs, const int* ys, int n, int w, int h, uint8_t* mask, Scratch& s) {
    std::memset(mask, 0, static_cast<size_t>(w) * static_cast<size_t>(h));
    if (n < 2 || w <= 0 || h <= 0) return;
    // Every non-horizontal edge crosses the rows from its upper end on, its
    // lower end excluded; the crossings are gathered per row.
    s.row_count.assign(static_cast<size_t>(h) + 1, 0);
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 == n ? 0 : i + 1;
        int y0 = ys[i], y1 = ys[j];
        if (y0 == y1) continue;
        if (y0 > y1) std::swap(y0, y1);
        const int a = std::max(y0, 0), b = std::min(y1, h);
        for (int y = a; y < b; ++y) ++s.row_count[static_cast<size_t>(y) + 1];
    }
    for (int y = 0; y < h; ++y) s.row_count[static_cast<size_t>(y) + 1] += s.row_count[static_cast<size_t>(y)];
    s.crossings.resize(static_cast<size_t>(s.row_count[static_cast<size_t>(h)]));
    std::vector<int> fill(s.row_count.begin(), s.row_count.end() - 1);
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 == n ? 0 : i + 1;
        long long x0 = xs[i], y0 = ys[i], x1 = xs[j], y1 = ys[j];
        if (y0 == y1) continue;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const long long dy = y1 - y0, dx = x1 - x0;
        const int a = static_cast<int>(std::max<long long>(y0, 0)), b = static_cast<int>(std::min<long long>(y1, h));
        // The first pixel centre at or right of the crossing: a centre on
        // the edge belongs to the side whose inside lies to its right.
        for (int y = a; y < b; ++y) {
            const long long c = ceil_div(x0 * dy + (y - y0) * dx, dy);
            const long long held = std::max<long long>(-1, std::min<long long>(c, w));
            s.crossings[static_cast<size_t>(fill[static_cast<size_t>(y)]++)] = static_cast<int>(held);
        }
    }
    for (int y = 0; y < h; ++y) {
        int* first = s.crossings.data() + s.row_count[static_cast<size_t>(y)];
        int* last = s.crossings.data() + s.row_count[static_cast<size_t>(y) + 1];
        std::sort(first, last);
        uint8_t* row = mask + static_cast<size_t>(y) * static_cast<size_t>(w);
        // A centre is inside when an odd number of crossings lie at or left of it.
        for (int* c = first; c + 1 < last; c += 2) {
            const int x0 = std::max(c[0], 0), x1 = std::min(c[1], w);
            if (x1 > x0) std::memset(row + x0, 1, static_cast<size_t>(x1 - x0));
        }
    }
}

template <class Pixel>
void picture_of(const TileRaster& t, Pixel* out) {
    if (!t.copy) {
        TextureTarget dst{reinterpret_cast<unsigned char*>(out), static_cast<long>(t.width) * static_cast<long>(sizeof(Pixel)),
                          t.width, t.height};
        map_texture<Pixel>(t.src, dst, t.map);
        return;
    }
    // An area copy: what lies outside the picture is undefined there; black here.
    for (int y = 0; y < t.height; ++y) {
        Pixel* row = out + static_cast<size_t>(y) * static_cast<size_t>(t.width);
        const int sy = t.copy_y + y;
        if (sy < 0 || sy >= t.src.height) {
            std::fill(row, row + t.width, Pixel(0));
            continue;
        }
        const Pixel* src = reinterpret_cast<const Pixel*>(t.src.data + sy * t.src.bytes_per_line);
        for (int x = 0; x < t.width; ++x) {
            const int sx = t.copy_x + x;
            row[x] = sx >= 0 && sx < t.src.width ? src[sx] : Pixel(0);
        }
    }
}

template <class Pixel>
void paint_relief(const TileRaster& t, const ArgbConverter& conv, const TableCanvas& c, const uint8_t* mask,
                  const Pixel* picture) {
    const int s = t.shadow;
    const int sw = t.width + 2 * s, sh = t.height + 2 * s;
    const int x0 = std::max(t.left, c.left), x1 = std::min(t.left + sw, c.left + c.width);
    const int y0 = std::max({t.top, c.top, c.row_begin}), y1 = std::min({t.top + sh, c.top + c.height, c.row_end});
    for (int wy = y0; wy < y1; ++wy) {
        const int ry = wy - t.top;
        uint32_t* out = c.data + static_cast<long>(wy - c.top) * c.stride - c.left;
        for (int wx = x0; wx < x1; ++wx) {
            const int rx = wx - t.left;
            // The server's steps in their order, the last that covers a
            // pixel wins: the light rims (0 .. s-1), the dark ones
            // (s+1 .. 2s), the picture (s).
            auto at = [&](int i) {
                const int mx = rx - i, my = ry - i;
                return mx >= 0 && my >= 0 && mx < t.width && my < t.height &&
                       mask[static_cast<size_t>(my) * static_cast<size_t>(t.width) + static_cast<size_t>(mx)];
            };
            if (at(s)) {
                out[wx] = conv.Convert(picture[static_cast<size_t>(ry - s) * static_cast<size_t>(t.width) +
                                               static_cast<size_t>(rx - s)]);
                continue;
            }
            bool dark = false, light = false;
            for (int i = s + 1; i <= 2 * s && !dark; ++i) dark = at(i);
            if (dark) {
                out[wx] = conv.black;
                continue;
            }
            for (int i = 0; i < s && !light; ++i) light = at(i);
            if (light) out[wx] = conv.white;
        }
    }
}

struct ConverterCache {
    Display* display = nullptr;
    std::string name;
    int mode = -1;
    ArgbConverter conv;
    std::vector<uint32_t> table;
};

// A channel of `bits` bits widened to 8 by repeating its bits, as Render
// reads a narrower format.
uint32_t widen(uint32_t v, int bits) {
    uint32_t out = 0;
    int have = 0;
    while (have < 8) {
        out = (out << bits) | v;
        have += bits;
    }
    return (out >> (have - 8)) & 0xff;
}

int mask_shift(unsigned long m) {
    int s = 0;
    while (m && !(m & 1)) {
        m >>= 1;
        ++s;
    }
    return s;
}

int mask_bits(unsigned long m) {
    int b = 0;
    for (; m; m >>= 1) b += static_cast<int>(m & 1);
    return b;
}

}  // namespace

void fill_polygon_mask(const int* xs, const int* ys, int n, int w, int h, uint8_t* mask) {
    fill_polygon_into(xs, ys, n, w, h, mask, scratch());
}

const ArgbConverter& argb_converter() {
    static ConverterCache cache;
    if (cache.display == dpy && dpy && cache.name == DisplayString(dpy) && cache.mode == texture_mode)
        return cache.conv;
    cache = ConverterCache{};
    cache.display = dpy;
    cache.mode = texture_mode;
    if (!dpy || !composite_formats()) return cache.conv;
    cache.name = DisplayString(dpy);
    const Visual* v = DefaultVisual(dpy, scr);
    const int depth = DefaultDepth(dpy, scr);
    const bool rgb888 = v->red_mask == 0xff0000 && v->green_mask == 0xff00 && v->blue_mask == 0xff;
    if ((depth == 24 || depth == 32) && texture_mode == 3 && rgb888) {
        cache.conv.bytes = 4;
    } else if (depth == 16 && texture_mode == 2) {
        cache.table.resize(65536);
        const unsigned long masks[3] = {v->red_mask, v->green_mask, v->blue_mask};
        for (uint32_t px = 0; px < 65536; ++px) {
            uint32_t argb = 0xff000000u;
            for (int k = 0; k < 3; ++k) {
                const int sh = mask_shift(masks[k]), bits = mask_bits(masks[k]);
                const uint32_t c = bits ? widen((px & masks[k]) >> sh, bits) : 0;
                argb |= c << (16 - 8 * k);
            }
            cache.table[px] = argb;
        }
        cache.conv.bytes = 2;
        cache.conv.table16 = cache.table.data();
    } else {
        return cache.conv;
    }
    cache.conv.white = cache.conv.Convert(static_cast<uint32_t>(WhitePixel(dpy, scr)));
    cache.conv.black = cache.conv.Convert(static_cast<uint32_t>(BlackPixel(dpy, scr)));
    return cache.conv;
}

void paint_tile_raster(const TileRaster& t, const ArgbConverter& conv, const TableCanvas& canvas) {
    if (t.width <= 0 || t.height <= 0 || !conv.bytes) return;
    const int s = t.shadow;
    if (t.left >= canvas.left + canvas.width || t.left + t.width + 2 * s <= canvas.left ||
        t.top >= std::min(canvas.top + canvas.height, canvas.row_end) ||
        t.top + t.height + 2 * s <= std::max(canvas.top, canvas.row_begin))
        return;
    Scratch& sc = scratch();
    const size_t area = static_cast<size_t>(t.width) * static_cast<size_t>(t.height);
    if (sc.mask.size() < area) sc.mask.resize(area);
    if (sc.picture.size() < area) sc.picture.resize(area);
    fill_polygon_into(t.xs, t.ys, t.points, t.width, t.height, sc.mask.data(), sc);
    if (conv.bytes == 2) {
        uint16_t* pic = reinterpret_cast<uint16_t*>(sc.picture.data());
        picture_of<uint16_t>(t, pic);
        paint_relief<uint16_t>(t, conv, canvas, sc.mask.data(), pic);
    } else {
        uint32_t* pic = sc.picture.data();
        picture_of<uint32_t>(t, pic);
        paint_relief<uint32_t>(t, conv, canvas, sc.mask.data(), pic);
    }
}
