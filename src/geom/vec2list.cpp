#include "geom/vec2list.h"

#include <algorithm>

Vec2List::Vec2List(int len_in) : v(nullptr), len(0), alloc_len(len_in > 0 ? len_in : 0) {
    if (alloc_len > 0) v = new Vec2[alloc_len];
}

Vec2List::Vec2List(const Vec2List& vl) : v(nullptr), len(vl.len), alloc_len(vl.len) {
    if (alloc_len > 0) v = new Vec2[alloc_len];
    for (int i = 0; i < len; i++) v[i] = vl.v[i];
}

Vec2List::Vec2List(const Vec2List& vl, const Mat2& m) : v(nullptr), len(vl.len), alloc_len(vl.len) {
    if (alloc_len > 0) v = new Vec2[alloc_len];
    for (int i = 0; i < len; i++) v[i] = m * vl.v[i];
}

Vec2List::~Vec2List() { delete[] v; }

Vec2List& Vec2List::operator=(const Vec2List& vl) {
    if (this == &vl) return *this;
    delete[] v;
    v = nullptr;
    len = alloc_len = vl.len;
    if (alloc_len > 0) v = new Vec2[alloc_len];
    for (int i = 0; i < len; i++) v[i] = vl.v[i];
    return *this;
}

Vec2List& Vec2List::CopyPoints(const Vec2List& vl) {
    if (this == &vl) return *this;
    RoomFor(vl.len);
    for (int i = 0; i < len; i++) v[i] = vl.v[i];
    return *this;
}

Vec2List& Vec2List::SetScaled(const Vec2List& vl, const Real& f) {
    CopyPoints(vl);
    return *this *= f;
}

Vec2List& Vec2List::SetTurned(const Vec2List& vl, bool mirror, const Real& c, const Real& s) {
    if (this == &vl) return *this;
    RoomFor(vl.len);
    const Real mx = mirror ? -1.0 : 1.0;
    for (int i = 0; i < len; i++) {
        const Real x = mx * vl.v[i].x_val, y = vl.v[i].y_val;
        v[i] = Vec2(x * c + y * s, y * c - x * s);
    }
    return *this;
}

bool Vec2List::IsScaled(const Vec2List& vl, const Real& f) const {
    if (len != vl.len) return false;
    for (int i = 0; i < len; i++)
        if (!(v[i] == vl.v[i] * f)) return false;
    return true;
}

void Vec2List::RoomFor(int n) {
    if (alloc_len < n) {
        delete[] v;
        v = new Vec2[n];
        alloc_len = n;
    }
    len = n;
}

void Vec2List::Grow() {
    Vec2* nv = new Vec2[alloc_len + 4];
    for (int i = 0; i < len; i++) nv[i] = v[i];
    delete[] v;
    v = nv;
    alloc_len += 4;
}

void Vec2List::GetExtent(Vec2* tl, Vec2* br) const {
    if (len == 0) {
        *tl = Vec2(0.0, 0.0);
        *br = Vec2(0.0, 0.0);
        return;
    }
    Real x1 = v[0].x_val, x2 = x1, y1 = v[0].y_val, y2 = y1;
    for (int i = 1; i < len; i++) {
        if (v[i].x_val < x1) x1 = v[i].x_val;
        if (v[i].x_val > x2) x2 = v[i].x_val;
        if (v[i].y_val < y1) y1 = v[i].y_val;
        if (v[i].y_val > y2) y2 = v[i].y_val;
    }
    *tl = Vec2(x1, y1);
    *br = Vec2(x2, y2);
}

Vec2List& Vec2List::SetAt(int id, const Vec2& z) {
    if (id >= 0 && id < len) v[id] = z;
    return *this;
}

// An index outside 0 ... len changes nothing. z may be a point of this
// list, so it is copied before the array moves or grows.
Vec2List& Vec2List::AddAt(int id, const Vec2& z) {
    if (id < 0 || id > len) return *this;
    const Vec2 p = z;
    if (len >= alloc_len) Grow();
    for (int i = len; i > id; i--) v[i] = v[i - 1];
    v[id] = p;
    len++;
    return *this;
}

