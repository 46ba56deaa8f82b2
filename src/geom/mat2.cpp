/*
 * Inverts an affine map and splits one into shear, scales, rotation and translation.
 */
#include "geom/mat2.h"

// `m` must be another object than this one, since its fields are written while the old ones are
// still being read.
void Mat2::Invert(Mat2* m) const {
    Real det = r11 * r22 - r12 * r21;
    m->r11 = r22 / det;
    m->r12 = -r12 / det;
    m->r21 = -r21 / det;
    m->r22 = r11 / det;
    // The inverse translation is the inverted linear part applied to (-tx, -ty).
    m->tx = -m->r11 * tx - m->r12 * ty;
    m->ty = -m->r21 * tx - m->r22 * ty;
}

// The linear part is read as a rotation after the matrix (sx, sh * sx; 0, sy), so r11 = sx * cos a
// and r21 = sx * sin a.
void Mat2::Split(Real* sh_p, Real* sx_p, Real* sy_p, Real* angle_p, Real* tx_p, Real* ty_p) const {
    Real sh, sx, sy, angle;
    if (r21 != 0.0) {
        Real r1121 = r11 / r21;
        Real cosa = r1121 / std::sqrt(1 + r1121 * r1121);
        Real a = std::acos(cosa);
        angle = a * DegPerRad;
        // r11 / cosa is 0 / 0 for a quarter turn with an exact 0 in r11;
        // r21 / sin a gives the same scale there (sin a is 1).
        sx = cosa != 0.0 ? r11 / cosa : r21 / std::sin(a);
        sy = (r11 * r22 / r21 - r12) / (std::sin(a) + cosa * r1121);
        sh = (r22 - sy * cosa) / r21;
    } else if (r11 != 0.0) {
        sx = r11;
        angle = 0.0;
        sh = r12 / r11;
        sy = r22;
    } else {
        sx = 0.0;
        sh = 0.0;
        Real r2212 = r22 / r12;
        Real cosa = -r2212 / std::sqrt(1 + r2212 * r2212);
        angle = std::acos(cosa) * DegPerRad;
        sy = r22 / cosa;
    }
    // acos yields only 0 to 180 degrees, so a turn by -30 first comes out as 150 with both scales
    // -1. Negating both scales equals a half turn, which gives -30 and scales of 1.
    if (sx < 0 && sy < 0) {
        sx = -sx;
        sy = -sy;
        if (angle > 0)
            angle -= 180;
        else
            angle += 180;
    }
    // Rounding noise is snapped away so that callers can compare with 1, 0 or the other scale
    // exactly.
    if (std::fabs(sx - 1) < 1e-10) sx = 1;
    if (std::fabs(sy - 1) < 1e-10) sy = 1;
    if (std::fabs(sx - sy) < 1e-10) sy = sx;
    if (std::fabs(sh) < 1e-10) sh = 0;
    if (std::fabs(angle) < 1e-10) angle = 0;
    *sh_p = sh;
    *sx_p = sx;
    *sy_p = sy;
    *angle_p = angle;
    *tx_p = std::fabs(tx) <= 1e-10 ? 0.0 : tx;
    *ty_p = std::fabs(ty) <= 1e-10 ? 0.0 : ty;
}
