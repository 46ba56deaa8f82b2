// The cut of the picture into tiles and the start layout of the tiles,
// decided before any tile exists.
#ifndef PUZZLE_LAYOUT_H
#define PUZZLE_LAYOUT_H

#include <vector>

#include "geom/vec2.h"
#include "objects/frames.h"

class Grid;

// One record of the straight-cut extension (0x12): from grid point (x, y),
// len steps in direction dir (0 right, 1 down, 2 left, 3 up, other: none).
struct StraightPath {
    unsigned int x, y, len, dir;
};

// Reads the 6-character records of an extension 0x12 text. Answers 1 and
// fills `out`, or 0 when a record does not give four hexadecimal numbers
// (a shorter record at the end included). Never reads past the text's zero.
int parse_straight_paths(const char* text, std::vector<StraightPath>* out);

// Everything Puzzle::Init decides before it creates a tile: the cut, the
// start position, direction and page of every tile, in the exact order of
// the random draws. Index of tile (x, y) is y * width + x.
struct PuzzleLayout {
    int width = 0;
    int height = 0;
    std::vector<PieceFrameSetup> pfs;
    std::vector<Vec2> pos;    // window position of the tile centre
    std::vector<double> dir;  // start direction in degrees, in [0, 360)
    std::vector<int> flip;    // 1 when the tile starts on its other page
};

// Computes the layout of cols x rows tiles into `out` using `g` (a grid of
// (cols + 1) x (rows + 1) points, initialised and randomised here). Reads
// the settings distortion, offx, offy, shuffle, straight_setup, maxang,
// angle and side_lock; draws from my_rand for the cut and from rand for
// the scattering. On a malformed 0x12 text it prints the error and ends
// the program.
void plan_puzzle(int img_width, int img_height, int cols, int rows, const char* sfx,
                 Grid* g, PuzzleLayout* out);

#endif
