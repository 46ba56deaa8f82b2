// Growable list of points, read as a closed polygon by most users: the last
// point connects back to the first. A point added to a full list grows it
// by exactly 4 points; InsertAfter grows it geometrically.
#ifndef GEOM_VEC2LIST_H
#define GEOM_VEC2LIST_H

#include <vector>

#include "geom/mat2.h"
#include "geom/real.h"
#include "geom/vec2.h"

class Vec2List {
public:
    // Read them freely; only the members below change them.
    Vec2* v;
    int len;
    int alloc_len;

    explicit Vec2List(int len_in);
    Vec2List(const Vec2List& vl);
    Vec2List(const Vec2List& vl, const Mat2& m);
    ~Vec2List();
    Vec2List& operator=(const Vec2List& vl);
    // Takes the points of vl (times f), in this list's storage when it has
    // room: unlike a copy, no new array and the capacity stays. vl may not
    // be this list.
    Vec2List& CopyPoints(const Vec2List& vl);
    Vec2List& SetScaled(const Vec2List& vl, const Real& f);
    // Takes the points of vl, each mirrored in x when `mirror`, then turned:
    // (x, y) becomes (x c + y s, y c - x s). vl may not be this list.
    Vec2List& SetTurned(const Vec2List& vl, bool mirror, const Real& c, const Real& s);
    // Whether this list holds exactly the points of vl, each times f.
    bool IsScaled(const Vec2List& vl, const Real& f) const;

    int Len() const { return len; }
    Vec2& operator[](int i) { return v[i]; }
    const Vec2& operator[](int i) const { return v[i]; }
    // Cyclic access: point (i + len) mod len; valid for i >= -len on a non-empty list.
    Vec2& operator()(int i) { return v[(i + len) % len]; }
    const Vec2& operator()(int i) const { return v[(i + len) % len]; }

    void GetExtent(Vec2* tl, Vec2* br) const;

    Vec2List& SetAt(int id, const Vec2& z);
    Vec2List& AddAt(int id, const Vec2& z);
    Vec2List& operator|=(const Vec2& z);
    Vec2List& Del(int id);
    // Removes the points strictly after from up to and including to, walking
    // forward cyclically; *start receives the new index of point from.
    Vec2List& DelRange(int from, int to, int* start);
    // Inserts pts right after point at (-1 inserts at the front) in one pass;
    // a full list grows by half its capacity or more (not by 4). An index
    // outside -1 ... len - 1 changes nothing.
    Vec2List& InsertAfter(int at, const std::vector<Vec2>& pts);
    // Keeps the first n points; an n outside 0 ... len changes nothing.
    Vec2List& Truncate(int n);

    Vec2List& operator+=(const Vec2& z);
    Vec2List& operator-=(const Vec2& z);
    Vec2List& operator*=(const Real& val);
    Vec2List& operator/=(const Real& val);
    Vec2List& operator*=(const Mat2& m);
    Vec2List operator*(const Real& f) const;
    Vec2List& TurnLeft();
    Vec2List& TurnRight();
    Vec2List& TurnAngleRad(const Real& rad);
    Vec2List& TurnAngleDeg(const Real& deg) { return TurnAngleRad(deg / DegPerRad); }

private:
    void Grow();
    // Makes the list n points long, their values not kept; the storage is
    // reused when large enough.
    void RoomFor(int n);
};

int operator==(const Vec2List& z1, const Vec2List& z2);

#endif
