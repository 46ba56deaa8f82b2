#include "objects/tile_raster.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/handles.h"
#include "base/settings.h"
#include "stack/composite.h"

namespace {

// floor(num / den) for den > 0, for either sign of num.
inline long long floor_div(long long num, long long den) {
    const long long q = num / den;
    return q - ((num % den) < 0 ? 1 : 0);
}

// Buffers each painting thread reuses from tile to tile.
struct Scratch {
    std::vector<int> row_count;
    std::vector<int> crossings;
    std::vector<int> row_fill;
    std::vector<int> span_begin, span_end;
    std::vector<uint8_t> mask;
    std::vector<uint32_t> picture;  // room for 4-byte pixels; 2-byte ones use part
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// The scans below look at a canvas row where most pixels are usually
// covered already, so they test 4 or 16 pixels at once where SSE2 is there.
#ifdef __SSE2__
inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// One bit per pixel of the 16 at `row`: set where the pixel is clear (0).
inline int clear_bits16(const uint32_t* row) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c01 = _mm_packs_epi32(_mm_cmpeq_epi32(load128(row), zero), _mm_cmpeq_epi32(load128(row + 4), zero));
    const __m128i c23 =
        _mm_packs_epi32(_mm_cmpeq_epi32(load128(row + 8), zero), _mm_cmpeq_epi32(load128(row + 12), zero));
    return _mm_movemask_epi8(_mm_packs_epi16(c01, c23));
}

// One bit per byte of `v`: set where the byte is not 0.
inline int nonzero_bits16(__m128i v) { return ~_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) & 0xffff; }

// The same for the 16 bytes at `m`.
inline int set_bits16(const uint8_t* m) { return nonzero_bits16(load128(m)); }
#endif

// The first x in [x, end) where the canvas row is clear, else end.
inline int next_clear(const uint32_t* row, int x, int end) {
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= end; x += 4) {
        const int m = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(load128(row + x), zero)));
        if (m) return x + __builtin_ctz(static_cast<unsigned>(m));
    }
#endif
    for (; x < end; ++x)
        if (!row[x]) return x;
    return end;
}

// The first x in [a, b) inside the mask and clear on the canvas, else b.
inline int first_open(const uint8_t* m, const uint32_t* row, int a, int b) {
#ifdef __SSE2__
    for (; a + 16 <= b; a += 16) {
        const int set = set_bits16(m + a);
        if (!set) continue;
        const int hit = set & clear_bits16(row + a);
        if (hit) return a + __builtin_ctz(static_cast<unsigned>(hit));
    }
#endif
    while (a < b && !(m[a] && !row[a])) ++a;
    return a;
}

// One past the last x in [a, b) inside the mask and clear on the canvas,
// else a.
inline int last_open_end(const uint8_t* m, const uint32_t* row, int a, int b) {
#ifdef __SSE2__
    for (; b - 16 >= a; b -= 16) {
        const int set = set_bits16(m + b - 16);
        if (!set) continue;
        const int hit = set & clear_bits16(row + b - 16);
        if (hit) return b - 16 + (32 - __builtin_clz(static_cast<unsigned>(hit)));
    }
#endif
    while (b > a && !(m[b - 1] && !row[b - 1])) --b;
    return b;
}

