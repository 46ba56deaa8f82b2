// The points that repeat in a joined outline, kept from one join to the
// next (the outline merge fills and uses them).
#ifndef OBJECTS_REPEATED_POINTS_H
#define OBJECTS_REPEATED_POINTS_H

#include <vector>

#include "geom/vec2.h"
#include "geom/vec2list.h"

// What the wall clean-up keeps of an outline from one join to the next:
// every point that occurs more than once in it (it may hold more), so that
// the next clean-up finds the walls without sorting the whole outline. It
// describes the outline of the length and box it was taken from; a list
// changed in any other way (a zoom scales it) is noticed by its box.
struct RepeatedPoints {
    bool known = false;
    std::vector<Vec2> points;
    int len = 0;
    Vec2 tl, br;

    void Forget() {
        known = false;
        points.clear();
    }
    // Known, and taken from a list of l's length and box.
    bool Describes(const Vec2List& l) const;
    // Now describes the outline of length len_in inside the box tl_in, br_in.
    void Taken(int len_in, const Vec2& tl_in, const Vec2& br_in);
    // The outline moved by d: as Vec2List's +=, point by point.
    void Shift(const Vec2& d);
};

#endif
