// The pixel conversion of GifXImage: the picture's colour indices, or its
// true colours through the visual's channel masks, become server pixels of
// 1, 2 or 4 bytes, scaled to the display size, inside a block with black
// guard rows above and below.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "base/handles.h"
#include "image/gifx_image.h"

namespace {

// Source column of every image column for nearest-neighbour scaling: a walk
// with an error term, done once since every row uses the same columns.
std::vector<int> nearest_columns(int sw, int xwidth) {
    std::vector<int> column(xwidth);
    if (xwidth < sw) {
        int e = sw / 2, out = 0;
        for (int i = 0; i < sw && out < xwidth; ++i) {
            e -= xwidth;
            if (e < 0) {
                e += sw;
                column[out++] = i;
            }
        }
        while (out < xwidth) column[out++] = sw - 1;
    } else {
        int e = xwidth / 2, cur = 0;
        for (int j = 0; j < xwidth; ++j) {
            e -= sw;
            column[j] = cur < sw ? cur : sw - 1;
            if (e < 0) {
                e += xwidth;
                ++cur;
            }
        }
    }
    return column;
}

// The pixel value of each 8-bit level of one channel of a TrueColor visual:
// the level scaled to the channel's bits (rounded) and shifted into place.
void channel_table(unsigned long mask, unsigned long table[256]) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    for (unsigned v = 0; v < 256; ++v) table[v] = ((v * mask + 127) / 255) << shift;
}

// Rounded quotients sum / n for the box sizes of one image, n from 1 to
// `largest`. floor(a * ceil(2^40 / n) / 2^40) is floor(a / n) exactly while
// a * n < 2^40; a is below 256 n, so that holds for n up to 2^16, and each
// reciprocal is computed once. Larger boxes divide.
class Reciprocals {
public:
    explicit Reciprocals(uint64_t largest) : inv(size_t(std::min<uint64_t>(largest, kExactBox) + 1), 0) {}
    unsigned operator()(uint32_t sum, uint32_t n) {
        const uint64_t a = uint64_t(sum) + n / 2;
        if (n >= inv.size()) return static_cast<unsigned>(a / n);
        if (!inv[n]) inv[n] = ((uint64_t(1) << 40) + n - 1) / n;
        return static_cast<unsigned>((a * inv[n]) >> 40);
    }

private:
    static constexpr uint64_t kExactBox = uint64_t(1) << 16;
    std::vector<uint64_t> inv;
};

// Runs `rows(begin, end)` over [0, n) rows of `pixels_per_row` each, in
// bands on up to four threads for a large image: the rows are independent.
template <class F>
void in_row_bands(int n, int pixels_per_row, const F& rows) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int bands = int64_t(n) * pixels_per_row >= (int64_t(1) << 20) ? static_cast<int>(std::min(4u, cores)) : 1;
    std::vector<std::thread> helpers;
    for (int b = 1; b < bands; ++b)
        helpers.emplace_back([&, b] { rows(int(int64_t(n) * b / bands), int(int64_t(n) * (b + 1) / bands)); });
    rows(0, int(int64_t(n) / bands));
    for (std::thread& t : helpers) t.join();
}

}  // namespace

void GifXImage::Reset8() { ResetPixels<uint8_t>(); }
void GifXImage::Reset16() { ResetPixels<uint16_t>(); }
void GifXImage::Reset32() { ResetPixels<uint32_t>(); }

