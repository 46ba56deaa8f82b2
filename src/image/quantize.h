// Colour reduction of an RGB picture to an indexed one of at most 256
// colours (median cut over 5-bit bins, nearest entry per pixel), with
// optional Floyd-Steinberg dithering. Pictures with at most `max_colours`
// different colours keep them exactly, in order of first appearance.
#ifndef IMAGE_QUANTIZE_H
#define IMAGE_QUANTIZE_H

#include <cstddef>
#include <vector>

struct IndexedColours {
    std::vector<unsigned char> pixels;   // one palette index per pixel
    std::vector<unsigned char> palette;  // red, green, blue per entry
};

// `rgb` holds width x height pixels of `stride` bytes (3 or 4), row by row;
// the first three bytes of a pixel are red, green and blue.
IndexedColours quantize_colours(const unsigned char* rgb, int stride, int width, int height, int max_colours,
                                bool dither);

#endif
