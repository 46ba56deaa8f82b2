/*
 * Runs the real program on a private Xvfb and lets a test watch and steer it from outside. An
 * XServer forks Xvfb, learns the display number over a pipe and owns the connections opened
 * through it; shared_server keeps one server per depth and size until the process exits. A
 * TesselRun forks the program onto such a display, with its output in a temporary folder, and
 * finds its window by polling. The free functions read pixels as 0xRRGGBB and send input through
 * XTest. A run works over its server's connection, so the server must outlive it.
 */
#include "support/xserver.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <dirent.h>
#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

namespace tessel_test {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits up to timeout_s for the child to end; answers its wait status or -1.
int wait_child(pid_t pid, double timeout_s) {
    auto t0 = Clock::now();
    int st = 0;
    for (;;) {
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return st;
        if (r < 0) return -1;
        // A child still running after the timeout gives -2, a failed waitpid -1. Real wait
        // statuses are not negative, so a caller can test for < 0 alone.
        if (seconds_since(t0) > timeout_s) return -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// In a child before exec: only stdin, stdout, stderr and keep stay open, so
// no pipe of the test (a death test's, say) is held open by the child.
// Removes a folder and everything in it (a run's saved games).
void remove_tree(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) {
        // Whatever does not open as a folder is taken for a file; for a path that does not exist
        // the unlink simply fails.
        unlink(path.c_str());
        return;
    }
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        remove_tree(path + "/" + name);
    }
    closedir(d);
    rmdir(path.c_str());
}

void close_other_fds(int keep) {
    // Collected first and closed afterwards, so that the listing does not change while it is read.
    // The listing's own descriptor is left out, as closedir ends it.
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(dir)) {
            int fd = atoi(e->d_name);
            if (e->d_name[0] != '.' && fd > 2 && fd != keep && fd != dirfd(dir)) fds.push_back(fd);
        }
        closedir(dir);
    }
    for (int fd : fds) close(fd);
}

// Connections of the harness must not end the test on an X error (for
// example a window that vanished between listing and asking).
int quiet_error_handler(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool wait_until(const std::function<bool()>& pred, double timeout_s) {
    auto t0 = Clock::now();
    for (;;) {
        // Tested before the clock, so the predicate runs at least once even with a timeout of 0.
        if (pred()) return true;
        if (seconds_since(t0) > timeout_s) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// --- XServer ----------------------------------------------------------------

XServer::XServer(int depth, int width, int height) : depth_(depth), width_(width), height_(height) {
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return;
    }
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    std::string fdtext = std::to_string(fds[1]);
    pid_ = fork();
    if (pid_ == 0) {
        // The server ends with the test, whatever way the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        // The write end of the pipe must survive the exec: Xvfb gets its number as text after
        // -displayfd and writes to it.
        close_other_fds(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fdtext.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
               "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only when the exec failed. _exit leaves out the exit handlers and the buffered
        // output copied from the parent.
        _exit(127);
    }
    // With the parent's copy closed, a server that dies early ends the pipe, and the read below
    // returns 0 instead of waiting for the deadline.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        error_ = "fork failed";
        return;
    }
    // Xvfb writes the display number once it accepts connections.
    std::string text;
    auto t0 = Clock::now();
    // The number may arrive in pieces, so only the newline shows that it is complete. Each poll
    // lasts at most 100 ms, which lets the deadline be checked again.
    while (text.find('\n') == std::string::npos && seconds_since(t0) < kDeadline) {
        struct pollfd pfd = {fds[0], POLLIN, 0};
        if (poll(&pfd, 1, 100) > 0) {
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<size_t>(n));
        }
    }
    close(fds[0]);
    if (text.find('\n') == std::string::npos) {
        error_ = "Xvfb did not start with screen " + screen;
        kill(pid_, SIGKILL);
        wait_child(pid_, kDeadline);
        // The child is gone by now; without a valid pid the destructor does not signal a number
        // that may belong to another process.
        pid_ = -1;
        return;
    }
    number_ = atoi(text.c_str());
}

XServer::~XServer() {
    // Connections go before the server: Xlib ends the whole process by default when it finds a
    // connection broken.
    for (Display* d : clients_) XCloseDisplay(d);
    if (display_) XCloseDisplay(display_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        if (wait_child(pid_, 10.0) < 0) {
            kill(pid_, SIGKILL);
            wait_child(pid_, kDeadline);
        }
    }
}

std::string XServer::name() const { return ":" + std::to_string(number_); }

Display* XServer::display() {
    if (!display_ && ok()) {
        // Xlib has one error handler for the whole process, so this replaces any set earlier.
        // ServerForDepth calls display() first and sets its counting handler afterwards.
        XSetErrorHandler(quiet_error_handler);
        display_ = XOpenDisplay(name().c_str());
    }
    return display_;
}

Display* XServer::open_client() {
    if (!ok()) return nullptr;
    Display* d = XOpenDisplay(name().c_str());
    // The server owns the connection and closes it in its destructor, so the caller must not close
    // it.
    if (d) clients_.push_back(d);
    return d;
}

XServer* shared_server(int depth, int width, int height) {
    // Never destroyed itself: the servers are stopped by the exit handler.
    static auto* servers = new std::map<std::tuple<int, int, int>, XServer*>;
    const auto key = std::make_tuple(depth, width, height);
    auto it = servers->find(key);
    if (it != servers->end()) return it->second;
    // Registered only while the map is empty, so one handler stops every server made later as
    // well.
    if (servers->empty()) atexit([] {
            for (auto& entry : *servers) delete entry.second;
            servers->clear();
        });
    // A server that did not start is stored too: later calls get the same failed server at once
    // rather than waiting for another start.
    XServer* s = new XServer(depth, width, height);
    s->display();
    (*servers)[key] = s;
    return s;
}

// --- pixels, names, input ---------------------------------------------------

namespace {

uint32_t channel(unsigned long pixel, unsigned long mask) {
    // An empty mask has no lowest set bit, and the search for it below would not end.
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) shift++;
    unsigned long v = (pixel & mask) >> shift;
    unsigned long max = mask >> shift;
    // Scales to 0..255 with rounding. With the 5-bit mask 0xf800, pixel 0x8000 gives v = 16 and
    // max = 31, so (4080 + 15) / 31 = 132; v = 31 gives 255.
    return static_cast<uint32_t>((v * 255 + max / 2) / max);
}

}  // namespace

