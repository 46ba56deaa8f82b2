// Colour reduction of an RGB picture to an indexed one of at most 256
// colours (the median cut of image/quantize.h) for the GIF writer.
#ifndef TOOLS_QUANTIZE_H
#define TOOLS_QUANTIZE_H

#include <vector>

#include "gif_writer.h"

namespace gifw {

// `rgb` holds 3 bytes per pixel, row by row. Pictures with at most
// `max_colours` different colours keep them exactly.
Picture Quantize(const std::vector<unsigned char>& rgb, int width, int height, int max_colours, bool dither);

// The RGB pixels of an indexed picture.
std::vector<unsigned char> ToRgb(const Picture& pic);

}  // namespace gifw

#endif
