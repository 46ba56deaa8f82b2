#include "stack/table_control.h"

#include "base/handles.h"
#include "base/settings.h"

void TableControl::DispatchPress(XButtonEvent* ev) {
    const int m = (ev->state & ShiftMask) ? 2 : 1;
    if (ev->button == Button4) {
        stack->ZoomView(ev->x, ev->y, 2 * m);
        Redraw();
    } else if (ev->button == Button5) {
        // The same lower limit as the zoom-out keys.
        if (zoom_factor > 5) stack->ZoomView(ev->x, ev->y, -2 * m);
        Redraw();
    } else {
        XDefineCursor(dpy, win, move_cursor);
    }
    last_x = ev->x;
    last_y = ev->y;
}

void TableControl::DispatchMotion(XMotionEvent* ev) {
    const int mx = ev->x - last_x, my = ev->y - last_y;
    if (mx == 0 && my == 0) return;
    // PanView moves every tile by the negated offset: the tiles follow the pointer.
    stack->PanView(-mx, -my);
    last_x = ev->x;
    last_y = ev->y;
    Redraw();
}

void TableControl::Redraw() { stack->Redraw(); }
