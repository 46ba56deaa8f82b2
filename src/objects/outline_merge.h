// The boundary of joined tiles as a set of directed edges between image
// points. A join toggles the edges of the smaller outline: an edge that the
// other side walks the opposite way is shared and goes, every other edge
// comes in. That costs time in proportion to the smaller outline, whatever
// the size of the group; the flat outline is built only when it is read.
#ifndef OBJECTS_OUTLINE_MERGE_H
#define OBJECTS_OUTLINE_MERGE_H

#include "geom/vec2.h"
#include "geom/vec2list.h"

#include <cstdint>
#include <utility>
#include <vector>

// Whether two image points are the same point: both coordinates differ by
// less than 1e-10.
int SamePoint(const Vec2& a, const Vec2& b);

// The box around image points; points that are not a number are left out.
struct ImageBox {
    Real x0, y0, x1, y1;
    // A box that holds nothing.
    static ImageBox Empty();
    void Add(const Vec2& p);
    void Add(const ImageBox& b);
    bool IsEmpty() const { return !(x0 <= x1 && y0 <= y1); }
};

// The box of the image points centre + p of an outline.
ImageBox BoxOf(const Vec2List& l, const Vec2& centre);

// Whether no point in box a can be the same as a point in box b.
bool Apart(const ImageBox& a, const ImageBox& b);

class OutlineEdges {
public:
    // The edges of the closed outline l (image points centre + l[k]).
    void Assign(const Vec2List& l, const Vec2& centre);

    // Whether a point of the closed outline l lies on this boundary.
    bool SharesPoint(const Vec2List& l, const Vec2& centre) const;
    // Toggles the edges of the closed outline l into this boundary. When
    // that would leave no edge (l is this boundary walked backwards, a rim
    // with nothing around it) nothing changes and the answer is false.
    bool Toggle(const Vec2List& l, const Vec2& centre);
    // The same with another boundary: its edges, without its outline.
    bool SharesPoint(const OutlineEdges& o) const;
    bool Toggle(const OutlineEdges& o);

    // The box of the boundary's points, kept as edges come in: a join's
    // box is the box of both sides, as every extreme point of the joined
    // region lies on its boundary.
    const ImageBox& Box() const { return box; }
    int EdgeCount() const { return edge_count; }

    // The boundary as one closed outline relative to centre: each connected
    // part walked once along its edges, the parts after the first (holes)
    // reached from its first point along a wall walked both ways, as the
    // even-odd fill of a polygon leaves such a pair out.
    void Build(Vec2List* out, const Vec2& centre) const;

private:
    struct Edge {
        int to, next;  // next: the next edge from the same point, or -1
    };
    struct Point {
        Vec2 p;
        int first_out = -1;  // the first edge from this point, or -1
        int in = 0;          // how many edges end here
        int next_in_cell = -1;
        bool live = false;
    };
    std::vector<Point> points;
    std::vector<int> free_points;
    std::vector<Edge> edges;
    std::vector<int> free_edges;
    // The points by cell of 1/16 pixel: the first point of each cell,
    // the others chained through next_in_cell. An open table (linear
    // probing, kept at most half full); a cell goes with its last point,
    // so the table holds the boundary's points, not every point it had.
    std::vector<uint64_t> cell_keys;
    std::vector<int> cell_heads;  // -2: no cell in this place
    size_t cell_count = 0;
    static size_t CellSlot(uint64_t key, size_t mask);
    // The place of the cell of key, or the free place where it would go;
    // the table must have room.
    size_t Probe(uint64_t key) const;
    // The chain head of a cell, or nullptr.
    const int* CellHead(uint64_t key) const;
    // The chain head of a cell, made empty (-1) when there is none.
    int& CellHeadMade(uint64_t key);
    // Takes the cell in place i out, moving back the cells after it that
    // would no longer be found.
    void EraseCell(size_t i);
    ImageBox box = ImageBox::Empty();
    int edge_count = 0;
    bool keep_points = false;  // while Assign toggles

    static uint64_t CellKey(int64_t cx, int64_t cy);
    // The point that is the same as p, or -1.
    int Find(const Vec2& p) const;
    // The point that is the same as p, made when there is none.
    int FindOrAdd(const Vec2& p);
    void DropPointIfUnused(int id);
    // Toggles the edges walked (pairs of points), then drops the points
    // of ids that lost their last edge; was: the box before.
    bool ToggleEdges(const std::vector<int>& ids, const std::vector<std::pair<int, int>>& walked,
                     const ImageBox& was);
    void AddEdge(int a, int b);
    // Removes an edge a -> b; answers whether there was one.
    bool RemoveEdge(int a, int b);
};

#endif
