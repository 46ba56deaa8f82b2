// The X harness itself: what its input helpers deliver, and what
// read_window reports, on each kind of visual.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <vector>

#include "support/xserver.h"

namespace {

// Checks the test support code against a real X server: a synthetic drag must arrive as press,
// motions and release, and a window of known colour must read back as RGB. The drag is sent from a
// second client connection while the first one owns the window and collects the events. The pixel
// test is repeated for several screen depths.
TEST(Harness, DragDeliversPressMotionAndReleaseInWindowCoordinates) {
    tessel_test::XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 30, 20, 200, 100, 2, 0, 0);
    XSelectInput(d, w, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask);
    XMapWindow(d, w);
    // The window must be mapped and its event mask set before the other connection sends input, or
    // the first events could be missed.
    XSync(d, False);
    Display* input = server.open_client();
    tessel_test::fake_drag(input, w, 2, 10, 10, 50, 30, 4);
    std::vector<XEvent> events;
    ASSERT_TRUE(tessel_test::wait_until([&] {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            events.push_back(e);
        }
        return !events.empty() && events.back().type == ButtonRelease;
    }));
    ASSERT_GE(events.size(), 3u);
    // The first motion may come before the press, moving the pointer there.
    size_t i = 0;
    while (i < events.size() && events[i].type == MotionNotify) i++;
    ASSERT_LT(i, events.size());
    EXPECT_EQ(events[i].type, ButtonPress);
    EXPECT_EQ(events[i].xbutton.button, 2u);
    EXPECT_EQ(events[i].xbutton.x, 10);
    EXPECT_EQ(events[i].xbutton.y, 10);
    int motions = 0;
    // The bounds leave out the press at i and the release at the end, so everything between must
    // be motion.
    for (size_t j = i + 1; j + 1 < events.size(); j++) {
        ASSERT_EQ(events[j].type, MotionNotify);
        EXPECT_TRUE(events[j].xmotion.state & Button2Mask);
        motions++;
    }
    EXPECT_EQ(motions, 4);
    const XButtonEvent& rel = events.back().xbutton;
    EXPECT_EQ(rel.x, 50);
    EXPECT_EQ(rel.y, 30);
    // X reports the button state from just before the event, so a release still shows its own
    // button as held.
    EXPECT_TRUE(rel.state & Button2Mask);
}

class HarnessPixels : public ::testing::TestWithParam<int> {};

TEST_P(HarnessPixels, ReadWindowReportsRgb) {
    tessel_test::XServer server(GetParam());
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    XColor c{};
    c.red = 0xffff, c.green = 0, c.blue = 0;
    ASSERT_TRUE(XAllocColor(d, DefaultColormap(d, DefaultScreen(d)), &c));
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 20, 10, 0, 0, c.pixel);
    XMapWindow(d, w);
    XSync(d, False);
    auto img = tessel_test::read_window(d, w);
    ASSERT_EQ(img.width, 20);
    ASSERT_EQ(img.height, 10);
    EXPECT_EQ(img.at(0, 0), 0xff0000u);
    EXPECT_EQ(img.at(19, 9), 0xff0000u);
    EXPECT_EQ(tessel_test::screen_rgb(d, "red"), 0xff0000u);
    EXPECT_EQ(tessel_test::screen_rgb(d, "black"), 0u);
}

// At a low depth a pixel value need not be packed RGB, so the same red must come back whatever the
// visual.
INSTANTIATE_TEST_SUITE_P(Depths, HarnessPixels, ::testing::Values(24, 16, 8));

}  // namespace
