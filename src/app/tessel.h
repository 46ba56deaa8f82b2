// The program: start-up sequence and event loop.
#ifndef APP_TESSEL_H
#define APP_TESSEL_H

#include <X11/Xlib.h>

#include <functional>

class ObjectStack;

int tessel_main(int argc, char** argv);

// What open_table is given. The program's start-up takes the defaults;
// tests and benchmarks pass their own connection and picture and, at
// times, a stack of their own.
struct TableSetup {
    // The connection to use; nullptr opens `dispname` and ends the program
    // when that fails.
    Display* display = nullptr;
    // Runs as soon as the display is open: begins the work on the picture
    // that needs only the screen.
    std::function<void()> begin_picture;
    // Loads the picture and sets the sizes (width, height, dx, dy, offx,
    // offy, win_size_x, win_size_y). Runs once the colour port and the
    // texture mode exist, before the window is made.
    std::function<void()> load_picture;
    // Name of the play window; a named window also takes the window
    // manager's close request.
    const char* title = nullptr;
    // Makes the object stack, which is used as it is; unset: the mode's
    // own, a double-buffered one with the backdrop at the bottom.
    std::function<ObjectStack*()> make_stack;
};

// Opens the table, everything the start-up makes before the puzzle, in its
// order: display, colour port, texture mode (from the screen depth unless
// an option chose one), error handler, shape extension, picture, play
// window (the root in shape mode), GC and cursors, clock, object stack,
// image buffer.
void open_table(const TableSetup& setup);
// Frees the puzzle and what open_table made; the display stays open. For
// tests and benchmarks that open one table after another.
void close_table();
// Gives the play window the height of the layout: the picture with a gap
// above, between and below the rows of tiles. Gaps made negative by a small
// screen must not leave it without a pixel of height (an X error): it then
// keeps the height it has.
void fit_window_height();

// Handler of the interrupt signal: asks the event loop to end.
void sig_quit(int);
// The program's X error handler: ignores BadWindow, ends the program with
// the refused-image message when the server refuses to make a pixmap,
// window or image, and passes every other error to the handler that was
// installed before.
int error_handler(Display* display, XErrorEvent* xerror);
// Ends the program with a message when texture_mode writes pixels of
// another size than the screen's images hold.
void require_texture_mode_fits();
// Installs error_handler, keeping the handler it replaces (once: a second
// call keeps the first one's).
void install_error_handler();
// Creates the drawing GC on `win` and the five cursors.
void create_gc_and_cursors();
// Dispatches one event of the main loop (keys, pointer, exposure, resize,
// the window manager's close request). A motion event takes every further
// queued motion event along and passes on only the newest.
void handle_event(XEvent* event);

#endif
