/*
 * Adapts the shared colour quantizer to the GIF writer's Picture and expands such pictures back to
 * RGB.
 */
#include "quantize.h"

#include "image/quantize.h"

namespace gifw {

Picture Quantize(const std::vector<unsigned char>& rgb, int width, int height, int max_colours, bool dither) {
    IndexedColours q = quantize_colours(rgb.data(), 3, width, height, max_colours, dither);
    Picture pic;
    pic.width = width;
    pic.height = height;
    pic.pixels = std::move(q.pixels);
    pic.palette = std::move(q.palette);
    return pic;
}

// Each pixel value p needs palette bytes 3 * p to 3 * p + 2 to exist; nothing checks this here.
std::vector<unsigned char> ToRgb(const Picture& pic) {
    std::vector<unsigned char> rgb;
    rgb.reserve(pic.pixels.size() * 3);
    for (unsigned char p : pic.pixels)
        for (int c = 0; c < 3; c++) rgb.push_back(pic.palette[3 * p + c]);
    return rgb;
}

}  // namespace gifw
