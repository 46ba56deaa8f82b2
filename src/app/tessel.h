// The program: start-up sequence and event loop.
#ifndef APP_TESSEL_H
#define APP_TESSEL_H

#include <X11/Xlib.h>

int tessel_main(int argc, char** argv);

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
// Installs error_handler, keeping the handler it replaces.
void install_error_handler();
// Creates the drawing GC on `win` and the five cursors.
void create_gc_and_cursors();
// Dispatches one event of the main loop (keys, pointer, exposure, resize,
// the window manager's close request). A motion event takes every further
// queued motion event along and passes on only the newest.
void handle_event(XEvent* event);

#endif
