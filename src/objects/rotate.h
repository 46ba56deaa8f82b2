// The texture mapper: paints the turned, mirrored or squashed picture of a
// tile into a client-side pixel buffer by mapping every tile pixel back into
// the source picture.
//
// The functions work on raw pixel buffers so that the tile classes, the
// tests and the benchmark all run the very same code. A pixel is 1, 2 or 4
// bytes (uint8_t, uint16_t, uint32_t); the three widths differ in nothing
// else.
#ifndef OBJECTS_ROTATE_H
#define OBJECTS_ROTATE_H

#include <cstdint>

// The source picture as the mapper reads it: `data` points at the first
// picture row of a pixel block that holds `offset_bytes` bytes of black
// guard rows before that row and again after the last picture row.
// Rows follow each other without padding.
struct TextureSource {
    const unsigned char* data;
    long bytes_per_line;  // width * bytes per pixel
    int width;            // pixels per picture row
    int height;           // picture rows
    long offset_bytes;    // size of each guard band in bytes
};

// The destination: the top-left `width` x `height` part of a buffer whose
// rows are `bytes_per_line` apart. Only the rows from `row_begin` up to
// `row_end` (all when row_end is negative) are needed, and of row y only
// the pixels from span_begin[y] up to span_end[y] where those are given:
// the mapper may skip the others, and writes each needed pixel exactly as
// a run over the whole tile writes it.
struct TextureTarget {
    unsigned char* data;
    long bytes_per_line;
    int width;
    int height;
    int row_begin = 0;
    int row_end = -1;
    const int* span_begin = nullptr;
    const int* span_end = nullptr;
    int RowEnd() const { return row_end < 0 || row_end > height ? height : row_end; }
};

// Tile pixel (x, y) shows the source position edge + x * dirx + y * diry.
struct TextureMapping {
    double edge_x, edge_y;
    double dirx_x, dirx_y;
    double diry_x, diry_y;
};

// Which of the two paths painted a tile.
enum TexturePath { kSteppingPath = 0, kExactPath = 1 };

// Number of the tile's four outer corners (edge, edge + h*diry, edge + w*dirx,
// edge + w*dirx + h*diry) whose byte offset from the first picture row lies
// outside the pixel block, for `bpp` bytes per pixel. A corner within a
// few rows of either end of the block counts as outside as well: along a
// row the stepping path may run a pixel or two away from the exact position,
// and that margin keeps every read inside the block.
int texture_corners_outside(const TextureSource& src, const TextureMapping& map, int w, int h,
                            int bpp);

// Exact path: every sample is computed in double precision and truncated
// toward zero; positions outside the picture give pixel value 0.
template <class Pixel>
void map_texture_exact(const TextureSource& src, const TextureTarget& dst,
                       const TextureMapping& map);

// Stepping path: only the row starts are computed exactly; along a row the
// source moves by integer steps driven by 1/1000-pixel accumulators.
// Samples above or below the picture read the guard rows. The caller makes
// sure the tile's corners lie inside the block (texture_corners_outside).
template <class Pixel>
void map_texture_stepping(const TextureSource& src, const TextureTarget& dst,
                          const TextureMapping& map);

// The corner test followed by the path it selects.
template <class Pixel>
TexturePath map_texture(const TextureSource& src, const TextureTarget& dst,
                        const TextureMapping& map);

extern template void map_texture_exact<uint8_t>(const TextureSource&, const TextureTarget&,
                                                const TextureMapping&);
extern template void map_texture_exact<uint16_t>(const TextureSource&, const TextureTarget&,
                                                 const TextureMapping&);
extern template void map_texture_exact<uint32_t>(const TextureSource&, const TextureTarget&,
                                                 const TextureMapping&);
extern template void map_texture_stepping<uint8_t>(const TextureSource&, const TextureTarget&,
                                                   const TextureMapping&);
extern template void map_texture_stepping<uint16_t>(const TextureSource&, const TextureTarget&,
                                                    const TextureMapping&);
extern template void map_texture_stepping<uint32_t>(const TextureSource&, const TextureTarget&,
                                                    const TextureMapping&);
extern template TexturePath map_texture<uint8_t>(const TextureSource&, const TextureTarget&,
                                                 const TextureMapping&);
extern template TexturePath map_texture<uint16_t>(const TextureSource&, const TextureTarget&,
                                                  const TextureMapping&);
extern template TexturePath map_texture<uint32_t>(const TextureSource&, const TextureTarget&,
                                                  const TextureMapping&);

// The step vectors and the source position of tile pixel (0, 0) for a tile
// turned by `windir_deg` degrees (counter-clockwise on the screen), on the
// front (page 0) or the mirrored back (page != 0), whose centre is the source
// position (cx, cy) and lies at (offx, offy) inside the tile. At 90, 180
// and 270 degrees and on the back page at 0 degrees, a tile axis whose
// centre coordinate lies on a pixel boundary (up to a quarter pixel past
// it) samples the tile pixels' centres instead of their top-left corners,
// so that a tile whose rectangle lies on the pixel grid shows exactly its
// turned or mirrored pixels.
TextureMapping texture_mapping_turned(double cx, double cy, int offx, int offy, double windir_deg,
                                      int page);

// The same for an arbitrary inverse mapping of a tile offset to a source
// offset (a b; c d), used while a tile is being turned over: dirx = (a, c),
// diry = (b, d), edge = (a b; c d) * (-offx, -offy) + (cx, cy).
TextureMapping texture_mapping_matrix(double cx, double cy, int offx, int offy, double a, double b,
                                      double c, double d);

#endif
