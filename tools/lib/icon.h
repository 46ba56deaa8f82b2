// The program's icon: one jigsaw tile with a knob on the top and right
// edges and a socket in the bottom and left ones, lit from the top left,
// with a soft shadow. Drawn as PNG files of the usual sizes and as SVG,
// from one outline, for the hicolor icon theme.
#ifndef TOOLS_ICON_H
#define TOOLS_ICON_H

#include <string>
#include <utility>
#include <vector>

#include "png_writer.h"

namespace icon {

// Sizes of the PNG icons, in pixels.
extern const int kSizes[7];

// Whether point (x, y) of the 256 x 256 drawing lies on the tile.
bool OnTile(double x, double y);

// The icon at size x size pixels, RGBA row by row.
std::vector<uint8_t> Render(int size);

// The scalable icon.
std::string Svg();

// Every file of the icon theme: path below the theme folder ("hicolor/
// 48x48/apps/tessel.png", ..., "hicolor/scalable/apps/tessel.svg") and
// contents.
std::vector<std::pair<std::string, pngw::Bytes>> IconFiles();

}  // namespace icon

#endif
