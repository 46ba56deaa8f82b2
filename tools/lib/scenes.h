// The bundled pictures: drawn scenes with enough detail that every tile can
// be told apart, written as puzzle files reduced to 256 colours (GIF) and in
// full colour (PNG).
#ifndef TOOLS_SCENES_H
#define TOOLS_SCENES_H

#include <string>
#include <utility>
#include <vector>

#include "gif_writer.h"

namespace gifw {

// RGB pictures, 3 bytes per pixel, row by row.
std::vector<unsigned char> DrawValley(int width, int height);  // a valley at sunset
std::vector<unsigned char> DrawRose(int width, int height);    // a stained-glass rose window

// The bundled files, by file name: "tessel.gif" (single-sided) and
// "tessel-double.gif" (the valley with the rose on the back) and
// "tessel-photo.png" (the same two faces in full colour).
std::vector<std::pair<std::string, Bytes>> BundledPictures();

}  // namespace gifw

#endif