template <class Pixel>
void GifXImage::ResetPixels() {
    const int B = sizeof(Pixel);
    if (xwidth <= 0 || xheight <= 0) {
        fatal(0, "\n*** can't allocate ximage.\n");
    }
    const uint64_t rows = uint64_t(2) * uint64_t(offset_rows) + uint64_t(xheight);
    const uint64_t bytes = rows * uint64_t(xwidth) * uint64_t(B);
    const uint64_t band = uint64_t(offset_rows) * uint64_t(xwidth) * uint64_t(B);
    Pixel* block = nullptr;
    // The block comes zeroed as fresh pages: where black is pixel 0, guard
    // rows the mapper never reads cost nothing.
    const Pixel black = static_cast<Pixel>(BlackPixel(dpy, scr));
    // The mapper addresses the block with int offsets: keep it below 2 GiB.
    if (bytes <= uint64_t(INT32_MAX))
        block = static_cast<Pixel*>(AllocBlock(size_t(bytes), 8 * B));
    if (!block) {
        fatal(-1, "not enough memory for XImage-data");
    }
    offset_bytes = static_cast<int>(band);
    // Black guard rows above and below; the picture rows are written below.
    const size_t band_pixels = size_t(offset_rows) * size_t(xwidth);
    const size_t picture_pixels = size_t(xheight) * size_t(xwidth);
    Pixel* first_row = block + band_pixels;
    if (black != 0) {
        std::fill(block, first_row, black);
        std::fill(first_row + picture_pixels, first_row + picture_pixels + band_pixels, black);
    }
    ximage = XCreateImage(dpy, DefaultVisual(dpy, scr), DefaultDepth(dpy, scr), ZPixmap, 0,
                          reinterpret_cast<char*>(first_row), xwidth, xheight, 8 * B, xwidth * B);
    if (!ximage) {
        offset_bytes = 0;
        fatal(0, "\n*** can't allocate ximage.\n");
    }

    if (rgb) {
        FillTrueColor(first_row);
        return;
    }
    const unsigned char* src = data;
    const int sw = width, sh = height;
    if (!src || sw <= 0 || sh <= 0) {  // nothing to show: a black picture
        std::fill(first_row, first_row + picture_pixels, black);
        return;
    }
    const int ncols = ColorMapSize > 0 ? ColorMapSize : 1;
    auto colour = [&](unsigned char index) -> Pixel {
        return static_cast<Pixel>(index < ncols ? gif_cols[index] : gif_cols[0]);
    };
    if (xwidth == sw && xheight == sh) {
        in_row_bands(sh, sw, [&](int y0, int y1) {
            for (size_t i = size_t(y0) * size_t(sw); i < size_t(y1) * size_t(sw); ++i) first_row[i] = colour(src[i]);
        });
        return;
    }
    const std::vector<int> column = nearest_columns(sw, xwidth);
    in_row_bands(xheight, xwidth, [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            const long sy = static_cast<long>(int64_t(y) * sh / xheight);
            const unsigned char* srow = src + size_t(sy) * size_t(sw);
            Pixel* out = first_row + size_t(y) * size_t(xwidth);
            for (int x = 0; x < xwidth; ++x) out[x] = colour(srow[column[x]]);
        }
    });
}