// The fill into a mask whose rows are `stride` bytes apart, of its rows
// [first, last) only; the caller clears it.
void fill_polygon_into(const int* xs, const int* ys, int n, int w, int h, int first, int last, long stride,
                       uint8_t* mask, Scratch& s) {
    if (n < 2 || w <= 0 || h <= 0) return;
    first = std::max(first, 0);
    last = std::min(last, h);
    // Every non-horizontal edge crosses the rows from its upper end on, its
    // lower end excluded; the crossings are gathered per row.
    // An edge over rows [a, b) adds one at a and takes it back at b; the
    // running sum is then each row's count, and its running sum the offsets.
    std::vector<int>& change = s.row_fill;
    change.assign(static_cast<size_t>(h) + 1, 0);
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 == n ? 0 : i + 1;
        int y0 = ys[i], y1 = ys[j];
        if (y0 > y1) std::swap(y0, y1);
        const int a = std::max(y0, first), b = std::min(y1, last);
        if (a >= b) continue;
        ++change[static_cast<size_t>(a)];
        --change[static_cast<size_t>(b)];
    }
    s.row_count.resize(static_cast<size_t>(h) + 1);
    s.row_count[0] = 0;
    for (int y = 0, count = 0; y < h; ++y) {
        count += change[static_cast<size_t>(y)];
        s.row_count[static_cast<size_t>(y) + 1] = s.row_count[static_cast<size_t>(y)] + count;
    }
    s.crossings.resize(static_cast<size_t>(s.row_count[static_cast<size_t>(h)]));
    std::vector<int>& fill = s.row_fill;
    fill.assign(s.row_count.begin(), s.row_count.end() - 1);
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 == n ? 0 : i + 1;
        long long x0 = xs[i], y0 = ys[i], x1 = xs[j], y1 = ys[j];
        if (y0 == y1) continue;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        const long long dy = y1 - y0, dx = x1 - x0;
        const int a = static_cast<int>(std::max<long long>(y0, first)),
                  b = static_cast<int>(std::min<long long>(y1, last));
        // The first pixel centre at or right of the crossing: a centre on
        // the edge belongs to the side whose inside lies to its right.
        // The crossing's x is (x0 dy + (y - y0) dx) / dy, kept as a whole
        // part and a remainder in [0, dy) and stepped by dx / dy a row.
        if (a >= b) continue;
        const long long num = x0 * dy + (a - y0) * dx;
        long long whole = floor_div(num, dy), rest = num - whole * dy;
        const long long step = b - a > 1 ? floor_div(dx, dy) : 0, step_rest = dx - step * dy;
        for (int y = a; y < b; ++y) {
            const long long c = whole + (rest > 0 ? 1 : 0);
            whole += step;
            rest += step_rest;
            if (rest >= dy) {
                rest -= dy;
                ++whole;
            }
            const long long held = std::max<long long>(-1, std::min<long long>(c, w));
            s.crossings[static_cast<size_t>(fill[static_cast<size_t>(y)]++)] = static_cast<int>(held);
        }
    }
    for (int y = first; y < last; ++y) {
        int* begin = s.crossings.data() + s.row_count[static_cast<size_t>(y)];
        int* end = s.crossings.data() + s.row_count[static_cast<size_t>(y) + 1];
        std::sort(begin, end);
        uint8_t* row = mask + static_cast<long>(y) * stride;
        // A centre is inside when an odd number of crossings lie at or left of it.
        for (int* c = begin; c + 1 < end; c += 2) {
            const int x0 = std::max(c[0], 0), x1 = std::min(c[1], w);
            if (x1 > x0) std::memset(row + x0, 1, static_cast<size_t>(x1 - x0));
        }
    }
}

// The tile's picture, rows [row_begin, row_end) of it, and of row y at
// least the pixels from span_begin[y] up to span_end[y].
template <class Pixel>
void picture_of(const TileRaster& t, Pixel* out, int row_begin, int row_end, const int* span_begin,
                const int* span_end) {
    if (!t.copy) {
        TextureTarget dst{reinterpret_cast<unsigned char*>(out), static_cast<long>(t.width) * static_cast<long>(sizeof(Pixel)),
                          t.width, t.height, row_begin, row_end, span_begin, span_end};
        map_texture<Pixel>(t.src, dst, t.map);
        return;
    }
    // An area copy: what lies outside the picture is undefined there; black here.
    for (int y = row_begin; y < row_end; ++y) {
        Pixel* row = out + static_cast<size_t>(y) * static_cast<size_t>(t.width);
        const int sy = t.copy_y + y;
        if (sy < 0 || sy >= t.src.height) {
            std::fill(row, row + t.width, Pixel(0));
            continue;
        }
        const Pixel* src = reinterpret_cast<const Pixel*>(t.src.data + static_cast<long>(sy) * t.src.bytes_per_line);
        for (int x = span_begin[y]; x < span_end[y]; ++x) {
            const int sx = t.copy_x + x;
            row[x] = sx >= 0 && sx < t.src.width ? src[sx] : Pixel(0);
        }
    }
}

