// A small PNG writer for the project's own images (the icon, screenshots):
// 8-bit RGBA, no interlace, every row with filter 0, deflated by zlib.
#ifndef TOOLS_PNG_WRITER_H
#define TOOLS_PNG_WRITER_H

#include <cstdint>
#include <vector>

namespace pngw {

using Bytes = std::vector<unsigned char>;

// `rgba` holds width x height pixels, 4 bytes each (red, green, blue,
// alpha), row by row. Answers an empty result for an empty or short image.
Bytes EncodePng(int width, int height, const std::vector<uint8_t>& rgba);

}  // namespace pngw

#endif
