// Shared helpers of the rendering tests: a private Xvfb per screen depth,
// kept for the whole test program, the program's global handles bound to
// it, GIF fixtures written by the project's own writer; the catcher for fatal
// ends comes with it.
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

#include <gtest/gtest.h>

#include "support/fatal_catch.h"
#include "base/handles.h"
#include "gif_writer.h"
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

// One harness server per screen depth, started on first use and kept for
// the rest of the test program (each test program runs one test).
class Server {
public:
    static Server* ForDepth(int depth) {
        static auto* servers = new std::map<int, Server*>;
        auto it = servers->find(depth);
        if (it != servers->end()) return it->second;
        Server* s = new Server(depth);
        if (!s->x.ok() || !s->x.display()) {
            fprintf(stderr, "no X server of depth %d: %s\n", depth, s->x.error().c_str());
            delete s;
            return nullptr;
        }
        XSetErrorHandler(record_x_error);
        (*servers)[depth] = s;
        static bool registered = false;
        if (!registered) {
            registered = true;
            // Stops the servers at exit; the map itself is never destroyed.
            atexit([] {
                for (auto& entry : *servers) delete entry.second;
                servers->clear();
            });
        }
        return s;
    }
    Display* display() { return x.display(); }
    int depth() const { return x.depth(); }

private:
    explicit Server(int depth) : x(depth, 1280, 1024) {}
    tessel_test::XServer x;
};

inline int ModeForDepth(int depth) { return depth == 8 ? 1 : depth == 16 ? 2 : 3; }

// Points the program's handles at `s`: a mapped table window and its GC.
inline void Bind(Server* s) {
    dpy = s->display();
    scr = DefaultScreen(dpy);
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

inline std::string WriteGif(const gifw::Picture& pic, const gifw::WriteOptions& opt) {
    static int counter = 0;
    gifw::Bytes bytes;
    std::string error;
    EXPECT_TRUE(gifw::EncodeGif(pic, opt, &bytes, &error)) << error;
    const char* tmp = getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/tessel_render_" +
                             std::to_string(getpid()) + "_" + std::to_string(counter++) + ".gif";
    EXPECT_TRUE(gifw::WriteFile(path, bytes));
    return path;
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
