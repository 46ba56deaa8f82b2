#include "objects/rotate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#define TESSEL_GATHER 1
#endif

namespace {

constexpr double kDegPerRad = 57.29577951308232;

// Starting value of an accumulator, in 1/1000 pixels: how far the row start
// `p` lies from the pixel boundary it crosses first when moving forward
// (`forward`) or backward, less one unit when moving forward so that a
// sample exactly on a boundary moves on, as the exact path's truncation does.
inline long start_phase(double p, bool forward) {
    // floor and ceil by hand: the library calls cost more than the rest of
    // a short row. |p| stays far below 2^62 for any block the corner test
    // accepts.
    double f = p - static_cast<double>(static_cast<long>(p));
    if (f < 0) f += 1.0;
    if (forward) {
        const double t = (1.0 - f) * 1000.0;
        long c = static_cast<long>(t);
        if (static_cast<double>(c) < t) ++c;
        return c - 1;
    }
    return static_cast<long>(f * 1000.0);
}

// The stepping path for one sign combination of the two step components
// (`kPosX`, `kPosY`: step right / down).
//
// Along a row each axis keeps an accumulator c in 1/1000 pixels: after every
// tile pixel c -= |d|, and while c < 0 the source moves one pixel (or line)
// and c += 1000. After k tile pixels that has moved the source
// floor((k |d| + 999 - c0) / 1000) times, c0 being the start value. The fast
// loop computes exactly that count, without the loop-carried compare, from a
// 64-bit fixed-point value scaled by K = ceil(2^48 / 1000):
// floor(A * K / 2^48) equals floor(A / 1000) for every A below 2^48 / 1000,
// and A * K stays below 2^64 for A below 2^64 / K (about 6.5e7), which the
// caller checks. Otherwise the accumulators run as written.
constexpr uint64_t kScale = (uint64_t(1) << 48) / 1000 + 1;
constexpr uint64_t kMaxFastSpan = UINT64_MAX / kScale;

// Truncation toward zero maps all of (-1, 1) to pixel 0, a cell two pixels
// wide, while the accumulators move the source at every pixel boundary. A
// row that crosses 0 along an axis therefore skips one move there: the
// `skip_move`-th move of the row (counting from 1), or none (0). `p` is
// the row start along the axis, `forward` the direction of travel.
inline long skip_move(double p, bool forward) {
    if (forward) return p < 0 ? -static_cast<long>(std::floor(p)) : 0;
    return p >= 0 ? static_cast<long>(p) + 1 : 0;
}

// The first tile pixel of a row at which the accumulator of start value
// `c0` and step `ad` has made `j` moves (see below), or `w` when that lies
// beyond the row or there is no such move.
inline int pixel_of_move(long j, long c0, long ad, int w) {
    if (j == 0 || ad == 0) return w;
    const long long need = 1000LL * j - 999 + c0;  // k * ad >= need
    // Most rows never reach the move (a backward row from far right of
    // column 0): answer without the division.
    if (need > static_cast<long long>(w - 1) * ad) return w;
    const long long k = (need + ad - 1) / ad;
    return k < w ? static_cast<int>(k) : w;
}

#ifdef TESSEL_GATHER
// The fast run for 4-byte pixels on processors with AVX2: the fixed-point
// positions of four neighbouring tile pixels in the lanes of two vectors,
// their offsets computed together and the four pixels fetched by one
// gather. Answers the first tile pixel left for the plain loop.
template <bool kPosX, bool kPosY>
__attribute__((target("avx2"))) int gather_run(const uint32_t* row, uint32_t* out, int x, int end,
                                                uint64_t* fx, uint64_t* fy, uint64_t sx, uint64_t sy,
                                                long ppl) {
    const int n = (end - x) / 4 * 4;
    if (n <= 0) return x;
    __m256i vx = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(*fx)),
                                  _mm256_set_epi64x(static_cast<long long>(3 * sx), static_cast<long long>(2 * sx), static_cast<long long>(sx), 0));
    __m256i vy = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(*fy)),
                                  _mm256_set_epi64x(static_cast<long long>(3 * sy), static_cast<long long>(2 * sy), static_cast<long long>(sy), 0));
    const __m256i stepx = _mm256_set1_epi64x(static_cast<long long>(4 * sx));
    const __m256i stepy = _mm256_set1_epi64x(static_cast<long long>(4 * sy));
    const __m256i line = _mm256_set1_epi64x(ppl);
    const __m256i zero = _mm256_setzero_si256();
    const int stop = x + n;
    for (; x < stop; x += 4) {
        // Moves fit in 32 bits and a line in 32 bits: one 32 x 32 -> 64
        // multiply per lane.
        const __m256i mx = _mm256_srli_epi64(vx, 48);
        const __m256i my = _mm256_mul_epu32(_mm256_srli_epi64(vy, 48), line);
        __m256i idx = kPosX ? mx : _mm256_sub_epi64(zero, mx);
        idx = kPosY ? _mm256_add_epi64(idx, my) : _mm256_sub_epi64(idx, my);
        const __m128i v = _mm256_i64gather_epi32(reinterpret_cast<const int*>(row), idx, 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
        vx = _mm256_add_epi64(vx, stepx);
        vy = _mm256_add_epi64(vy, stepy);
    }
    *fx += uint64_t(n) * sx;
    *fy += uint64_t(n) * sy;
    return x;
}