uint32_t pixel_rgb(Display* d, Visual* vis, Colormap cmap, unsigned long px) {
    if (vis->c_class == TrueColor || vis->c_class == DirectColor)
        return channel(px, vis->red_mask) << 16 | channel(px, vis->green_mask) << 8 | channel(px, vis->blue_mask);
    // On other visuals the pixel is an index into the colormap. Asking costs a round trip to the
    // server, and the 16-bit answers are cut to their upper 8 bits.
    XColor c;
    c.pixel = px;
    XQueryColor(d, cmap, &c);
    return static_cast<uint32_t>(c.red >> 8) << 16 | static_cast<uint32_t>(c.green >> 8) << 8 |
           static_cast<uint32_t>(c.blue >> 8);
}

Image read_window(Display* d, Window win, int x, int y, int w, int h) {
    Image img;
    XWindowAttributes wa;
    if (!XGetWindowAttributes(d, win, &wa)) return img;
    // A negative size means up to the window's edge: x = 10 in a window 800 wide gives 790
    // columns.
    if (w < 0) w = wa.width - x;
    if (h < 0) h = wa.height - y;
    if (w <= 0 || h <= 0) return img;
    // An area reaching outside the window is an X error; when the handler returns, the answer is
    // null and the image keeps the size it was constructed with.
    XImage* xi = XGetImage(d, win, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!xi) return img;
    img.width = w;
    img.height = h;
    img.rgb.resize(static_cast<size_t>(w) * h);
    std::map<unsigned long, uint32_t> lut;  // one colour lookup per distinct pixel
    for (int j = 0; j < h; j++)
        for (int i = 0; i < w; i++) {
            unsigned long px = XGetPixel(xi, i, j);
            auto it = lut.find(px);
            if (it == lut.end()) it = lut.emplace(px, pixel_rgb(d, wa.visual, wa.colormap, px)).first;
            img.rgb[static_cast<size_t>(j) * w + i] = it->second;
        }
    XDestroyImage(xi);
    return img;
}

uint32_t screen_rgb(Display* d, const char* name) {
    // Through a 1 x 1 window of that colour, so the rounding is exactly the
    // one read_window sees.
    XColor exact, shown;
    Colormap cmap = DefaultColormap(d, DefaultScreen(d));
    // The top byte is set, which no 0xRRGGBB colour has, so this answer matches no pixel.
    if (!XAllocNamedColor(d, cmap, name, &shown, &exact)) return 0xffffffffu;
    Pixmap pix = XCreatePixmap(d, DefaultRootWindow(d), 1, 1, static_cast<unsigned>(DefaultDepth(d, DefaultScreen(d))));
    GC g = XCreateGC(d, pix, 0, nullptr);
    XSetForeground(d, g, shown.pixel);
    XDrawPoint(d, pix, g, 0, 0);
    XFreeGC(d, g);
    XImage* xi = XGetImage(d, pix, 0, 0, 1, 1, AllPlanes, ZPixmap);
    unsigned long px = xi ? XGetPixel(xi, 0, 0) : 0;
    if (xi) XDestroyImage(xi);
    XFreePixmap(d, pix);
    XFreeColors(d, cmap, &shown.pixel, 1, 0);
    return pixel_rgb(d, DefaultVisual(d, DefaultScreen(d)), cmap, px);
}