Vec2List& Vec2List::operator|=(const Vec2& z) { return AddAt(len, z); }

// An index outside 0 ... len - 1 changes nothing.
Vec2List& Vec2List::Del(int id) {
    if (id < 0 || id >= len) return *this;
    for (int i = id + 1; i < len; i++) v[i - 1] = v[i];
    len--;
    return *this;
}

Vec2List& Vec2List::DelRange(int from, int to, int* start) {
    if (from < to) {
        int n = to - from;
        for (int i = to + 1; i < len; i++) v[i - n] = v[i];
        len -= n;
        *start = from;
    } else if (from > to) {
        int keep = from - to;
        for (int i = 0; i < keep; i++) v[i] = v[to + 1 + i];
        len = keep;
        *start = from - to - 1;
    } else {
        *start = from;
    }
    return *this;
}

// Moving the rest of a long outline once per point would make a merge
// quadratic, so the points go in together. A list that must grow here
// grows by half its capacity at least: a merged outline gains points join
// after join, and copying it whole on every one would cost as much as the
// join itself.
Vec2List& Vec2List::InsertAfter(int at, const std::vector<Vec2>& pts) {
    int n = (int)pts.size();
    if (n == 0 || at < -1 || at >= len) return *this;
    Vec2* nv = v;
    int alloc = alloc_len;
    if (len + n > alloc_len) {
        alloc = std::max(len + n, alloc_len + alloc_len / 2);
        nv = new Vec2[alloc];
        for (int k = 0; k <= at; k++) nv[k] = v[k];
    }
    for (int k = len - 1; k > at; k--) nv[k + n] = v[k];
    for (int k = 0; k < n; k++) nv[at + 1 + k] = pts[k];
    if (nv != v) {
        delete[] v;
        v = nv;
        alloc_len = alloc;
    }
    len += n;
    return *this;
}

Vec2List& Vec2List::Truncate(int n) {
    if (n >= 0 && n <= len) len = n;
    return *this;
}

// The arguments of the whole-list operations may be (parts of) points of
// this list; they are copied first so that every point gets the same change.
Vec2List& Vec2List::operator+=(const Vec2& z) {
    const Vec2 d = z;
    for (int i = 0; i < len; i++) v[i] += d;
    return *this;
}

Vec2List& Vec2List::operator-=(const Vec2& z) {
    const Vec2 d = z;
    for (int i = 0; i < len; i++) v[i] -= d;
    return *this;
}

Vec2List& Vec2List::operator*=(const Real& val) {
    const Real f = val;
    for (int i = 0; i < len; i++) v[i] *= f;
    return *this;
}

Vec2List& Vec2List::operator/=(const Real& val) {
    const Real f = val;
    for (int i = 0; i < len; i++) v[i] /= f;
    return *this;
}

Vec2List& Vec2List::operator*=(const Mat2& m) {
    for (int i = 0; i < len; i++) v[i] = m * v[i];
    return *this;
}

Vec2List Vec2List::operator*(const Real& f) const {
    Vec2List r(*this);
    r *= f;
    return r;
}

Vec2List& Vec2List::TurnLeft() {
    for (int i = 0; i < len; i++) v[i] = v[i].TurnLeft();
    return *this;
}

Vec2List& Vec2List::TurnRight() {
    for (int i = 0; i < len; i++) v[i] = v[i].TurnRight();
    return *this;
}

Vec2List& Vec2List::TurnAngleRad(const Real& rad) {
    const Real a = rad;
    for (int i = 0; i < len; i++) v[i] = v[i].TurnAngleRad(a);
    return *this;
}

int operator==(const Vec2List& z1, const Vec2List& z2) {
    if (z1.len != z2.len) return 0;
    for (int i = 0; i < z1.len; i++)
        if (!(z1.v[i] == z2.v[i])) return 0;
    return 1;
}
