// 2-D vector or point. Angles: AngleRadial and TurnAngleRad count
// counter-clockwise as seen on the y-down screen.
#ifndef GEOM_VEC2_H
#define GEOM_VEC2_H

#include <cmath>

#include "geom/real.h"

class Vec2 {
public:
    Real x_val;
    Real y_val;

    // Leaves the coordinates unset; every user assigns before reading.
    Vec2() {}
    Vec2(const Real& x, const Real& y) : x_val(x), y_val(y) {}
    Vec2(const Vec2& v) = default;
    Vec2& operator=(const Vec2& v) = default;

    Real& X() { return x_val; }
    Real& Y() { return y_val; }
    const Real& X() const { return x_val; }
    const Real& Y() const { return y_val; }

    int IsZero() const { return x_val == 0.0 && y_val == 0.0; }
    Real SqrNorm() const { return x_val * x_val + y_val * y_val; }
    Real Norm() const { return std::sqrt(SqrNorm()); }
    Vec2 Norm1() const { return *this / Norm(); }

    Vec2 TurnLeft() const { return Vec2(-y_val, x_val); }
    Vec2 TurnRight() const { return Vec2(y_val, -x_val); }
    Vec2 TurnAngleRad(const Real& a) const;
    Vec2 TurnAngleDeg(const Real& a) const { return TurnAngleRad(a / DegPerRad); }

    // Direction from this point to d, in [0, 2*pi).
    Real AngleRadial(const Vec2& d) const;
    Real AngleDeg(const Vec2& d) const { return AngleRadial(d) * DegPerRad; }

    Vec2 ScaleX(const Real& f) const { return Vec2(x_val * f, y_val); }
    Vec2 ScaleY(const Real& f) const { return Vec2(x_val, y_val * f); }

    Vec2 operator+() const { return *this; }
    Vec2 operator-() const { return Vec2(-x_val, -y_val); }
    Vec2 operator+(const Vec2& v) const { return Vec2(x_val + v.x_val, y_val + v.y_val); }
    Vec2 operator-(const Vec2& v) const { return Vec2(x_val - v.x_val, y_val - v.y_val); }
    Vec2 operator*(const Real& f) const { return Vec2(x_val * f, y_val * f); }
    Vec2 operator/(const Real& f) const { return Vec2(x_val / f, y_val / f); }
    Vec2& operator+=(const Vec2& v) {
        x_val += v.x_val;
        y_val += v.y_val;
        return *this;
    }
    Vec2& operator-=(const Vec2& v) {
        x_val -= v.x_val;
        y_val -= v.y_val;
        return *this;
    }
    Vec2& operator*=(const Real& f) {
        x_val *= f;
        y_val *= f;
        return *this;
    }
    Vec2& operator/=(const Real& f) {
        x_val /= f;
        y_val /= f;
        return *this;
    }
    int operator==(const Vec2& v) const { return x_val == v.x_val && y_val == v.y_val; }

    // Cuts this vector into a part parallel to d (vx) and a part along d's
    // left normal (-dy, dx) (vy).
    void Split(const Vec2& d, Vec2* vx, Vec2* vy) const;
    void Split(const Vec2& d, Vec2* vx) const;

    // Intersects p1 + s*d1 with p2 + t*d2 and writes t. Answers 1 for
    // parallel lines (t = 0), else 0.
    static int Solve(const Vec2& p1, const Vec2& d1, const Vec2& p2, const Vec2& d2, Real* t1);
};

extern Vec2 Vec2Zero;

inline Real Vec2::AngleRadial(const Vec2& d) const {
    const Real pi = M_PI;
    Real rel_x = d.x_val - x_val;
    Real rel_y = d.y_val - y_val;
    Real a;
    if (std::fabs(rel_y) < std::fabs(rel_x)) {
        if (std::fabs(rel_x) > 1e-10)
            a = std::atan(-rel_y / rel_x);
        else
            a = rel_y >= 0 ? 3 * pi / 2 : pi / 2;
        if (rel_x < 0) a += pi;
    } else {
        Real h;
        if (std::fabs(rel_y) > 1e-10)
            h = std::atan(rel_x / rel_y);
        else
            h = rel_x > 0 ? pi / 2 : 3 * pi / 2;
        if (rel_y < 0) h += pi;
        a = h - pi / 2;
    }
    if (a < 0) a += 2 * pi;
    return a;
}

inline Vec2 Vec2::TurnAngleRad(const Real& a) const {
    if (x_val == 0.0 && y_val == 0.0) return *this;
    Real r = Norm();
    Real b = Vec2(RealZero, RealZero).AngleRadial(*this) + a;
    return Vec2(r * std::cos(b), -r * std::sin(b));
}

#endif
