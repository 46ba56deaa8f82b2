// The program's clock: seconds since start-up, for the title and the
// animations.
#ifndef BASE_CLOCK_H
#define BASE_CLOCK_H

// Starts the clock.
void InitTime();
// Seconds since InitTime with microsecond resolution. The argument has no
// effect.
double GetCurrentTime(int busy);
// Lets the clock go on from `elapsed` seconds (a resumed game): from now on
// GetCurrentTime answers that much more.
void ResumeTime(double elapsed);

#endif
