/*
 * Gives wall-clock time in seconds counted from InitTime(); only whole seconds are subtracted, so
 * the first reading can already lie anywhere below 1.
 */
#include "app/clock.h"

#include <sys/time.h>

static unsigned long start_seconds = 0;

void InitTime() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    start_seconds = static_cast<unsigned long>(tv.tv_sec);
}

double GetCurrentTime(int) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    unsigned long secs = static_cast<unsigned long>(tv.tv_sec) - start_seconds;
    return static_cast<double>(secs) + tv.tv_usec / 1000000.0;
}
