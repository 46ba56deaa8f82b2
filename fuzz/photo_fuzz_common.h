// Shared by the photo decoder fuzz targets: the decoder answers false or a
// picture whose fields agree with each other; it never ends the program.
#ifndef FUZZ_PHOTO_FUZZ_COMMON_H
#define FUZZ_PHOTO_FUZZ_COMMON_H

#include <cstdlib>

#include "image/photo.h"

// Pictures above 256 Ki pixels only differ in the size of one allocation.
constexpr long long kFuzzPixels = 1 << 18;

template <class Decode>
void fuzz_photo(Decode decode, const unsigned char* bytes, size_t size, int show_width = 0) {
    PhotoLimits limits;
    limits.max_pixels = kFuzzPixels;
    limits.show_width = show_width;
    Photo photo;
    std::string error;
    if (!decode(bytes, size, limits, &photo, &error)) {
        if (error.empty()) abort();
        return;
    }
    if (photo.width < 1 || photo.height < 1 || !photo.pixels) abort();
    if (static_cast<long long>(photo.width) * photo.height > kFuzzPixels) abort();
    // Every pixel was written (reading them lets the sanitizers see it).
    volatile RgbPixel sink = 0;
    for (long long i = 0; i < static_cast<long long>(photo.width) * photo.height; i++) sink = sink ^ photo.pixels[i];
    for (const auto& t : photo.texts)
        if (t.first != kOptionsLabel && t.first != kMissingLabel && t.first != kStraightLabel &&
            t.first != kFacesLabel && t.first != kCommentLabel)
            abort();
}

#endif
