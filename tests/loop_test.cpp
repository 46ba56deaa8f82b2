// Pieces of the main loop tested in-process on a real server: the motion
// compression and the X error handler.
#include <gtest/gtest.h>

#include <X11/Xproto.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <vector>

#include "base/handles.h"
#include "base/settings.h"
#include "app/tessel.h"
#include "stack/stack.h"
#include "support/xserver.h"

namespace {

// Runs handle_event and the X error handler against a real server. A second client fakes pointer
// input, the server reports it on the program's connection, and handle_event hands what remains
// after compression to the stack, whose grabbing object records each x. The globals dpy, win and
// stk must be set before any event is handled.
struct Grabber : Object {
    std::vector<int> xs;
    void ExposeRegion(int, int, int, int) override {}
    int IsInside(int, int) override { return 2; }
    void DispatchMotion(XMotionEvent* e) override { xs.push_back(e->x); }
};

class MotionCompression : public ::testing::Test {
protected:
    void SetUp() override {
        reset_settings();
        ASSERT_TRUE(server.ok()) << server.error();
        dpy = server.display();
        scr = DefaultScreen(dpy);
        win = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), 0, 0, 300, 200, 0, 0, 0);
        XSelectInput(dpy, win, PointerMotionMask);
        XMapWindow(dpy, win);
        XSync(dpy, False);
        input = server.open_client();
        ASSERT_NE(input, nullptr);
        stk = &stack;
        stack.Append(grabber = new Grabber);
        XButtonEvent press{};
        press.button = 1;
        // Given straight to the stack, so no button is down on the server; tests that need one in
        // the motion state press it themselves.
        stack.DispatchPress(&press);  // the grabber holds the grab
        ASSERT_EQ(stack.sel, grabber);
    }
    void TearDown() override {
        // The globals point into members of the fixture, so they are cleared before those are
        // destroyed.
        stk = nullptr;
        dpy = nullptr;
        reset_settings();
    }
    // Moves the pointer through the points and waits until the program's
    // connection has all their events queued.
    void move_through(const std::vector<int>& xs) {
        for (int x : xs) tessel_test::fake_motion(input, win, x, 50);
        // Handling an event before the rest have arrived could pass on an intermediate position.
        ASSERT_TRUE(tessel_test::wait_until([&] {
            return XEventsQueued(dpy, QueuedAfterReading) >= static_cast<int>(xs.size());
        }));
    }

    tessel_test::XServer server{24, 400, 300};
    Display* input = nullptr;
    ObjectStack stack;
    Grabber* grabber = nullptr;
};

TEST_F(MotionCompression, OnlyTheNewestMotionIsPassedOn) {
    tessel_test::fake_button(input, 1, true);
    move_through({10, 20, 30, 40, 50});
    XEvent ev;
    XNextEvent(dpy, &ev);
    ASSERT_EQ(ev.type, MotionNotify);
    handle_event(&ev);
    // XNextEvent took x = 10; handle_event must have drained 20 to 50 from the queue itself.
    EXPECT_EQ(grabber->xs, std::vector<int>{50});
    EXPECT_EQ(XPending(dpy), 0);
    tessel_test::fake_button(input, 1, false);
}

TEST_F(MotionCompression, MotionWithoutButtonOrModifierIsDropped) {
    move_through({15, 25, 35});
    XEvent ev;
    XNextEvent(dpy, &ev);
    handle_event(&ev);
    // The grab alone is not enough: the motion state shows neither button nor modifier.
    EXPECT_TRUE(grabber->xs.empty());
    EXPECT_EQ(XPending(dpy), 0);
    // A held modifier counts as well.
    KeyCode shift = XKeysymToKeycode(input, XK_Shift_L);
    XTestFakeKeyEvent(input, shift, True, CurrentTime);
    move_through({60});
    XNextEvent(dpy, &ev);
    handle_event(&ev);
    XTestFakeKeyEvent(input, shift, False, CurrentTime);
    XSync(input, False);
    EXPECT_EQ(grabber->xs, std::vector<int>{60});
}

// Global because an X error handler is a plain function without a user argument.
std::vector<int> passed_on;
int recording_handler(Display*, XErrorEvent* e) {
    passed_on.push_back(e->error_code);
    return 0;
}

TEST(ErrorHandler, IgnoresBadWindowAndPassesTheRestOn) {
    tessel_test::XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    XSetErrorHandler(recording_handler);
    // Installed second, so that it finds recording_handler in place to pass errors on to.
    install_error_handler();
    XMapWindow(d, 0x3fffff);  // no such window
    // Errors arrive asynchronously; the round trip ensures the handler has run before the check.
    XSync(d, False);
    EXPECT_TRUE(passed_on.empty());
    XFreePixmap(d, 0x3ffffe);  // no such pixmap
    XSync(d, False);
    EXPECT_EQ(passed_on, std::vector<int>{BadPixmap});
    XSetErrorHandler(nullptr);
}

}  // namespace
