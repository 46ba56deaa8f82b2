// Pointer events as the X server delivers them to the object stack, on
// the program's display and play window, for tests and benchmarks that
// drive the stack directly.
#ifndef TESTS_SUPPORT_EVENTS_H
#define TESTS_SUPPORT_EVENTS_H

#include <X11/Xlib.h>

#include "base/handles.h"

namespace tessel_test {

// A button press or release at (x, y) of the play window.
inline XButtonEvent button_event(int type, unsigned button, int x, int y, unsigned state, Time t) {
    XButtonEvent ev{};
    ev.type = type;
    ev.display = dpy;
    ev.window = win;
    ev.x = x;
    ev.y = y;
    ev.x_root = x;
    ev.y_root = y;
    ev.button = button;
    ev.state = state;
    ev.time = t;
    return ev;
}

// A pointer motion to (x, y) of the play window.
inline XMotionEvent motion_event(int x, int y, unsigned state, Time t) {
    XMotionEvent ev{};
    ev.type = MotionNotify;
    ev.display = dpy;
    ev.window = win;
    ev.x = x;
    ev.y = y;
    ev.x_root = x;
    ev.y_root = y;
    ev.state = state;
    ev.time = t;
    return ev;
}

}  // namespace tessel_test

#endif