namespace {

struct Greys {
    uint32_t top, face, bottom;
};

Greys table_greys(Display* d) {
    return {screen_rgb(d, "grey60"), screen_rgb(d, "grey50"), screen_rgb(d, "grey40")};
}

uint32_t plate_rgb(const Greys& g, int x, int y, int zoom) {
    // Expects zoom above 0 and coordinates that are not negative, as % keeps the sign and would
    // miss the edges.
    int u = x % zoom, v = y % zoom;
    // The dark edge is tested first and so wins the two shared corners. With zoom 20, (39, 0) has
    // u = 19 and is bottom, although v is 0; (20, 5) has u = 0 and is top.
    if (u == zoom - 1 || v == zoom - 1) return g.bottom;
    if (v == 0 || u == 0) return g.top;
    return g.face;
}

}  // namespace

uint32_t backdrop_rgb(Display* d, int x, int y, int zoom) { return plate_rgb(table_greys(d), x, y, zoom); }

int backdrop_mismatches(Display* d, const Image& img, int zoom, int ox, int oy, std::string* where) {
    // Fetched once for the whole image, since each grey takes several requests to the server.
    const Greys g = table_greys(d);
    int bad = 0;
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++) {
            // (ox, oy) is where the image's corner lies on the table: with ox = 43, column 0 is
            // compared with table column 43.
            uint32_t want = plate_rgb(g, x + ox, y + oy, zoom);
            if (img.at(x, y) == want) continue;
            // Only the first mismatch is described, in table coordinates; without one *where stays
            // as it was.
            if (bad++ == 0 && where) {
                char text[96];
                snprintf(text, sizeof text, "(%d, %d) is %06x, want %06x", x + ox, y + oy,
                         static_cast<unsigned>(img.at(x, y)), static_cast<unsigned>(want));
                *where = text;
            }
        }
    return bad;
}

std::vector<Window> tile_windows(Display* d) {
    std::vector<Window> out;
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; i++) {
        XWindowAttributes a;
        // A window may vanish after the listing, in which case its attributes fail and it is
        // skipped. The result keeps the server's stacking order, bottom window first.
        if (XGetWindowAttributes(d, kids[i], &a) && a.override_redirect && a.map_state == IsViewable)
            out.push_back(kids[i]);
    }
    if (kids) XFree(kids);
    return out;
}

std::string window_name(Display* d, Window win) {
    char* name = nullptr;
    std::string s;
    if (XFetchName(d, win, &name) && name) {
        s = name;
        XFree(name);
    }
    return s;
}

long window_pid(Display* d, Window win) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    // Xlib hands out 32-bit properties as an array of long, even where long has 64 bits, hence the
    // cast below. A missing property or one of another type leaves -1.
    if (XGetWindowProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return pid;
}

void fake_key(Display* d, KeySym key, bool shift) {
    KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
    KeyCode code = XKeysymToKeycode(d, key);
    if (shift) XTestFakeKeyEvent(d, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, shift_code, False, CurrentTime);
    XSync(d, False);
}

void fake_button(Display* d, unsigned button, bool press) {
    XTestFakeButtonEvent(d, button, press ? True : False, CurrentTime);
    XSync(d, False);
}

void fake_motion(Display* d, Window win, int x, int y) {
    int rx = x, ry = y;
    Window child;
    // XTest moves the pointer in screen coordinates, so the window point is translated first.
    XTranslateCoordinates(d, win, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), rx, ry, CurrentTime);
    XSync(d, False);
}

