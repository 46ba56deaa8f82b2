// Set-up shared by the benchmarks that play the game in-process on a
// private server: the banded picture, the table opened as the start-up
// opens it and shown, a picture loaded at a given size, the events drained
// and the median of the timings.
#ifndef TESTS_SUPPORT_BENCH_TABLE_H
#define TESTS_SUPPORT_BENCH_TABLE_H

#include <X11/Xlib.h>

#include <functional>
#include <string>
#include <vector>

namespace tessel_test {

// A GIF of w x h with 64 colours in bands and no plain border, written
// into a fresh file; ends the program when that fails.
std::string banded_picture(int w, int h);

// Opens the table on the connection d with the picture loaded by `load`
// (which sets the sizes and the window's height), maps the window and waits
// until it is shown.
void show_table(Display* d, const std::function<void()>& load);

// For `load`: the picture `file` shown at w x h, cut into tiles_x x tiles_y
// tiles, with the sizes and gaps the start-up derives for the screen.
void load_picture_at(const char* file, int w, int h, int tiles_x, int tiles_y);

// Drops the events waiting on the program's connection; answers how many.
int drain_events();

// Closes the table and drops what the window left behind.
void close_and_drain();

// The median of the timings, 0 for none.
double median(std::vector<double> v);

}  // namespace tessel_test

#endif