// Each image pixel is the average of the picture pixels it covers along an
// axis the image is smaller in (box x takes the picture columns from
// x * sw / xwidth up to, not including, (x + 1) * sw / xwidth; rows alike),
// and the nearest picture pixel along an axis it is not smaller in. The
// picture is read once, row by row; the sums are divided through exact
// reciprocals, as a division per channel would cost more than the rest.
template <class Pixel>
void GifXImage::FillTrueColor(Pixel* first_row) {
    const RgbPixel* src = rgb.get();
    const int sw = width, sh = height;
    Visual* vis = DefaultVisual(dpy, scr);
    unsigned long red[256], green[256], blue[256];
    channel_table(vis->red_mask, red);
    channel_table(vis->green_mask, green);
    channel_table(vis->blue_mask, blue);
    auto value = [&](unsigned r, unsigned g, unsigned b) { return static_cast<Pixel>(red[r] | green[g] | blue[b]); };

    if (xwidth == sw && xheight == sh) {
        const size_t n = size_t(sw) * size_t(sh);
        if (sizeof(Pixel) == 4 && vis->red_mask == 0xff0000 && vis->green_mask == 0xff00 && vis->blue_mask == 0xff) {
            // The usual 24-bit visual: red and blue change places, a loop
            // the compiler turns into vector code.
            for (size_t i = 0; i < n; ++i) {
                const RgbPixel px = src[i];
                first_row[i] = static_cast<Pixel>(((px & 0xff) << 16) | (px & 0xff00) | ((px >> 16) & 0xff));
            }
            return;
        }
        for (size_t i = 0; i < n; ++i) first_row[i] = value(rgb_red(src[i]), rgb_green(src[i]), rgb_blue(src[i]));
        return;
    }
    const bool shrink_x = xwidth < sw, shrink_y = xheight < sh;
    // Along x: the box of each picture column when shrinking, else the
    // nearest picture column of each image column.
    // Sums are kept per box when shrinking, else per picture column; box b
    // takes the picture columns from box_lo[b] up to box_lo[b + 1].
    const int sums = shrink_x ? xwidth : sw;
    std::vector<int> box_lo(size_t(sums) + 1), column;
    std::vector<uint32_t> box_size(xwidth, 1);
    for (int b = 0; b <= sums; ++b) box_lo[b] = shrink_x ? static_cast<int>(int64_t(b) * sw / xwidth) : b;
    if (shrink_x) {
        for (int x = 0; x < xwidth; ++x) box_size[x] = uint32_t(box_lo[x + 1] - box_lo[x]);
    } else {
        column = nearest_columns(sw, xwidth);
    }
    const uint64_t largest_box = uint64_t(sh / xheight + 1) * uint64_t(sw / xwidth + 1);
    // Each output row depends on its own picture rows only: bands of rows
    // on threads, each with its own sums and reciprocal table. A row's work
    // is the picture pixels its boxes read.
    const int rows_read = shrink_y ? (sh + xheight - 1) / xheight : 1;
    const int row_work = static_cast<int>(std::min<int64_t>(int64_t(sw) * rows_read, INT32_MAX));
    // Where no box holds more than 257 pixels, each channel of a box's sum
    // fits 16 bits: the rows of a box are added down first, with a pixel's
    // channels spread into the lanes of one 64-bit word, and a box then
    // takes one addition per column instead of three per column and row.
    const bool packed = shrink_x && uint64_t(rows_read) * uint64_t(sw / xwidth + 1) <= 257;
    auto spread = [](RgbPixel px) {
        return uint64_t(px & 0xff) | (uint64_t(px & 0xff00) << 8) | (uint64_t(px & 0xff0000) << 16);
    };
    in_row_bands(xheight, row_work, [&](int y0, int y1) {
        std::vector<uint32_t> sum(packed ? 0 : size_t(sums) * 3);
        std::vector<uint64_t> down(packed ? size_t(sw) : 0);
        Reciprocals divide(largest_box);
        for (int y = y0; y < y1; ++y) {
            const int row_lo = static_cast<int>(int64_t(y) * sh / xheight);
            const int row_hi = shrink_y ? static_cast<int>(int64_t(y + 1) * sh / xheight) : row_lo + 1;
            Pixel* out = first_row + size_t(y) * size_t(xwidth);
            if (!shrink_x && !shrink_y) {  // nearest along both axes
                const RgbPixel* srow = src + size_t(row_lo) * size_t(sw);
                for (int x = 0; x < xwidth; ++x) {
                    const RgbPixel px = srow[column[x]];
                    out[x] = value(rgb_red(px), rgb_green(px), rgb_blue(px));
                }
                continue;
            }
            if (packed) {
                const RgbPixel* srow = src + size_t(row_lo) * size_t(sw);
                for (int sx = 0; sx < sw; ++sx) down[sx] = spread(srow[sx]);
                for (int sy = row_lo + 1; sy < row_hi; ++sy) {
                    srow = src + size_t(sy) * size_t(sw);
                    for (int sx = 0; sx < sw; ++sx) down[sx] += spread(srow[sx]);
                }
                const uint32_t rows = uint32_t(row_hi - row_lo);
                for (int x = 0; x < xwidth; ++x) {
                    uint64_t box = 0;
                    for (int sx = box_lo[x]; sx < box_lo[x + 1]; ++sx) box += down[sx];
                    const uint32_t n = rows * box_size[x];
                    out[x] = value(divide(uint32_t(box & 0xffff), n), divide(uint32_t((box >> 16) & 0xffff), n),
                                   divide(uint32_t((box >> 32) & 0xffff), n));
                }
                continue;
            }
            std::fill(sum.begin(), sum.end(), 0u);
            for (int sy = row_lo; sy < row_hi; ++sy) {
                const RgbPixel* srow = src + size_t(sy) * size_t(sw);
                uint32_t* acc = sum.data();
                for (int b = 0; b < sums; ++b, acc += 3) {
                    uint32_t r = 0, g = 0, bl = 0;
                    for (int sx = box_lo[b]; sx < box_lo[b + 1]; ++sx) {
                        const RgbPixel px = srow[sx];
                        r += rgb_red(px);
                        g += rgb_green(px);
                        bl += rgb_blue(px);
                    }
                    acc[0] += r;
                    acc[1] += g;
                    acc[2] += bl;
                }
            }
            const uint32_t rows = uint32_t(row_hi - row_lo);
            for (int x = 0; x < xwidth; ++x) {
                const uint32_t* acc = &sum[3 * size_t(shrink_x ? x : column[x])];
                const uint32_t n = rows * box_size[x];
                out[x] = value(divide(acc[0], n), divide(acc[1], n), divide(acc[2], n));
            }
        }
    });
}

template void GifXImage::ResetPixels<uint8_t>();
template void GifXImage::ResetPixels<uint16_t>();
template void GifXImage::ResetPixels<uint32_t>();