void fake_drag(Display* d, Window win, unsigned button, int x0, int y0, int x1, int y1, int steps) {
    if (steps < 1) steps = 1;
    fake_motion(d, win, x0, y0);
    fake_button(d, button, true);
    // Multiplying before dividing makes the last step land exactly on the end point: from 0 to 10
    // in 3 steps goes 3, 6, 10.
    for (int i = 1; i <= steps; i++)
        fake_motion(d, win, x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
    fake_button(d, button, false);
}

// --- TesselRun --------------------------------------------------------------

TesselRun::TesselRun(XServer* server, const std::vector<std::string>& args, const std::string& argv0,
                     const std::vector<std::pair<std::string, std::string>>& env)
    : server_(server) {
    char tmpl[] = "/tmp/tessel-run-XXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
    std::string out_path = dir_ + "/stdout", err_path = dir_ + "/stderr";
    std::string display = server ? server->name() : "";

    std::vector<std::string> words;
    words.push_back(argv0);
    words.insert(words.end(), args.begin(), args.end());
    // The pointers lead into words, which must not change before the exec; execv needs the closing
    // null.
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // No descriptor is -1, so everything above 2 goes, including the three just duplicated.
        close_other_fds(-1);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (server) setenv("DISPLAY", display.c_str(), 1);
        else unsetenv("DISPLAY");
        // Saved games of a test never reach the real home folder.
        setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
        // Applied last, so a test can override DISPLAY and the state folder too; an empty value
        // removes the variable.
        for (const auto& v : env) {
            if (v.second.empty()) unsetenv(v.first.c_str());
            else setenv(v.first.c_str(), v.second.c_str(), 1);
        }
        // TESSEL_BINARY decides what runs; argv0 is only the name the program sees for itself.
        execv(TESSEL_BINARY, argv.data());
        _exit(127);
    }
}

TesselRun::~TesselRun() {
    // exited() collects a child that has already ended, so the kill goes only to one still
    // running.
    if (pid_ > 0 && !exited()) {
        kill(pid_, SIGKILL);
        wait_exit();
    }
    if (!dir_.empty()) {
        unlink((dir_ + "/stdout").c_str());
        unlink((dir_ + "/stderr").c_str());
        remove_tree(dir_ + "/state");
        rmdir(dir_.c_str());
    }
}

bool TesselRun::exited() {
    // waitpid reports an end only once, so the result is kept; -1 stands for not ended yet.
    if (status_ != -1) return true;
    if (pid_ <= 0) return true;
    int st = 0;
    if (waitpid(pid_, &st, WNOHANG) != pid_) return false;
    // Exit status 3 stays 3, while an end by SIGKILL (9) becomes 1009, beyond any exit status.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
    return true;
}

bool TesselRun::wait_exit(double timeout_s) { return wait_until([this] { return exited(); }, timeout_s); }

std::string TesselRun::out() const { return read_file(dir_ + "/stdout"); }
std::string TesselRun::err() const { return read_file(dir_ + "/stderr"); }

void TesselRun::signal(int sig) {
    // Until the status is collected the system keeps the pid reserved, so the signal cannot reach
    // another process.
    if (pid_ > 0 && status_ == -1) kill(pid_, sig);
}

Window TesselRun::window(double timeout_s) {
    // Once found, the window is remembered and not searched for again, even after the program has
    // ended.
    if (win_ || !server_) return win_;
    Display* d = server_->display();
    if (!d) return 0;
    wait_until(
        [&] {
            // Ends the wait early when the program is gone; win_ is then still 0.
            if (exited()) return true;
            Window root_ret, parent;
            Window* kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n)) return false;
            // A window that names another process is passed over: the run
            // before may have gone while the server still holds its window.
            for (unsigned i = 0; i < n && !win_; i++) {
                XWindowAttributes wa;
                if (XGetWindowAttributes(d, kids[i], &wa) && wa.map_state == IsViewable &&
                    wa.c_class == InputOutput && !window_name(d, kids[i]).empty()) {
                    const long owner = window_pid(d, kids[i]);
                    // A window that names no process is accepted as well.
                    if (owner < 0 || owner == pid_) win_ = kids[i];
                }
            }
            if (kids) XFree(kids);
            return win_ != 0;
        },
        timeout_s);
    return win_;
}

std::string TesselRun::title() {
    Window w = window();
    return w ? window_name(server_->display(), w) : "";
}

bool TesselRun::wait_title(const std::string& want, double timeout_s) {
    return wait_until([&] { return title() == want; }, timeout_s);
}

void TesselRun::key(KeySym key, bool shift) {
    Window w = window();
    if (!w) return;
    Display* d = server_->display();
    // XTest keys go to the window with the focus, so the table gets it first; one connection's
    // requests are handled in order.
    XSetInputFocus(d, w, RevertToPointerRoot, CurrentTime);
    fake_key(d, key, shift);
}

void close_request(Display* d, Window w) {
    XEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, as window managers do for WM_DELETE_WINDOW. The program can then close in its own
    // way.
    XSendEvent(d, w, False, NoEventMask, &ev);
    XSync(d, False);
}

void TesselRun::close_window() {
    Window w = window();
    if (w) close_request(server_->display(), w);
}

}  // namespace tessel_test
