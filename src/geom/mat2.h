// 2-D affine map (x, y) -> (r11 x + r12 y + tx, r21 x + r22 y + ty).
// The modifiers apply after the current mapping; Rotate uses the textbook
// matrix, which turns clockwise on the y-down screen for a positive angle.
#ifndef GEOM_MAT2_H
#define GEOM_MAT2_H

#include <cmath>

#include "geom/real.h"
#include "geom/vec2.h"

class Mat2 {
protected:
    Real r11, r12, tx;
    Real r21, r22, ty;

public:
    Mat2() : r11(1.0), r12(0.0), tx(0.0), r21(0.0), r22(1.0), ty(0.0) {}
    Mat2(Real a11, Real a12, Real atx, Real a21, Real a22, Real aty)
        : r11(a11), r12(a12), tx(atx), r21(a21), r22(a22), ty(aty) {}
    Mat2(const Mat2& m) = default;
    Mat2& operator=(const Mat2& m) = default;

    Vec2 operator*(const Vec2& v) const {
        return Vec2(r11 * v.x_val + r12 * v.y_val + tx, r21 * v.x_val + r22 * v.y_val + ty);
    }

    // this becomes this o m: m is applied first, then the old mapping.
    Mat2& operator*=(const Mat2& m) {
        Mat2 o = *this;
        r11 = o.r11 * m.r11 + o.r12 * m.r21;
        r12 = o.r11 * m.r12 + o.r12 * m.r22;
        tx = o.r11 * m.tx + o.r12 * m.ty + o.tx;
        r21 = o.r21 * m.r11 + o.r22 * m.r21;
        r22 = o.r21 * m.r12 + o.r22 * m.r22;
        ty = o.r21 * m.tx + o.r22 * m.ty + o.ty;
        return *this;
    }

    Mat2& Move(const Real& x, const Real& y) {
        tx += x;
        ty += y;
        return *this;
    }
    Mat2& Move(const Vec2& v) { return Move(v.x_val, v.y_val); }

    Mat2& ScaleX(const Real& s) {
        r11 *= s;
        r12 *= s;
        tx *= s;
        return *this;
    }
    Mat2& ScaleY(const Real& s) {
        r21 *= s;
        r22 *= s;
        ty *= s;
        return *this;
    }

    // this becomes R o this.
    Mat2& Rotate(const Real& a) {
        Real c = std::cos(a), s = std::sin(a);
        Mat2 o = *this;
        r11 = c * o.r11 - s * o.r21;
        r12 = c * o.r12 - s * o.r22;
        tx = c * o.tx - s * o.ty;
        r21 = s * o.r11 + c * o.r21;
        r22 = s * o.r12 + c * o.r22;
        ty = s * o.tx + c * o.ty;
        return *this;
    }
    Mat2& RotateDeg(const Real& a) { return Rotate(a / DegPerRad); }

    // The matrix must not be singular.
    void Invert(Mat2* m) const;
    Mat2 operator!() const {
        Mat2 m;
        Invert(&m);
        return m;
    }

    // Shear, scales, angle in degrees and translation of the mapping.
    void Split(Real* sh_p, Real* sx_p, Real* sy_p, Real* angle_p, Real* tx_p, Real* ty_p) const;
};

#endif
