#include "base/x_limits.h"

#include <cstdio>

#include "base/fatal.h"

void require_x_size(long long w, long long h) {
    if (fits_x_size(w, h)) return;
    fprintf(stderr, "*** the X server cannot make an image of %lld x %lld pixels (at most %d on a side)\n", w, h,
            kMaxXSide);
    fatal_exit(0);
}