// Asked once, while the library's statics are built: the feature table
// has to be filled first at that point.
bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
const bool kHasAvx2 = cpu_has_avx2();
#endif

template <class Pixel, bool kPosX, bool kPosY, bool kFast>
void stepping_rows(const TextureSource& src, const TextureTarget& dst, const TextureMapping& map,
                   long adx, long ady, long pixels_per_line) {
    const Pixel* base = reinterpret_cast<const Pixel*>(src.data);
    const long move_x = kPosX ? 1 : -1;
    const long move_y = kPosY ? pixels_per_line : -pixels_per_line;
    const int w = dst.width;
    for (int y = std::max(dst.row_begin, 0); y < dst.RowEnd(); ++y) {
        const double ptx = map.edge_x + y * map.diry_x;
        const double pty = map.edge_y + y * map.diry_y;
        const long cx = start_phase(ptx, kPosX);
        const long cy = start_phase(pty, kPosY);
        const long jx = skip_move(ptx, kPosX);
        const long jy = skip_move(pty, kPosY);
        const long index = static_cast<long>(pty) * pixels_per_line + static_cast<long>(ptx);
        Pixel* out = reinterpret_cast<Pixel*>(dst.data + y * dst.bytes_per_line);
        if (kFast) {
            const Pixel* row = base + index;
            uint64_t fx = uint64_t(999 - cx) * kScale;
            uint64_t fy = uint64_t(999 - cy) * kScale;
            const uint64_t sx = uint64_t(adx) * kScale;
            const uint64_t sy = uint64_t(ady) * kScale;
            // The row in up to three runs, split where a move is skipped.
            const int kx = pixel_of_move(jx, cx, adx, w);
            const int ky = pixel_of_move(jy, cy, ady, w);
            const int k1 = std::min(kx, ky), k2 = std::max(kx, ky);
            // A span of the row: the positions are linear in x, so they
            // start where the whole row's walk would stand.
            int x = 0, stop = w;
            if (dst.span_begin) {
                x = std::max(0, std::min(dst.span_begin[y], w));
                stop = std::max(x, std::min(dst.span_end[y], w));
                fx += uint64_t(x) * sx;
                fy += uint64_t(x) * sy;
            }
            auto run = [&](int end) {
                end = std::min(end, stop);
#ifdef TESSEL_GATHER
                if constexpr (sizeof(Pixel) == 4) {
                    if (end - x >= 8 && kHasAvx2 && pixels_per_line < (long(1) << 31))
                        x = gather_run<kPosX, kPosY>(reinterpret_cast<const uint32_t*>(row),
                                                     reinterpret_cast<uint32_t*>(out), x, end, &fx,
                                                     &fy, sx, sy, pixels_per_line);
                }
#endif
#pragma GCC unroll 4
                for (; x < end; ++x) {
                    const long mx = long(fx >> 48);
                    const long my = long(fy >> 48);
                    out[x] = row[mx * move_x + my * move_y];
                    fx += sx;
                    fy += sy;
                }
            };
            run(k1);
            if (k1 < w) row -= kx == k1 ? move_x : move_y;
            run(k2);
            if (k2 < w) row -= kx == k1 ? move_y : move_x;
            run(w);
        } else {
            long ix = index, ax = cx, ay = cy, nx = 0, ny = 0;
            for (int x = 0; x < w; ++x) {
                out[x] = base[ix];
                ax -= adx;
                while (ax < 0) {
                    if (++nx != jx) ix += move_x;
                    ax += 1000;
                }
                ay -= ady;
                while (ay < 0) {
                    if (++ny != jy) ix += move_y;
                    ay += 1000;
                }
            }
        }
    }
}

