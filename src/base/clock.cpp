#include "base/clock.h"

#include <time.h>

// The clock counts on the system's monotonic clock, not the wall clock: a
// wall clock set back while the program runs (by a time server, say) would
// make the unsigned difference of seconds wrap to a huge elapsed time.
// It counts from the exact moment of InitTime, microseconds included, so the
// title's first second ends one second after start-up, not at the next
// whole second of the system clock.
static unsigned long start_seconds = 0;
static long start_microseconds = 0;
static double resumed_seconds = 0;

namespace {

void clock_now(unsigned long* seconds, long* microseconds) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    *seconds = static_cast<unsigned long>(ts.tv_sec);
    *microseconds = ts.tv_nsec / 1000;
}

}  // namespace

void InitTime() {
    clock_now(&start_seconds, &start_microseconds);
    resumed_seconds = 0;
}

void ResumeTime(double elapsed) { resumed_seconds = elapsed; }

double GetCurrentTime(int) {
    unsigned long secs;
    long usec;
    clock_now(&secs, &usec);
    return static_cast<double>(secs - start_seconds) + (usec - start_microseconds) / 1000000.0 +
           resumed_seconds;
}
