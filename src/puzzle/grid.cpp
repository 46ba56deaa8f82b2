/*
 * Spreads a lattice of points evenly over a picture, then nudges the inner ones; Init must come
 * first, since Reset and Randomize scale by the size it stores.
 */
#include "puzzle/grid.h"

#include "base/random.h"

Grid::Grid(int w, int h) : width(w), height(h), max_width(0), max_height(0), p(new Vec2[w * h]) {}

Grid::~Grid() { delete[] p; }

void Grid::Init(int maxx, int maxy) {
    max_width = maxx;
    max_height = maxy;
    for (int x = 0; x < width; x++)
        for (int y = 0; y < height; y++) Reset(x, y);
}

void Grid::Reset(int x, int y) {
    // In 64 bits: column times width of a very wide picture exceeds int.
    P(x, y) = Vec2((Real)(((long long)x * max_width) / (width - 1)),
                   (Real)(((long long)y * max_height) / (height - 1)));
}

void Grid::Randomize(int percent) {
    for (int x = 1; x < width - 1; x++) {
        for (int y = 1; y < height - 1; y++) {
            int r1 = my_rand();
            int cw = max_width / (width - 1);
            // With cw 40, percent 50 and r1 % 100 at 99, the shift is 19.8.
            Real sx = (cw / 10000.0) * percent * (r1 % 100);
            int r2 = my_rand();
            int ch = max_height / (height - 1);
            Real sy = (ch / 10000.0) * percent * (r2 % 100);
            // Starting from the regular place keeps shifts from adding up over repeated calls.
            Reset(x, y);
            P(x, y) += Vec2(sx, sy);
        }
    }
}
