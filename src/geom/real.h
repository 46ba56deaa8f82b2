// The scalar type of all geometry.
#ifndef GEOM_REAL_H
#define GEOM_REAL_H

typedef double Real;

const Real RealZero = 0.0;

// Degrees per radian: degrees -> radians divides by it, radians -> degrees multiplies.
const Real DegPerRad = 57.29577951308232;

#endif