template <class Pixel, bool kFast>
void stepping_dispatch(const TextureSource& src, const TextureTarget& dst,
                       const TextureMapping& map, long dx, long dy, long ppl) {
    const long adx = std::labs(dx);
    const long ady = std::labs(dy);
    if (dx >= 0) {
        if (dy >= 0)
            stepping_rows<Pixel, true, true, kFast>(src, dst, map, adx, ady, ppl);
        else
            stepping_rows<Pixel, true, false, kFast>(src, dst, map, adx, ady, ppl);
    } else {
        if (dy >= 0)
            stepping_rows<Pixel, false, true, kFast>(src, dst, map, adx, ady, ppl);
        else
            stepping_rows<Pixel, false, false, kFast>(src, dst, map, adx, ady, ppl);
    }
}

// At a right angle or mirrored, a tile whose rectangle lies on the pixel
// grid is an exact rearrangement of that rectangle's pixels. Along a tile
// axis the rectangle's centre, `coord` in the source axis the tile axis
// runs along, lies on a pixel centre when the rectangle is an odd number
// of pixels long: the usual start point, the tile pixel's top-left
// corner, then maps onto a source pixel's centre, and every sample is
// exact. For an even length the centre lies on a pixel boundary and so
// does the corner; where the tile axis runs against the source axis,
// truncation takes the pixel beyond the boundary, one past the
// rectangle. There the sample moves half a step, to the tile pixel's
// centre, which maps onto a source pixel's centre. A centre less than a
// quarter pixel past a boundary counts as on it; every sample then stays
// a quarter pixel or more clear of the source pixel's edges.
inline double centre_shift(double coord) {
    const double f = coord - std::floor(coord);
    return f < 0.25 ? 0.5 : 0.0;
}

}  // namespace

int texture_corners_outside(const TextureSource& src, const TextureMapping& map, int w, int h,
                            int bpp) {
    const double xs[4] = {map.edge_x, map.edge_x + h * map.diry_x, map.edge_x + w * map.dirx_x,
                          map.edge_x + w * map.dirx_x + h * map.diry_x};
    const double ys[4] = {map.edge_y, map.edge_y + h * map.diry_y, map.edge_y + w * map.dirx_y,
                          map.edge_y + w * map.dirx_y + h * map.diry_y};
    // Work in doubles: a corner far away from the picture must not
    // overflow the offset computation. Along a row the stepping path can
    // drift about two pixels plus a thousandth of the row length from the
    // exact position, in either axis; the margin covers that many rows and
    // pixels.
    const double drift = 3.0 + (w + h) / 500.0;
    const double margin = drift * (src.bytes_per_line + bpp);
    const double low = -static_cast<double>(src.offset_bytes) + margin;
    const double high =
        static_cast<double>(src.bytes_per_line) * src.height + src.offset_bytes - margin;
    int outside = 0;
    for (int i = 0; i < 4; ++i) {
        const double off = std::trunc(ys[i]) * src.bytes_per_line + std::trunc(xs[i]) * bpp;
        if (!(off >= low && off < high)) ++outside;
    }
    return outside;
}

template <class Pixel>
void map_texture_exact(const TextureSource& src, const TextureTarget& dst,
                       const TextureMapping& map) {
    const Pixel* base = reinterpret_cast<const Pixel*>(src.data);
    const long ppl = src.bytes_per_line / static_cast<long>(sizeof(Pixel));
    for (int y = std::max(dst.row_begin, 0); y < dst.RowEnd(); ++y) {
        double ptx = map.edge_x + y * map.diry_x;
        double pty = map.edge_y + y * map.diry_y;
        Pixel* out = reinterpret_cast<Pixel*>(dst.data + y * dst.bytes_per_line);
        for (int x = 0; x < dst.width; ++x) {
            // Truncation toward zero: positions in (-1, 0) still sample
            // column or row 0. Compare as doubles first so that far-away
            // positions never overflow the integer conversion.
            Pixel v = 0;
            if (ptx > -1.0 && pty > -1.0 && ptx < src.width && pty < src.height) {
                const long sx = static_cast<long>(ptx);
                const long sy = static_cast<long>(pty);
                v = base[sy * ppl + sx];
            }
            out[x] = v;
            ptx += map.dirx_x;
            pty += map.dirx_y;
        }
    }
}

