// Shared helpers of the rendering tests: a private Xvfb per screen depth,
// kept for the whole test program, the program's global handles bound to
// it, GIF fixtures written by the project's own writer, and a catcher for
// fatal ends.
#ifndef TESTS_RENDER_TEST_X_H
#define TESTS_RENDER_TEST_X_H

#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XResproto.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/fatal.h"
#include "app/handles.h"
#include "gif_writer.h"

namespace rtest {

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

class Server {
public:
    // A server of the given depth, started on first use.
    static Server* ForDepth(int depth) {
        static std::map<int, Server*> servers;
        auto it = servers.find(depth);
        if (it != servers.end()) return it->second;
        Server* s = new Server;
        if (!s->Start(depth)) {
            delete s;
            return nullptr;
        }
        servers[depth] = s;
        return s;
    }
    Display* display() const { return d; }
    int depth() const { return dep; }

private:
    bool Start(int depth) {
        dep = depth;
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const std::string screen = "1280x1024x" + std::to_string(depth);
            int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", "-noreset", "+extension", "SHAPE", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        // Xvfb writes the display number followed by a line end once it
        // accepts connections.
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        const std::string name = ":" + number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(d = XOpenDisplay(name.c_str())) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!d) return false;
        XSetErrorHandler(record_x_error);
        static bool cleanup_registered = false;
        if (!cleanup_registered) {
            cleanup_registered = true;
            atexit(&StopAll);
        }
        pids()[depth] = pid;
        return true;
    }
    // Never destroyed: the exit handler that stops the servers reads it.
    static std::map<int, pid_t>& pids() {
        static auto* p = new std::map<int, pid_t>;
        return *p;
    }
    static void StopAll() {
        for (auto& [depth, pid] : pids()) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    Display* d = nullptr;
    pid_t pid = -1;
    int dep = 0;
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

struct FatalResult {
    bool ended = false;
    int status = 0;
    std::string err;
};

struct FatalEnd {
    int status;
};
[[noreturn]] inline void throw_fatal(int status) { throw FatalEnd{status}; }

// Runs fn with a fatal hook that unwinds; reports whether the program would
// have ended, with which status and what it wrote to standard error.
inline FatalResult CatchFatal(const std::function<void()>& fn) {
    FatalResult r;
    set_fatal_hook(throw_fatal);
    testing::internal::CaptureStderr();
    try {
        fn();
    } catch (const FatalEnd& e) {
        r.ended = true;
        r.status = e.status;
    }
    r.err = testing::internal::GetCapturedStderr();
    set_fatal_hook(nullptr);
    return r;
}

}  // namespace rtest

#endif
