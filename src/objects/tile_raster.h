// A single tile's relief painted by the client: the same pixels that its
// mask, picture and relief give when the server builds them (a polygon
// fill, the picture through the mask, the light and dark rims), written
// straight into a client-side picture of the table. A repaint of many
// tiles then costs no server resources per tile, and tiles that a zoom
// left unbuilt stay so.
#ifndef OBJECTS_TILE_RASTER_H
#define OBJECTS_TILE_RASTER_H

#include <cstdint>

#include "objects/rotate.h"
#include "stack/canvas.h"

// Fills the polygon of `n` integer vertices (closed from the last to the
// first) into the w x h byte mask as the X server's FillPoly with the
// even-odd rule does: a pixel is set when its centre lies inside, a centre
// on an edge counts when the inside lies to its right, one on a horizontal
// edge when the inside lies below. Pixels outside the mask are dropped.
void fill_polygon_mask(const int* xs, const int* ys, int n, int w, int h, uint8_t* mask);

// How screen pixels of the picture turn into canvas pixels.
struct ArgbConverter {
    int bytes = 0;               // 2 or 4 bytes per screen pixel; 0: not usable
    uint32_t white = 0, black = 0;
    const uint32_t* table16 = nullptr;  // for 2-byte pixels: ARGB of every pixel value
    uint32_t Convert(uint32_t pixel) const { return bytes == 2 ? table16[pixel & 0xffff] : 0xff000000u | pixel; }
};

// The converter for the current display's default visual and
// `texture_mode`, built once per display; bytes is 0 where the client
// cannot paint tiles (a screen without Render or with another layout).
const ArgbConverter& argb_converter();

struct TileRaster {
    const int* xs;  // the outline in mask pixels
    const int* ys;
    int points;
    int width, height;  // the mask
    int shadow;         // relief border on each side
    int left, top;      // window position of the relief's top-left pixel
    // The picture: copied from the source at (copy_x, copy_y) for an
    // unturned front tile, else mapped.
    bool copy;
    int copy_x, copy_y;
    TextureMapping map;
    TextureSource src;
};

// Whether the window rectangle [x0, x1) x [y0, y1), cut to the canvas and
// its band of rows, holds a clear pixel: a tile there may still show.
bool canvas_open(const TableCanvas& canvas, int x0, int x1, int y0, int y1);

// Paints the tile's relief into the canvas, within its rectangle and its
// band of rows, where the canvas is still clear (0): tiles go on from the
// top of the stack down, so that each pixel keeps the topmost tile's
// colour, and a tile hidden by those above costs a look at the canvas.
// Safe to run on several threads at once (each with its own band).
void paint_tile_raster(const TileRaster& tile, const ArgbConverter& conv, const TableCanvas& canvas);

#endif
