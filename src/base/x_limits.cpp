/*
 * Stops the program before a size outside the limits reaches the server.
 */
#include "base/x_limits.h"

#include <cstdio>

#include "base/fatal.h"

void require_x_size(long long w, long long h) {
    if (fits_x_size(w, h)) return;
    fprintf(stderr, "\n*** can't allocate ximage.\n");
    fatal_exit(0);
}
