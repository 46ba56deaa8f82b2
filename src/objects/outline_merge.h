// The clean-up of an outline merged from two: the detours that come
// straight back and the inner walls that the splice of two outlines leaves.
#ifndef OBJECTS_OUTLINE_MERGE_H
#define OBJECTS_OUTLINE_MERGE_H

#include "geom/vec2.h"
#include "geom/vec2list.h"

#include <utility>
#include <vector>

// Whether two image points are the same point: both coordinates differ by
// less than 1e-10.
int SamePoint(const Vec2& a, const Vec2& b);

// Removes spikes the way the merge always has: from the front, a point
// followed by a detour that comes straight back (point k + 2 is point k)
// loses the detour, and the point before is looked at again. Spikes across
// the end of the list are left to RemoveWalls.
void RemoveSpikes(Vec2List* vl);

// A shared edge can stay in a merged outline walked twice, once each way:
// when a tile meets a group along two separate stretches only one of them
// is cut out, and the other is left as an inner wall. Such a pair of edges
// splits the outline into two loops; when the loops have a point in common
// they are joined there instead and the wall goes. A wall whose loops have
// no point in common is the only link to the boundary of a hole and stays
// until the hole is filled.
void RemoveWalls(Vec2List* vl);

// The walls (a, b), a < b, of an outline that RemoveWalls leaves, each the
// edge a -> a + 1 walked back as b -> b + 1: the links to holes.
using OutlineWalls = std::vector<std::pair<int, int>>;

// RemoveWalls, and the walls it leaves in *bridges (when not null).
// Answers whether *bridges lists every wall of the result.
bool RemoveWalls(Vec2List* vl, OutlineWalls* bridges);

// The clean-up of a merge that put count points in after index at, into an
// outline that had no spike: spikes, then walls. The full search for walls
// sorts the whole outline; it runs only when the new points repeat a point
// or a spike runs across the end of the list, as nothing else can have
// changed. With walls_known, *walls lists every wall of the outline before
// the merge (at their places after the insert), each one whose loops share
// no point; then the search runs only when the new points give such loops
// a point in common, or make walls that it cannot take out more cheaply
// itself (the same way). Answers whether *walls lists every wall
// afterwards, at its new place.
bool CleanUpAfterInsert(Vec2List* vl, int at, int count, OutlineWalls* walls, bool walls_known);

#endif
