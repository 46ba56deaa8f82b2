// The pixel conversion of GifXImage: the picture's colour indices become
// server pixels of 1, 2 or 4 bytes, scaled to the display size, inside a
// block with black guard rows above and below.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/fatal.h"
#include "base/handles.h"
#include "image/gifx_image.h"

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
    // The mapper addresses the block with int offsets: keep it below 2 GiB.
    if (bytes <= uint64_t(INT32_MAX)) block = static_cast<Pixel*>(malloc(size_t(bytes)));
    if (!block) {
        fatal(-1, "not enough memory for XImage-data");
    }
    offset_bytes = static_cast<int>(band);
    // Black guard rows above and below; the picture rows are written below.
    const Pixel black = static_cast<Pixel>(BlackPixel(dpy, scr));
    const size_t band_pixels = size_t(offset_rows) * size_t(xwidth);
    const size_t picture_pixels = size_t(xheight) * size_t(xwidth);
    Pixel* first_row = block + band_pixels;
    std::fill(block, first_row, black);
    std::fill(first_row + picture_pixels, first_row + picture_pixels + band_pixels, black);
    ximage = XCreateImage(dpy, DefaultVisual(dpy, scr), DefaultDepth(dpy, scr), ZPixmap, 0,
                          reinterpret_cast<char*>(first_row), xwidth, xheight, 8 * B, xwidth * B);
    if (!ximage) {
        free(block);
        offset_bytes = 0;
        fatal(0, "\n*** can't allocate ximage.\n");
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
        for (size_t i = 0; i < size_t(sw) * size_t(sh); ++i) first_row[i] = colour(src[i]);
        return;
    }
    // Horizontal nearest-neighbour walk with an error term, done once: every
    // row uses the same source columns.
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
    for (int y = 0; y < xheight; ++y) {
        const long sy = static_cast<long>(int64_t(y) * sh / xheight);
        const unsigned char* srow = src + size_t(sy) * size_t(sw);
        Pixel* out = first_row + size_t(y) * size_t(xwidth);
        for (int x = 0; x < xwidth; ++x) out[x] = colour(srow[column[x]]);
    }
}

template void GifXImage::ResetPixels<uint8_t>();
template void GifXImage::ResetPixels<uint16_t>();
template void GifXImage::ResetPixels<uint32_t>();
