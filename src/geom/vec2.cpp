/*
 * Splits a vector along a direction and its left normal, and intersects two lines in
 * point-plus-direction form. Both choose their formula by exact zero tests, so no component is
 * divided by while zero.
 */
#include "geom/vec2.h"

Vec2 Vec2Zero(RealZero, RealZero);

void Vec2::Split(const Vec2& d, Vec2* vx, Vec2* vy) const {
    Real dx = d.x_val, dy = d.y_val;
    if (dy != 0.0) {
        // Dot product over d's squared length, both divided by dy: (3, 4) along (0, 2) gives l =
        // 2, vx = (0, 4).
        Real l = (x_val * dx / dy + y_val) / (dx * dx / dy + dy);
        Real u = (dx * l - x_val) / dy;
        *vx = Vec2(l * dx, l * dy);
        *vy = Vec2(-dy * u, dx * u);
    } else if (dx != 0.0) {
        *vx = Vec2(x_val, 0.0);
        *vy = Vec2(0.0, y_val);
    } else {
        *vx = *this;
        *vy = Vec2(0.0, 0.0);
    }
}

void Vec2::Split(const Vec2& d, Vec2* vx) const {
    Vec2 vy;
    Split(d, vx, &vy);
}

int Vec2::Solve(const Vec2& p1, const Vec2& d1, const Vec2& p2, const Vec2& d2, Real* t1) {
    if (d1.x_val != 0.0) {
        Real div = d2.y_val - d2.x_val * d1.y_val / d1.x_val;
        if (div == 0.0) {
            *t1 = 0.0;
            return 1;
        }
        *t1 = (p1.y_val - p2.y_val + d1.y_val * (p2.x_val - p1.x_val) / d1.x_val) / div;
        return 0;
    }
    // A vertical first line fixes x, so t follows from x alone.
    if (d2.x_val == 0.0) {
        *t1 = 0.0;
        return 1;
    }
    *t1 = (p1.x_val - p2.x_val) / d2.x_val;
    return 0;
}
