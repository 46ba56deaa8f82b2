// The mouse on the empty table of the real tessel binary: the wheel zooms
// about the pointer, a drag with any button pans the view with it; over a
// tile the wheel keeps its own meaning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "support/game_e2e.h"

namespace {

using namespace tessel_test;

struct Box {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;  // inclusive; empty when x2 < x1
};

// The pixels of one colour in the window: their bounding box.
Box colour_box(Display* d, Window w, uint32_t rgb) {
    tessel_test::Image img = read_window(d, w);
    Box b{img.width, img.height, -1, -1};
    for (int y = 0; y < img.height; y++)
        for (int x = 0; x < img.width; x++)
            if (tessel_test::same_colour(img.at(x, y), rgb)) {
                b.x1 = std::min(b.x1, x);
                b.y1 = std::min(b.y1, y);
                b.x2 = std::max(b.x2, x);
                b.y2 = std::max(b.y2, y);
            }
    return b;
}

class TableMouse : public ServerTest<800, 600> {
protected:
    // One tile of 200 x 200 in the window's top left corner, the green
    // quarter at columns 101 to 200, rows 1 to 100; the table around it.
    void SetUp() override {
        ServerTest::SetUp();
        if (HasFatalFailure()) return;
        std::string file = write_picture(quadrant_picture(200, 200));
        run.reset(new TesselRun(&server, {"-file", file, "-w", "1", "-h", "1", "-setup", "0", "-side", "0",
                                          "-dist", "0", "-no_crop"}));
        w = run->window();
        ASSERT_NE(w, 0u);
        ASSERT_TRUE(GreenIs(101, 1, 200, 100));
    }
    // Waits until the green quarter spans (x1, y1)-(x2, y2), each within
    // `slack` pixels.
    ::testing::AssertionResult GreenIs(double x1, double y1, double x2, double y2, double slack = 1.0) {
        Box b;
        auto near = [&](int got, double want) { return std::fabs(got - want) <= slack; };
        if (wait_until([&] {
                b = colour_box(d, w, kGreen);
                return near(b.x1, x1) && near(b.y1, y1) && near(b.x2, x2) && near(b.y2, y2);
            }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "green spans (" << b.x1 << ", " << b.y1 << ")-(" << b.x2 << ", "
                                             << b.y2 << "), not (" << x1 << ", " << y1 << ")-(" << x2 << ", " << y2
                                             << ")";
    }
    // One wheel step (a press and release of button 4 or 5) at window point (x, y).
    void Wheel(unsigned button, int x, int y, bool shift = false) {
        tessel_test::click(d, w, button, x, y, shift ? XK_Shift_L : NoSymbol);
    }
    std::unique_ptr<TesselRun> run;
    Window w = 0;
};

TEST_P(TableMouse, WheelZoomsAboutThePointer) {
    // Every point moves away from the pointer by the zoom ratio: 22 / 20
    // for a step in, 20 / 22 back out, 24 / 20 with Shift.
    const double px = 300, py = 250;
    auto about = [&](double v, double mid, double f) { return (v - mid) * f + mid; };
    struct Step {
        const char* name;
        unsigned button;
        bool shift;
        double ratio;
    };
    const Step steps[] = {
        {"wheel away: in", 4, false, 22.0 / 20},
        {"wheel towards: out", 5, false, 20.0 / 22},
        {"Shift wheel away: in twice as far", 4, true, 24.0 / 20},
        {"Shift wheel towards: back out", 5, true, 20.0 / 24},
    };
    // First the tile 60 pixels down, so that it stays in the window.
    for (int i = 0; i < 3; i++) run->key(XK_Up, true);
    ASSERT_TRUE(GreenIs(101, 61, 200, 160));
    // The green quarter's corners in window coordinates (x2, y2 just past it).
    double x1 = 101, y1 = 61, x2 = 201, y2 = 161;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Wheel(s.button, static_cast<int>(px), static_cast<int>(py), s.shift);
        x1 = about(x1, px, s.ratio);
        y1 = about(y1, py, s.ratio);
        x2 = about(x2, px, s.ratio);
        y2 = about(y2, py, s.ratio);
        // A tile's picture lands on whole pixels, its place truncated
        // toward zero: up to a pixel more than the exact place.
        EXPECT_TRUE(GreenIs(x1, y1, x2 - 1, y2 - 1, 1.5)) << tessel_test::save_ppm(read_window(d, w), "tessel_wheel");
    }
    run->key(XK_q);
    ASSERT_TRUE(run->wait_exit());
    EXPECT_EQ(run->status(), 0);
}

TEST_P(TableMouse, WheelAtTheWindowCentreZoomsAsTheKeys) {
    // The zoom keys (here Page Up and Page Down) zoom about the window's centre by the same steps: a
    // wheel step there shows exactly what the key shows.
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, w, &a));
    const int cx = a.width / 2, cy = a.height / 2;
    struct Step {
        const char* name;
        unsigned button;
        KeySym key;
        bool shift;
    };
    const Step steps[] = {
        {"in", 4, XK_Prior, false},
        {"out", 5, XK_Next, false},
        {"Shift in", 4, XK_Prior, true},
        {"Shift out", 5, XK_Next, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        run->key(s.key, s.shift);
        ASSERT_TRUE(tessel_test::settle(d, w));
        const tessel_test::Image by_key = read_window(d, w);
        // Undo the key's zoom, then the same step by the wheel.
        run->key(s.key == XK_Prior ? XK_Next : XK_Prior, s.shift);
        ASSERT_TRUE(tessel_test::settle(d, w));
        Wheel(s.button, cx, cy, s.shift);
        ASSERT_TRUE(tessel_test::settle(d, w));
        EXPECT_TRUE(wait_until([&] { return read_window(d, w).rgb == by_key.rgb; }))
            << tessel_test::save_ppm(by_key, "tessel_zoom_key") << " " << tessel_test::save_ppm(read_window(d, w), "tessel_zoom_wheel");
    }
    run->key(XK_q);
    ASSERT_TRUE(run->wait_exit());
}

TEST_P(TableMouse, WheelOverATileDoesNotZoom) {
    // Over the tile the wheel buttons raise it and let it go again (a turn
    // on the spot or a straight drag that did not move): no zoom.
    Wheel(4, 150, 150);
    Wheel(5, 150, 150);
    tessel_test::settle(d, w);
    EXPECT_TRUE(GreenIs(101, 1, 200, 100));
    run->key(XK_q);
    ASSERT_TRUE(run->wait_exit());
}

TEST_P(TableMouse, DragOnTheTableMovesEveryTile) {
    struct Case {
        unsigned button;
        int dx, dy;
    };
    const Case cases[] = {{1, 60, 40}, {2, -30, 25}, {3, 120, -20}};
    int ox = 0, oy = 0;  // the view's offset so far
    for (const Case& c : cases) {
        SCOPED_TRACE("button " + std::to_string(c.button));
        tessel_test::drag(d, w, c.button, 400, 300, 400 + c.dx, 300 + c.dy);
        ox += c.dx;
        oy += c.dy;
        EXPECT_TRUE(GreenIs(101 + ox, 1 + oy, 200 + ox, 100 + oy))
            << tessel_test::save_ppm(read_window(d, w), "tessel_table_drag");
    }
    // The tiles lie where they were dragged: the table around them is bare.
    tessel_test::settle(d, w);
    tessel_test::Image img = read_window(d, w, 450, 0, 200, 100);
    EXPECT_EQ(tessel_test::backdrop_mismatches(d, img, 20, 450, 0), 0);
    run->key(XK_q);
    ASSERT_TRUE(run->wait_exit());
    EXPECT_EQ(run->status(), 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, TableMouse, ::testing::Values(24, 8));

}  // namespace