template <class Pixel>
void map_texture_stepping(const TextureSource& src, const TextureTarget& dst,
                          const TextureMapping& map) {
    const long ppl = src.bytes_per_line / static_cast<long>(sizeof(Pixel));
    const long dx = static_cast<long>(map.dirx_x * 1000);
    const long dy = static_cast<long>(map.dirx_y * 1000);
    // Largest accumulator value of a row: w steps of the larger component
    // plus the start value.
    const uint64_t span =
        uint64_t(dst.width) * uint64_t(std::max(std::labs(dx), std::labs(dy))) + 1000;
    if (span < kMaxFastSpan)
        stepping_dispatch<Pixel, true>(src, dst, map, dx, dy, ppl);
    else
        stepping_dispatch<Pixel, false>(src, dst, map, dx, dy, ppl);
}

template <class Pixel>
TexturePath map_texture(const TextureSource& src, const TextureTarget& dst,
                        const TextureMapping& map) {
    if (texture_corners_outside(src, map, dst.width, dst.height, sizeof(Pixel)) != 0) {
        map_texture_exact<Pixel>(src, dst, map);
        return kExactPath;
    }
    map_texture_stepping<Pixel>(src, dst, map);
    return kSteppingPath;
}

template void map_texture_exact<uint8_t>(const TextureSource&, const TextureTarget&,
                                         const TextureMapping&);
template void map_texture_exact<uint16_t>(const TextureSource&, const TextureTarget&,
                                          const TextureMapping&);
template void map_texture_exact<uint32_t>(const TextureSource&, const TextureTarget&,
                                          const TextureMapping&);
template void map_texture_stepping<uint8_t>(const TextureSource&, const TextureTarget&,
                                            const TextureMapping&);
template void map_texture_stepping<uint16_t>(const TextureSource&, const TextureTarget&,
                                             const TextureMapping&);
template void map_texture_stepping<uint32_t>(const TextureSource&, const TextureTarget&,
                                             const TextureMapping&);
template TexturePath map_texture<uint8_t>(const TextureSource&, const TextureTarget&,
                                          const TextureMapping&);
template TexturePath map_texture<uint16_t>(const TextureSource&, const TextureTarget&,
                                           const TextureMapping&);
template TexturePath map_texture<uint32_t>(const TextureSource&, const TextureTarget&,
                                           const TextureMapping&);

TextureMapping texture_mapping_turned(double cx, double cy, int offx, int offy, double windir_deg,
                                      int page) {
    const double w = windir_deg / kDegPerRad;
    double c = std::cos(w);
    double s = std::sin(w);
    // At the exact right angles use the exact values: cos(90 degrees) in
    // doubles is 6e-17, which would shift a tile whose centre lies on a
    // whole pixel by one pixel.
    const bool right_angle =
        windir_deg == 0.0 || windir_deg == 90.0 || windir_deg == 180.0 || windir_deg == 270.0;
    if (windir_deg == 0.0) {
        c = 1; s = 0;
    } else if (windir_deg == 90.0) {
        c = 0; s = 1;
    } else if (windir_deg == 180.0) {
        c = -1; s = 0;
    } else if (windir_deg == 270.0) {
        c = 0; s = -1;
    }
    // Inverse of the outline placement: the front is turned by windir
    // counter-clockwise on the screen, the back is mirrored left to right
    // first and then turned.
    double a, b, cc, d;  // dirx = (a, cc), diry = (b, d)
    if (page == 0) {
        a = c;
        cc = s;
        b = -s;
        d = c;
    } else {
        a = -c;
        cc = s;
        b = s;
        d = c;
    }
    TextureMapping m = texture_mapping_matrix(cx, cy, offx, offy, a, b, cc, d);
    if (right_angle && !(page == 0 && windir_deg == 0.0)) {
        const double tx = centre_shift(a != 0.0 ? cx : cy);
        const double ty = centre_shift(b != 0.0 ? cx : cy);
        m.edge_x += tx * a + ty * b;
        m.edge_y += tx * cc + ty * d;
    }
    return m;
}

TextureMapping texture_mapping_matrix(double cx, double cy, int offx, int offy, double a, double b,
                                      double c, double d) {
    TextureMapping m;
    m.dirx_x = a;
    m.dirx_y = c;
    m.diry_x = b;
    m.diry_y = d;
    m.edge_x = cx - offx * a - offy * b;
    m.edge_y = cy - offx * c - offy * d;
    return m;
}
