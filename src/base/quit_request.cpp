/*
 * Searches the event queue with a predicate that compares plain numbers, after caching the key
 * codes and atoms it needs for the current display.
 */
#include "base/quit_request.h"

#include <X11/keysym.h>

#include "base/handles.h"
#include "base/settings.h"

namespace {

// What ends the game, looked up before the queue is searched: the search
// may not call into Xlib.
struct Enders {
    KeyCode q, escape;
    Atom protocols, delete_window;
};

// Keycode 0 is what XKeysymToKeycode returns for an unmapped key, so it must not match. Shift is
// not looked at, which lets q and Q both count.
Bool ends_game(Display*, XEvent* ev, XPointer arg) {
    const Enders* e = reinterpret_cast<const Enders*>(arg);
    if (ev->type == KeyPress)
        return ev->xkey.keycode != 0 && (ev->xkey.keycode == e->q || ev->xkey.keycode == e->escape);
    if (ev->type == ClientMessage && ev->xclient.format == 32 && e->protocols != None)
        return ev->xclient.message_type == e->protocols &&
               static_cast<Atom>(ev->xclient.data.l[0]) == e->delete_window;
    return False;
}

}  // namespace

bool quit_requested() {
    if (quit) return true;
    if (!dpy) return false;
    static Display* looked_up = nullptr;
    static Enders enders;
    // Key codes and atoms belong to one connection, so another display pointer forces a new
    // lookup.
    if (looked_up != dpy) {
        enders.q = XKeysymToKeycode(dpy, XK_q);
        enders.escape = XKeysymToKeycode(dpy, XK_Escape);
        enders.protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
        enders.delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        looked_up = dpy;
    }
    XEvent ev;
    // The match is removed from the queue, so `quit` has to remember it for later calls.
    if (XCheckIfEvent(dpy, &ev, ends_game, reinterpret_cast<XPointer>(&enders))) quit = 1;
    return quit != 0;
}
