// The program's clock: seconds since InitTime with microsecond resolution,
// untouched by steps of the wall clock.
#include <gtest/gtest.h>

#include <sys/time.h>
#include <time.h>

#include "base/clock.h"

namespace {

// Seconds added to the wall clock that this test program sees.
long wall_shift = 0;

}  // namespace

// The wall clock of this test program, which the test can set back or
// forward: it stands in for gettimeofday for every caller in the program.
extern "C" int gettimeofday(struct timeval* __restrict tv, void* __restrict) noexcept {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tv->tv_sec = ts.tv_sec + wall_shift;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

namespace {

TEST(Clock, CountsFromTheStart) {
    wall_shift = 0;
    InitTime();
    const double t = GetCurrentTime(0);
    // Right after the start it has only just left 0.
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, 1.0);
    EXPECT_GE(GetCurrentTime(1), t);  // the argument has no effect; time runs on
}

TEST(Clock, StepsOfTheWallClockDoNotMoveIt) {
    wall_shift = 0;
    InitTime();
    for (long shift : {-3600L, -1L, 86400L, 0L}) {
        const double before = GetCurrentTime(0);
        wall_shift = shift;
        const double after = GetCurrentTime(0);
        EXPECT_GE(after, before) << shift;
        EXPECT_LT(after - before, 0.5) << shift;
    }
    wall_shift = 0;
}

}  // namespace
