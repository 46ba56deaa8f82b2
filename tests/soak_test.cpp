// Soak: random pointer and key input on a small double-sided puzzle, in the
// table and in shape mode: presses and releases of the three buttons,
// motions with and without CTRL, and every key the game knows except the
// ones that end it. Afterwards the game must still answer q and have
// written nothing to standard error (the sanitizer build reports there).
//
// TESSEL_SOAK_SECONDS sets the time per mode (default 10, so the suite stays
// quick); TESSEL_SOAK_SEED the seed of the input (default: from the clock).
#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/game_e2e.h"

namespace {

using namespace tessel_test;

double env_number(const char* name, double fallback) {
    const char* v = getenv(name);
    return v && *v ? atof(v) : fallback;
}

const KeySym kGameKeys[] = {XK_plus,     XK_Prior,  XK_KP_Prior, XK_KP_Add,  XK_minus,   XK_Next,
                            XK_KP_Next,  XK_KP_Subtract, XK_Right, XK_KP_Right, XK_Left, XK_KP_Left,
                            XK_Up,       XK_KP_Up,  XK_Down,     XK_KP_Down, XK_Home,    XK_KP_Home,
                            XK_End,      XK_KP_End, XK_a,        XK_space};

class Soak : public ::testing::TestWithParam<bool> {};

TEST_P(Soak, RandomInputLeavesAGameThatAnswersQ) {
    const bool shape_mode = GetParam();
    XServer server(24, 800, 600);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    const std::string file = write_picture(quadrant_picture(120, 120, true), {{0x13, "120x120"}});
    std::vector<std::string> args = {"-file", file, "-w", "3", "-h", "3", "-ttb", "0.05", "-ftb", "0.05"};
    if (shape_mode) args.push_back("-shapes");
    TesselRun run(&server, args);
    Window table = 0;
    if (shape_mode) {
        ASSERT_TRUE(wait_until([&] { return run.exited() || !tile_windows(d).empty(); })) << run.err();
        ASSERT_FALSE(run.exited()) << run.err();
    } else {
        table = run.window();
        ASSERT_NE(table, 0u) << run.err();
    }
    // Input goes where the pointer is, as a window manager without focus
    // rules would have it.
    XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);

    const unsigned seed = static_cast<unsigned>(
        env_number("TESSEL_SOAK_SEED", static_cast<double>(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007)));
    const double seconds = env_number("TESSEL_SOAK_SECONDS", 10);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L), shift = XKeysymToKeycode(d, XK_Shift_L);
    bool button_down[4] = {false, false, false, false};
    bool ctrl_down = false;
    long long events = 0;

    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (elapsed() < seconds && !run.exited()) {
        const int what = pick(100);
        if (what < 55) {
            // Motion: mostly small steps (drags), sometimes a jump anywhere.
            static int x = 100, y = 100;
            if (pick(10) == 0) {
                x = pick(server.width());
                y = pick(server.height());
            } else {
                x = std::max(0, std::min(server.width() - 1, x + pick(41) - 20));
                y = std::max(0, std::min(server.height() - 1, y + pick(41) - 20));
            }
            XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
        } else if (what < 75) {
            const int b = 1 + pick(3);
            button_down[b] = !button_down[b];
            XTestFakeButtonEvent(d, b, button_down[b] ? True : False, CurrentTime);
        } else if (what < 82) {
            ctrl_down = !ctrl_down;
            XTestFakeKeyEvent(d, ctrl, ctrl_down ? True : False, CurrentTime);
        } else {
            const KeySym key = kGameKeys[pick(sizeof kGameKeys / sizeof kGameKeys[0])];
            const bool with_shift = pick(4) == 0;
            if (with_shift) XTestFakeKeyEvent(d, shift, True, CurrentTime);
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
            XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, CurrentTime);
            if (with_shift) XTestFakeKeyEvent(d, shift, False, CurrentTime);
        }
        events++;
        XSync(d, False);
        // Paced so the game is not buried under a queue it cannot clear.
        if (events % 8 == 0) usleep(4000);
    }
    for (int b = 1; b <= 3; b++)
        if (button_down[b]) XTestFakeButtonEvent(d, b, False, CurrentTime);
    if (ctrl_down) XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    XSync(d, False);
    printf("soak (%s mode, seed %u): %lld events in %.0f s\n", shape_mode ? "shape" : "table", seed, events,
           elapsed());

    ASSERT_FALSE(run.exited()) << "status " << run.status() << ": " << run.err();
    // The pointer over a corner no tile covers in shape mode, over the table otherwise.
    if (table) {
        XSetInputFocus(d, table, RevertToPointerRoot, CurrentTime);
        fake_key(d, XK_q);
    } else {
        fake_key(d, XK_q);
    }
    ASSERT_TRUE(run.wait_exit(60)) << "the game no longer answers q";
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.out().substr(run.out().size() >= 11 ? run.out().size() - 11 : 0), "terminated\n");
    EXPECT_EQ(run.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, Soak, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& mode_info) {
                             return mode_info.param ? std::string("Shapes") : std::string("Table");
                         });

}  // namespace