// Paints the window rectangle [x0, x1) x [y0, y1) of the relief where the
// canvas is still clear: tiles are painted from the top down, and a pixel
// keeps the first, topmost, tile that sets it. `mask` holds the tile's
// mask with a clear border of 2 s pixels on every side, rows `stride`
// bytes apart: relief pixel (rx, ry) under the mask shifted by (i, i) is
// mask[(ry - i + 2s) * stride + rx - i + 2s].
template <class Pixel>
void paint_relief(const TileRaster& t, const ArgbConverter& conv, const TableCanvas& c, const uint8_t* mask,
                  long stride, const Pixel* picture, int x0, int x1, int y0, int y1) {
    const int s = t.shadow;
    const int rx0 = x0 - t.left, rx1 = x1 - t.left;
    thread_local std::vector<const uint8_t*> shift_rows;
    const int shifts = 2 * s + 1;
    shift_rows.resize(static_cast<size_t>(shifts));
    const uint8_t** shifted = shift_rows.data();
    for (int wy = y0; wy < y1; ++wy) {
        const int ry = wy - t.top;
        // The mask under each shift (i, i) of the relief's steps.
        for (int i = 0; i < shifts; ++i) shifted[i] = mask + static_cast<long>(ry - i + 2 * s) * stride + (2 * s - i);
        const Pixel* pic = picture + static_cast<long>(ry - s) * t.width - s;
        uint32_t* out = c.data + static_cast<long>(wy - c.top) * c.stride - c.left + t.left;
        int rx = rx0;
#ifdef __SSE2__
        // 16 pixels at a time: which are clear, and which of them the
        // picture, a dark or a light rim covers.
        for (; rx + 16 <= rx1; rx += 16) {
            const int clear = clear_bits16(out + rx);
            if (!clear) continue;
            const int picture_bits = set_bits16(shifted[s] + rx);
            __m128i dark = _mm_setzero_si128(), light = _mm_setzero_si128();
            for (int i = s + 1; i < shifts; ++i) dark = _mm_or_si128(dark, load128(shifted[i] + rx));
            for (int i = 0; i < s; ++i) light = _mm_or_si128(light, load128(shifted[i] + rx));
            const int dark_bits = nonzero_bits16(dark);
            int todo = clear & (picture_bits | dark_bits | nonzero_bits16(light));
            for (; todo; todo &= todo - 1) {
                const int k = __builtin_ctz(static_cast<unsigned>(todo));
                const int x = rx + k;
                out[x] = (picture_bits >> k) & 1 ? conv.Convert(pic[x]) : (dark_bits >> k) & 1 ? conv.black : conv.white;
            }
        }
#endif
        for (; rx < rx1; ++rx) {
            if (out[rx]) continue;  // a tile above has it
            // The server's steps in their order, the last that covers a
            // pixel wins: the light rims (shifts 0 .. s-1), the dark ones
            // (s+1 .. 2s), the picture (s).
            if (shifted[s][rx]) {
                out[rx] = conv.Convert(pic[rx]);
                continue;
            }
            bool dark = false;
            for (int i = s + 1; i < shifts && !dark; ++i) dark = shifted[i][rx];
            if (dark) {
                out[rx] = conv.black;
                continue;
            }
            bool light = false;
            for (int i = 0; i < s && !light; ++i) light = shifted[i][rx];
            if (light) out[rx] = conv.white;
        }
    }
}

// Keyed by the connection, the server's name, the depth and the visual's
// layout: a server started after another one stopped may get the same
// name and the connection the same address.
struct ConverterCache {
    Display* display = nullptr;
    std::string name;
    int mode = -1, depth = 0;
    unsigned long masks[3] = {0, 0, 0};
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
    std::memset(mask, 0, static_cast<size_t>(w) * static_cast<size_t>(h));
    fill_polygon_into(xs, ys, n, w, h, 0, h, w, mask, scratch());
}

