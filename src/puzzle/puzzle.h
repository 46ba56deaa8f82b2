// The puzzle: cuts the picture into tiles, scatters them over the table,
// joins tiles that the user drops next to a fitting neighbour and knows
// when the picture is complete.
#ifndef PUZZLE_PUZZLE_H
#define PUZZLE_PUZZLE_H

#include "geom/vec2.h"
#include "objects/moveable.h"
#include "puzzle/layout.h"

class Grid;

// The final tile class: a tile that the puzzle creates and destroys.
class Piece : public MoveablePiece {
public:
    Piece() {}
    virtual ~Piece() {}
};

class Puzzle {
public:
    Puzzle();
    ~Puzzle();

    void Init(int img_width, int img_height, int cols, int rows, const char* sfx);
    int CheckForJoin(Piece* pi, int depth);
    void DropTile(int i);
    void DropTile(int x, int y) {
        if (x >= 0 && x < width && y >= 0 && y < height) DropTile(y * width + x);
    }
    int Finished() const { return tiles_left <= 1; }
    void Rotation();

    // Read access for the program's own checks and tests.
    int Width() const { return width; }
    int Height() const { return height; }
    int TilesLeft() const { return tiles_left; }
    Piece* Tile(int i) const { return (p && i >= 0 && i < width * height) ? p[i] : nullptr; }
    Piece* Tile(int x, int y) const {
        return (x >= 0 && x < width && y >= 0 && y < height) ? Tile(y * width + x) : nullptr;
    }
    const Grid* GetGrid() const { return g; }

private:
    int width;
    int height;
    int tiles_left;
    Piece** p;
    Grid* g;

    Puzzle(const Puzzle&) = delete;
    Puzzle& operator=(const Puzzle&) = delete;
};

#endif
