// The puzzle: cuts the picture into tiles, scatters them over the table,
// joins tiles that the user drops next to a fitting neighbour and knows
// when the picture is complete.
#ifndef PUZZLE_PUZZLE_H
#define PUZZLE_PUZZLE_H

#include <vector>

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
    // The grid tiles that make up the tile in slot i (itself and every tile
    // joined to it), in no particular order; empty when the slot is empty.
    const std::vector<int>& Members(int i) const { return members[i]; }

    // Whether JoinGroup(tiles) would find what it needs: every tile a
    // separate tile of the puzzle, none twice, all hanging together by an
    // edge or a corner.
    int CanJoinGroup(const std::vector<int>& tiles) const;
    // Joins the separate tiles `tiles` into one group through the game's
    // join code, as play would have joined them, without drawing anything.
    // Neighbours are joined first, then ever larger blocks, so that no
    // outline grows long before it has to. The group lives on in the slot
    // of its lowest tile. Answers that slot, or -1 (changing nothing) when
    // a tile is not a separate tile of the puzzle or the tiles do not hang
    // together by an edge or a corner. A join that fails on the way (only
    // outlines no play makes can) also answers -1, with the puzzle partly
    // joined.
    int JoinGroup(const std::vector<int>& tiles);

private:
    int width;
    int height;
    int tiles_left;
    Piece** p;
    Grid* g;
    std::vector<std::vector<int>> members;

    std::vector<std::vector<int>> GroupNeighbours(const std::vector<int>& sorted_tiles) const;
    // Slot survivor takes in slot absorbed (a join just made by DoJoin).
    void TakeOver(int survivor, int absorbed);

    Puzzle(const Puzzle&) = delete;
    Puzzle& operator=(const Puzzle&) = delete;
};

#endif
