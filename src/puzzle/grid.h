// The crossing points of the cut lines, in image pixels. Inner points are
// shifted right and down by random amounts; the border stays straight.
#ifndef PUZZLE_GRID_H
#define PUZZLE_GRID_H

#include "geom/vec2.h"

class Grid {
public:
    // w and h are grid points across and down, both at least 2.
    Grid(int w, int h);
    ~Grid();
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    void Init(int maxx, int maxy);
    void Reset(int x, int y);
    void Randomize(int percent);

    Vec2& P(int x, int y) { return p[y * width + x]; }
    Real& X(int x, int y) { return p[y * width + x].X(); }
    Real& Y(int x, int y) { return p[y * width + x].Y(); }
    int Width() const { return width; }
    int Height() const { return height; }

protected:
    int width;
    int height;
    int max_width;
    int max_height;
    Vec2* p;
};

#endif
