// Shared helpers of the rendering tests and benchmarks: a private Xvfb per
// screen depth, kept for the whole program, the program's global handles
// bound to it, X errors counted, the server's pixmaps counted; the picture
// writer and the fatal-end catcher come with it.
#ifndef TESTS_SUPPORT_RENDER_SCREEN_H
#define TESTS_SUPPORT_RENDER_SCREEN_H

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XResproto.h>
// Xlibint.h defines min and max as macros, which clash with std::min.
#undef min
#undef max
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>

#include "base/handles.h"
#include "objects/pieces.h"
#include "support/fatal_catch.h"
#include "support/pictures.h"
#include "support/xserver.h"

namespace tessel_test {

inline int& x_errors() {
    static int n = 0;
    return n;
}
inline int record_x_error(Display*, XErrorEvent* e) {
    char text[128];
    XGetErrorText(e->display, e->error_code, text, sizeof text);
    fprintf(stderr, "X error: %s (request %d)\n", text, e->request_code);
    ++x_errors();
    return 0;
}

// The shared harness server of a screen depth (1280 x 1024) with X errors
// counted by record_x_error; nullptr when it did not start (the reason is
// on standard error).
inline XServer* ServerForDepth(int depth) {
    XServer* s = shared_server(depth);
    if (!s->ok() || !s->display()) {
        fprintf(stderr, "no X server of depth %d: %s\n", depth, s->error().c_str());
        return nullptr;
    }
    XSetErrorHandler(record_x_error);
    return s;
}

inline int ModeForDepth(int depth) { return depth == 8 ? 1 : depth == 16 ? 2 : 3; }

// Points the program's handles at `s`: a mapped table window and its GC.
// The tile classes keep GCs of one display: on another they start afresh.
inline void Bind(XServer* s) {
    dpy = s->display();
    scr = DefaultScreen(dpy);
    static Display* gcs_display = nullptr;
    if (gcs_display != dpy) {
        BitmapPiece::gcb = nullptr;
        PixmapPiece::gcp = nullptr;
        gcs_display = dpy;
    }
    win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), 0, 0, 800, 600, 0, BlackPixel(dpy, scr),
                              WhitePixel(dpy, scr));
    XMapWindow(dpy, win);
    gc = XCreateGC(dpy, win, 0, nullptr);
    XSync(dpy, False);
    x_errors() = 0;
}

inline void Unbind() {
    if (dpy) {
        XSync(dpy, False);
        if (gc) XFreeGC(dpy, gc);
        if (win) XDestroyWindow(dpy, win);
        XSync(dpy, False);
    }
    gc = nullptr;
    win = 0;
    dpy = nullptr;
}

// Number of pixmaps the server holds for this client (X-Resource
// extension), or -1 when the server cannot tell.
inline long ServerPixmaps(Display* d) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(d, XRES_NAME, &opcode, &event, &error)) return -1;
    const Atom pixmap_atom = XInternAtom(d, "PIXMAP", False);
    XSync(d, False);
    long count = -1;
    LockDisplay(d);
    xXResQueryClientResourcesReq* req;
    GetReq(XResQueryClientResources, req);
    req->reqType = opcode;
    req->XResReqType = X_XResQueryClientResources;
    req->xid = d->resource_base;
    xXResQueryClientResourcesReply rep;
    if (_XReply(d, reinterpret_cast<xReply*>(&rep), 0, xFalse)) {
        count = 0;
        for (CARD32 i = 0; i < rep.num_types; ++i) {
            xXResType t;
            _XRead(d, reinterpret_cast<char*>(&t), sz_xXResType);
            if (t.resource_type == pixmap_atom) count = t.count;
        }
    }
    UnlockDisplay(d);
    SyncHandle();
    return count;
}

}  // namespace tessel_test

#endif
