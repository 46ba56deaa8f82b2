// The X test harness: a private Xvfb per test, the real tessel binary run
// on it, synthetic input through XTest, and read-back of what the program
// shows (window pixels, title) and writes (stdout, stderr, exit status).
//
// Typical use in a test:
//
//   tessel_test::XServer server(24);              // depth 24 (TrueColor); 16, 8 (PseudoColor), 15 ...
//   ASSERT_TRUE(server.ok()) << server.error();
//   tessel_test::TesselRun run(&server, {"-ww", "200"});   // argv[0] is "tessel"
//   Window w = run.window();                   // waits until the window is mapped
//   ASSERT_NE(w, 0u);
//   EXPECT_TRUE(run.wait_title("mosaik:  00:01"));
//   Display* d = server.display();   // the test's own connection
//   EXPECT_TRUE(tessel_test::wait_until([&] { return tessel_test::read_window(d, w).at(0, 0) == 0x999999; }));
//   run.key(XK_q);
//   ASSERT_TRUE(run.wait_exit());
//   EXPECT_EQ(run.status(), 0);
//   EXPECT_EQ(run.out(), "terminated\n");
//
// - Every XServer starts its own Xvfb on a free display (-displayfd), so
//   tests run in parallel without sharing a server; the destructor stops it.
// - Never sleep for a fixed time: wait_until polls a condition with a
//   deadline (the title, the pixels, the exit). Deadlines are generous so a
//   slow sanitizer build passes; a passing condition returns at once.
// - In-process tests may use server.display() (or open_client() for a
//   second, independent client) to test code that talks to X directly; set
//   the program's globals (dpy, scr, win, ...) from it as the code expects.
// - read_window answers 0xRRGGBB per pixel whatever the visual (TrueColor
//   masks or PseudoColor colormap are resolved).
// - A run without a server (nullptr) has no DISPLAY: for option tests.
// - Saved games go to a folder of the run's own (XDG_STATE_HOME), removed
//   with the run, unless `env` names XDG_STATE_HOME (or HOME) itself; env
//   sets further variables for the program (an empty value unsets one).
#ifndef TESTS_SUPPORT_XSERVER_H
#define TESTS_SUPPORT_XSERVER_H

#include <X11/Xlib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tessel_test {

using ::Display;

// Seconds every wait of the harness allows by default.
constexpr double kDeadline = 20.0;

// Polls pred until it answers true (true) or timeout_s passes (false).
bool wait_until(const std::function<bool()>& pred, double timeout_s = kDeadline);

class XServer {
public:
    explicit XServer(int depth = 24, int width = 640, int height = 480);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return number_ >= 0; }
    const std::string& error() const { return error_; }
    // ":N", the value for DISPLAY.
    std::string name() const;
    int depth() const { return depth_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // The test's own connection, opened on first use, closed with the server.
    Display* display();
    // A further connection (another client), closed with the server.
    Display* open_client();

private:
    pid_t pid_ = -1;
    int number_ = -1;
    int depth_, width_, height_;
    std::string error_;
    Display* display_ = nullptr;
    std::vector<Display*> clients_;
};

// A server kept for the rest of the program (test or benchmark), one per
// screen depth and size, started on first use and stopped at exit. Tile
// classes keep GCs of their own for the program's lifetime, so in-process
// tests keep one connection from one test to the next. The answer is never
// null; ok() tells whether it runs.
XServer* shared_server(int depth = 24, int width = 1280, int height = 1024);

// Pixels read back from a window, each 0xRRGGBB.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

// Reads the window's contents (all of it when w or h is negative).
Image read_window(Display* d, Window win, int x = 0, int y = 0, int w = -1, int h = -1);

// The colour of a pixel value of the visual, as 0xRRGGBB.
uint32_t pixel_rgb(Display* d, Visual* vis, Colormap cmap, unsigned long px);

// A named colour as the screen shows it (0xRRGGBB after the visual's
// rounding, as read_window reports it).
uint32_t screen_rgb(Display* d, const char* name);

// The colour of window point (x, y) of the bare table at the given zoom:
// grey60 on the top and left edge of each plate, grey40 on the right and
// bottom edge, grey50 inside (as the screen of d shows them).
uint32_t backdrop_rgb(Display* d, int x, int y, int zoom);

// Number of pixels of img (read at window offset ox, oy) that differ from
// the bare table at the given zoom; the first one is described in *where.
int backdrop_mismatches(Display* d, const Image& img, int zoom, int ox = 0, int oy = 0,
                        std::string* where = nullptr);

// Visible top-level windows of the root that the window manager may not
// touch (the tiles of shape mode).
std::vector<Window> tile_windows(Display* d);

// WM_NAME of a window, "" when it has none.
std::string window_name(Display* d, Window win);
// The process a window names in _NET_WM_PID, -1 without one.
long window_pid(Display* d, Window win);

// XTest input. Keys are pressed and released; shift holds Shift_L around.
void fake_key(Display* d, KeySym key, bool shift = false);
void fake_button(Display* d, unsigned button, bool press);
// Moves the pointer to a point of the window (window coordinates).
void fake_motion(Display* d, Window win, int x, int y);
// Presses the button at (x0, y0), moves in `steps` equal steps to (x1, y1)
// and releases it there (window coordinates). The caller then waits for
// what the drag should show.
void fake_drag(Display* d, Window win, unsigned button, int x0, int y0, int x1, int y1, int steps = 8);

// Sends window w the window manager's close request (WM_DELETE_WINDOW).
void close_request(Display* d, Window w);

// One run of the tessel binary.
class TesselRun {
public:
    TesselRun(XServer* server, const std::vector<std::string>& args, const std::string& argv0 = "tessel",
              const std::vector<std::pair<std::string, std::string>>& env = {});
    ~TesselRun();  // kills the program if it still runs
    TesselRun(const TesselRun&) = delete;
    TesselRun& operator=(const TesselRun&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the end of the program; true when it has ended.
    bool wait_exit(double timeout_s = kDeadline);
    bool exited();
    // Exit status 0..255, or 1000 + signal number when killed by a signal.
    int status() const { return status_; }
    std::string out() const;
    std::string err() const;
    void signal(int sig);

    // The program's top-level window, waiting until it is viewable; 0 if none
    // appeared before the deadline.
    Window window(double timeout_s = kDeadline);
    std::string title();
    bool wait_title(const std::string& want, double timeout_s = kDeadline);

    // Input to the program's window: focus is set on it first.
    void key(KeySym key, bool shift = false);
    // Asks the program to close its window as a window manager does.
    void close_window();

private:
    XServer* server_;
    pid_t pid_ = -1;
    int status_ = -1;
    std::string dir_;
    Window win_ = 0;
};

}  // namespace tessel_test

#endif