const ArgbConverter& argb_converter() {
    static ConverterCache cache;
    const Visual* v = dpy ? DefaultVisual(dpy, scr) : nullptr;
    const int depth = dpy ? DefaultDepth(dpy, scr) : 0;
    if (cache.display == dpy && dpy && cache.name == DisplayString(dpy) && cache.mode == texture_mode &&
        cache.depth == depth && cache.masks[0] == v->red_mask && cache.masks[1] == v->green_mask &&
        cache.masks[2] == v->blue_mask)
        return cache.conv;
    cache = ConverterCache{};
    cache.display = dpy;
    cache.mode = texture_mode;
    if (!dpy || !composite_formats()) return cache.conv;
    cache.name = DisplayString(dpy);
    cache.depth = depth;
    cache.masks[0] = v->red_mask;
    cache.masks[1] = v->green_mask;
    cache.masks[2] = v->blue_mask;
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

bool canvas_open(const TableCanvas& c, int x0, int x1, int y0, int y1) {
    x0 = std::max(x0, c.left);
    x1 = std::min(x1, c.left + c.width);
    y0 = std::max({y0, c.top, c.row_begin});
    y1 = std::min({y1, c.top + c.height, c.row_end});
    for (int y = y0; y < y1; ++y) {
        const uint32_t* row = c.data + static_cast<long>(y - c.top) * c.stride - c.left;
        if (next_clear(row, x0, x1) < x1) return true;
    }
    return false;
}

void paint_tile_raster(const TileRaster& t, const ArgbConverter& conv, const TableCanvas& canvas) {
    if (t.width <= 0 || t.height <= 0 || !conv.bytes) return;
    const int s = t.shadow;
    const int x0 = std::max(t.left, canvas.left), x1 = std::min(t.left + t.width + 2 * s, canvas.left + canvas.width);
    int y0 = std::max({t.top, canvas.top, canvas.row_begin});
    int y1 = std::min({t.top + t.height + 2 * s, canvas.top + canvas.height, canvas.row_end});
    if (x1 <= x0 || y1 <= y0) return;
    // Only the rows where the tiles above left something uncovered.
    auto open_row = [&](int wy) {
        const uint32_t* row = canvas.data + static_cast<long>(wy - canvas.top) * canvas.stride - canvas.left;
        return next_clear(row, x0, x1) < x1;
    };
    while (y0 < y1 && !open_row(y0)) ++y0;
    while (y1 > y0 && !open_row(y1 - 1)) --y1;
    if (y0 == y1) return;
    Scratch& sc = scratch();
    const long stride = t.width + 4L * s;
    const size_t padded = static_cast<size_t>(stride) * static_cast<size_t>(t.height + 4 * s);
    const size_t area = static_cast<size_t>(t.width) * static_cast<size_t>(t.height);
    if (sc.mask.size() < padded) sc.mask.resize(padded);
    if (sc.picture.size() < area) sc.picture.resize(area);
    // Relief row r reads the mask rows r - 2s ... r, padded rows r ... r + 2s:
    // only those are cleared and filled.
    const long clear_from = y0 - t.top, clear_to = y1 - t.top + 2L * s;
    std::memset(sc.mask.data() + clear_from * stride, 0, static_cast<size_t>((clear_to - clear_from) * stride));
    uint8_t* inner = sc.mask.data() + 2L * s * stride + 2 * s;
    fill_polygon_into(t.xs, t.ys, t.points, t.width, t.height, y0 - t.top - 2 * s, y1 - t.top, stride, inner, sc);
    // Picture row r shows at relief row r + s. Of each row only the pixels
    // inside the mask and not yet covered are needed.
    const int p0 = std::max(y0 - t.top - s, 0), p1 = std::min(y1 - t.top - s, t.height);
    sc.span_begin.resize(static_cast<size_t>(t.height));
    sc.span_end.resize(static_cast<size_t>(t.height));
    const int c0 = x0 - t.left - s, c1 = x1 - t.left - s;  // picture columns in the canvas
    for (int r = p0; r < p1; ++r) {
        const uint8_t* m = inner + static_cast<long>(r) * stride;
        const uint32_t* row = canvas.data + static_cast<long>(t.top + r + s - canvas.top) * canvas.stride -
                              canvas.left + t.left + s;
        int a = first_open(m, row, std::max(c0, 0), std::min(c1, t.width));
        int b = last_open_end(m, row, a, std::min(c1, t.width));
        sc.span_begin[static_cast<size_t>(r)] = a;
        sc.span_end[static_cast<size_t>(r)] = b;
    }
    if (conv.bytes == 2) {
        uint16_t* pic = reinterpret_cast<uint16_t*>(sc.picture.data());
        if (p1 > p0) picture_of<uint16_t>(t, pic, p0, p1, sc.span_begin.data(), sc.span_end.data());
        paint_relief<uint16_t>(t, conv, canvas, sc.mask.data(), stride, pic, x0, x1, y0, y1);
    } else {
        uint32_t* pic = sc.picture.data();
        if (p1 > p0) picture_of<uint32_t>(t, pic, p0, p1, sc.span_begin.data(), sc.span_end.data());
        paint_relief<uint32_t>(t, conv, canvas, sc.mask.data(), stride, pic, x0, x1, y0, y1);
    }
}
