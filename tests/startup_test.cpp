// The program as a person starts it: the display, the texture mode chosen
// for the screen depth, the table, the title clock, the keyboard commands
// and the ways it ends. Each test runs the real binary on its own Xvfb.
// gtest comes before the X headers, whose macros clash with its names.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>

#include "app/install_paths.h"
#include "base/settings.h"
#include "support/pictures.h"
#include "support/xserver.h"

namespace {

using tessel_test::TesselRun;
using tessel_test::XServer;

// The game needs a picture. These tests look at the bare table, so they use
// a small one (20 x 26, cut into 4 x 6 tiles) that leaves tiles out
// (extension 0x11): all of them for a bare table (the game is then finished
// at once), or all but two that stand far outside the window (extension
// 0x10: "-setup 1000"), so that the clock keeps counting.
std::string picture(bool two_far_tiles) {
    gifw::Picture pic;
    pic.width = 20;
    pic.height = 26;
    pic.palette = {40, 90, 200, 230, 200, 60};
    pic.pixels.assign(20 * 26, 0);
    for (int i = 0; i < 20 * 26; i += 3) pic.pixels[i] = 1;
    std::string missing;
    for (int x = 0; x < 4; x++)
        for (int y = 0; y < 6; y++) {
            if (two_far_tiles && y == 5 && x >= 2) continue;
            char group[5];
            snprintf(group, sizeof group, "%02x%02x", x, y);
            missing += group;
        }
    gifw::WriteOptions opt;
    opt.extensions.push_back({0x11, missing});
    if (two_far_tiles) opt.extensions.push_back({0x10, "-setup 1000"});
    return tessel_test::WriteGif(pic, opt);
}

// The arguments with that picture in front.
std::vector<std::string> bare(std::vector<std::string> args, bool two_far_tiles = false) {
    args.insert(args.begin(), {"-file", picture(two_far_tiles)});
    return args;
}

// What -v prints about the picture.
const char kPictureLines[] = "original image size: 20 26\nnumber of tiles: 24\n";

TEST(Startup, DisplayThatDoesNotExist) {
    TesselRun run(nullptr, {"-display", ":65001"});
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 255);
    EXPECT_EQ(run.err(), "can't open display ':65001'\n");
    EXPECT_EQ(run.out(), "");
}

TEST(Startup, DisplayFromTheEnvironmentWhenNoneIsGiven) {
    TesselRun run(nullptr, {"-w", "3"});  // no DISPLAY at all
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 255);
    EXPECT_EQ(run.err(), "can't open display ''\n");
}

struct ModeCase {
    int depth;
    const char* option;  // nullptr: chosen from the depth
    const char* line;
    bool fits = true;    // false: the server refuses a picture of that pixel size
};

class TextureMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TextureMode, ChosenFromTheDepthOrTheOption) {
    const ModeCase& c = GetParam();
    XServer server(c.depth);
    ASSERT_TRUE(server.ok()) << server.error();
    std::vector<std::string> args = {"-v"};
    if (c.option) args.push_back(c.option);
    TesselRun run(&server, bare(args));
    if (!c.fits) {
        // The mode stays in force; the picture then cannot be built.
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.status(), 0);
        EXPECT_EQ(run.out(), std::string(c.line) + "original image size: 20 26\n");
        EXPECT_EQ(run.err(), "\n*** can't allocate ximage.\n");
        return;
    }
    ASSERT_NE(run.window(), 0u) << run.err();
    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.out(), std::string(c.line) + kPictureLines + "terminated\n");
    EXPECT_EQ(run.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Depths, TextureMode,
                         ::testing::Values(ModeCase{24, nullptr, "texture mode 3: 4 byte\n"},
                                           ModeCase{16, nullptr, "texture mode 2: 2 byte\n"},
                                           ModeCase{8, nullptr, "texture mode 1: 1 byte\n"},
                                           ModeCase{24, "-8", "texture mode 1: 1 byte\n", false},
                                           ModeCase{8, "-32", "texture mode 3: 4 byte\n"},
                                           ModeCase{15, "-16", "texture mode 2: 2 byte\n"}));

TEST(Startup, UnsupportedDepthWithoutAMode) {
    XServer server(15);
    ASSERT_TRUE(server.ok()) << server.error();
    TesselRun run(&server, {"-w", "2"});
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.err(),
              "*** Unable to select texture mode for Depth 15\n"
              "    You can manually select one by trying either -8, -16 or -32\n"
              "    Good Luck.\n");
    EXPECT_EQ(run.out(), "");
}

TEST(Startup, ShapedModeUsesTheDesktop) {
    XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    int major = 0, minor = 0;
    ASSERT_TRUE(XShapeQueryVersion(d, &major, &minor));
    TesselRun run(&server, bare({"-shapes", "-v"}));
    // No window of its own: the program listens for keys on the root. Keys
    // go to the root once it has selected them, so repeat until it ends.
    ASSERT_TRUE(tessel_test::wait_until([&] {
        tessel_test::fake_key(d, XK_Escape);
        return run.exited();
    }));
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.out(), "texture mode 3: 4 byte\n--- using shape extension V" + std::to_string(major) + "." +
                             std::to_string(minor) + "\n" + kPictureLines + "terminated\n");
}

// --- the table ----------------------------------------------------------------

class TableAtDepth : public ::testing::TestWithParam<int> {};

// Waits until the whole window shows the bare table at the zoom.
::testing::AssertionResult shows_table(Display* d, Window w, int zoom) {
    std::string where;
    int bad = 0;
    if (tessel_test::wait_until([&] {
            where.clear();
            bad = tessel_test::backdrop_mismatches(d, tessel_test::read_window(d, w), zoom, 0, 0, &where);
            return bad == 0;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ from plates of " << zoom << ", first " << where;
}

TEST_P(TableAtDepth, PlatesFollowTheZoomKeys) {
    XServer server(GetParam());
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    TesselRun run(&server, bare({"-wh", "130"}));
    Window w = run.window();
    ASSERT_NE(w, 0u) << run.err();
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(d, w, &wa));
    // The picture at 100 x 130 in 4 x 6 tiles: gaps of 12 and 10 pixels.
    EXPECT_EQ(wa.width, 308);
    EXPECT_EQ(wa.height, 200);
    EXPECT_EQ(wa.border_width, 2);

    EXPECT_TRUE(shows_table(d, w, 20));
    run.key(XK_KP_Add);
    EXPECT_TRUE(shows_table(d, w, 22));
    run.key(XK_Next);  // zoom out
    EXPECT_TRUE(shows_table(d, w, 20));
    run.key(XK_plus, true);  // Shift doubles the step
    EXPECT_TRUE(shows_table(d, w, 24));
    run.key(XK_Home);  // back to the normal size
    EXPECT_TRUE(shows_table(d, w, 20));
    run.key(XK_KP_Subtract, true);
    EXPECT_TRUE(shows_table(d, w, 16));
    run.key(XK_Next, true);
    EXPECT_TRUE(shows_table(d, w, 12));
    run.key(XK_KP_Next, true);
    EXPECT_TRUE(shows_table(d, w, 8));
    run.key(XK_Next, true);  // 8 is above 5: zooms to 4
    EXPECT_TRUE(shows_table(d, w, 4));
    run.key(XK_minus);  // at 5 or below nothing zooms out
    run.key(XK_Prior);
    EXPECT_TRUE(shows_table(d, w, 6));
    // Home and End on a table without tiles: End fits nothing and leaves the
    // zoom alone, Home still restores the normal size.
    run.key(XK_End);
    run.key(XK_KP_Add);
    EXPECT_TRUE(shows_table(d, w, 8));
    run.key(XK_KP_Home);
    EXPECT_TRUE(shows_table(d, w, 20));
    // Panning moves no plate: the pattern is fixed to the window.
    run.key(XK_Right);
    run.key(XK_Down, true);
    run.key(XK_KP_Add);
    EXPECT_TRUE(shows_table(d, w, 22));

    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.out(), "terminated\n");
    EXPECT_EQ(run.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Depths, TableAtDepth, ::testing::Values(24, 16, 8));

TEST(Table, RepaintsWhatWasCovered) {
    XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    TesselRun run(&server, bare({"-wh", "120"}));
    Window w = run.window();
    ASSERT_NE(w, 0u) << run.err();
    ASSERT_TRUE(shows_table(d, w, 20));
    for (int round = 0; round < 3; round++) {
        Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 17 + round * 9, 23, 50, 40, 0, 0,
                                           BlackPixel(d, DefaultScreen(d)));
        XMapRaised(d, cover);
        XSync(d, False);
        // What a covered window holds is undefined; the screen (the root)
        // shows the cover.
        ASSERT_TRUE(tessel_test::wait_until([&] {
            auto img = tessel_test::read_window(d, DefaultRootWindow(d), 40, 40, 10, 10);
            return img.width == 10 && img.at(0, 0) == 0 && img.at(9, 9) == 0;
        }));
        XDestroyWindow(d, cover);
        XSync(d, False);
        EXPECT_TRUE(shows_table(d, w, 20)) << "round " << round;
    }
}

TEST(Table, KeyboardRedrawCoversTheResizedWindow) {
    XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    TesselRun run(&server, bare({"-wh", "100"}, true));
    Window w = run.window();
    ASSERT_NE(w, 0u) << run.err();
    ASSERT_TRUE(shows_table(d, w, 20));
    XResizeWindow(d, w, 230, 170);
    XSync(d, False);
    EXPECT_TRUE(shows_table(d, w, 20));  // the new area is exposed
    run.key(XK_KP_Add);
    EXPECT_TRUE(shows_table(d, w, 22));  // and the redraw covers all of it
    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
}

TEST(Table, RotationDemoRunsOnceAfterTheFirstExposure) {
    XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    TesselRun run(&server, bare({"-r", "-wh", "100"}));
    Window w = run.window();
    ASSERT_NE(w, 0u) << run.err();
    ASSERT_TRUE(shows_table(d, w, 20));
    XResizeWindow(d, w, 150, 150);  // a second exposure
    XSync(d, False);
    EXPECT_TRUE(shows_table(d, w, 20));
    run.key(XK_q);
    ASSERT_TRUE(run.wait_exit());
    std::string out = run.out();
    const std::string head = "Rotation Time: ", tail = " secs.\nterminated\n";
    ASSERT_GT(out.size(), head.size() + tail.size()) << out;
    EXPECT_EQ(out.substr(0, head.size()), head) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    std::string number = out.substr(head.size(), out.size() - head.size() - tail.size());
    EXPECT_EQ(number.find_first_not_of("0123456789.e-"), std::string::npos) << out;
}

// --- the title -------------------------------------------------------------------

TEST(Startup, WithoutArgumentsTheBuiltInPicture) {
    XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    TesselRun run(&server, {});  // no arguments: the built-in argument vector
    ASSERT_TRUE(run.wait_exit());
    // No such picture on the test machine.
    EXPECT_EQ(run.status(), 0);
    // The built-in picture lies under the prefix the program is found in.
    EXPECT_EQ(run.err(), "'" + install_path(def_argv[2], TESSEL_BINARY) + "': File not found\n");
}

// Seconds since the test took this moment, just before it started the
// program: an upper bound on the program's own clock, which starts later.
class SinceLaunch {
public:
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count();
    }

private:
    std::chrono::steady_clock::time_point t0_ = std::chrono::steady_clock::now();
};

// The whole seconds of a title "<prefix>MM:SS", or -1 for any other text.
long title_seconds(const std::string& title, const std::string& prefix) {
    long min, sec;
    char rest;
    if (title.compare(0, prefix.size(), prefix) != 0) return -1;
    if (sscanf(title.c_str() + prefix.size(), "%2ld:%2ld%c", &min, &sec, &rest) != 2) return -1;
    return min * 60 + sec;
}

std::string clock_title(long seconds) {
    char text[64];
    snprintf(text, sizeof text, "mosaik:  %02ld:%02ld", seconds / 60, seconds % 60);
    return text;
}

// Until its clock reaches one second the window bears the name the program
// was started under; then the title counts the seconds, one by one. A test
// slowed down by a busy machine may see the window only after that first
// second: it then cannot check the name, but the clock must not be ahead of
// the time the test itself measured.
void expect_named_then_counting(TesselRun& run, const SinceLaunch& since, const std::string& name) {
    ASSERT_NE(run.window(), 0u) << run.err();
    std::string first = run.title();
    if (since.seconds() < 1.0) {
        EXPECT_EQ(first, name);
    } else {
        EXPECT_TRUE(first == name || title_seconds(first, "mosaik:  ") >= 1) << first;
    }
    std::string tick;
    ASSERT_TRUE(tessel_test::wait_until([&] {
        tick = run.title();
        return title_seconds(tick, "mosaik:  ") >= 1;
    })) << run.title();
    long s = title_seconds(tick, "mosaik:  ");
    EXPECT_LE(s, static_cast<long>(since.seconds())) << tick;
    EXPECT_TRUE(run.wait_title(clock_title(s + 1))) << run.title();
}

TEST(Title, CountsSecondsFromTheStart) {
    XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    SinceLaunch since;
    TesselRun run(&server, bare({}, true), "mosaik");
    expect_named_then_counting(run, since, "mosaik");
}

TEST(Title, FirstNamedAfterTheProgram) {
    XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    SinceLaunch since;
    TesselRun run(&server, bare({"-ww", "300"}, true), "jigsaw");
    expect_named_then_counting(run, since, "jigsaw");
}

// Counts the bells the server rings (XKB bell notifications) and their
// volume.
class BellCounter {
public:
    explicit BellCounter(Display* d) : d_(d) {
        int opcode, error, major = XkbMajorVersion, minor = XkbMinorVersion;
        ok_ = XkbQueryExtension(d, &opcode, &event_, &error, &major, &minor) &&
              XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
        XSync(d, False);
    }
    bool ok() const { return ok_; }
    int count() {
        while (XPending(d_)) {
            XEvent ev;
            XNextEvent(d_, &ev);
            if (ev.type == event_ && reinterpret_cast<XkbEvent*>(&ev)->any.xkb_type == XkbBellNotify) {
                bells_++;
                percent_ = reinterpret_cast<XkbEvent*>(&ev)->bell.percent;
            }
        }
        return bells_;
    }
    int percent() const { return percent_; }

private:
    Display* d_;
    bool ok_ = false;
    int event_ = 0, bells_ = 0, percent_ = -1;
};

TEST(Title, FinishTextAndOneBell) {
    XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    BellCounter bells(server.display());
    ASSERT_TRUE(bells.ok());
    SinceLaunch since;
    TesselRun run(&server, bare({}));  // every tile left out: finished at once
    ASSERT_NE(run.window(), 0u) << run.err();
    // The finish text comes at the first idle second: 00:01 unless a busy
    // machine held the program up; never ahead of the time the test waited.
    std::string done;
    ASSERT_TRUE(tessel_test::wait_until([&] {
        done = run.title();
        return title_seconds(done, "no more tiles left at:  ") >= 1;
    })) << run.title();
    long s = title_seconds(done, "no more tiles left at:  ");
    EXPECT_LE(s, static_cast<long>(since.seconds())) << done;
    EXPECT_TRUE(tessel_test::wait_until([&] { return bells.count() == 1; }));
    EXPECT_EQ(bells.percent(), 100);
    // From then on the title stays and no further bell rings: watch past
    // the next two whole seconds.
    EXPECT_FALSE(tessel_test::wait_until([&] { return run.title() != done || bells.count() != 1; }, 2.2));
    EXPECT_FALSE(run.exited());
}

// --- ending ----------------------------------------------------------------------

enum class End { q, Q, Escape, Close, Interrupt };

class Ending : public ::testing::TestWithParam<End> {};

const char* end_name(const ::testing::TestParamInfo<End>& info) {
    static const char* names[] = {"q", "ShiftQ", "Escape", "CloseWindow", "Interrupt"};
    return names[static_cast<int>(info.param)];
}

TEST_P(Ending, EndsCleanly) {
    XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    TesselRun run(&server, bare({"-wh", "100"}, true));
    Window w = run.window();
    ASSERT_NE(w, 0u) << run.err();
    ASSERT_TRUE(shows_table(d, w, 20));
    switch (GetParam()) {
    case End::q: run.key(XK_q); break;
    case End::Q: run.key(XK_q, true); break;
    case End::Escape: run.key(XK_Escape); break;
    case End::Close: run.close_window(); break;
    case End::Interrupt:
        // The signal only takes effect at the next event: the clock still
        // ticks, then a pointer motion over the window ends the program.
        ASSERT_TRUE(run.wait_title("mosaik:  00:01"));
        run.signal(SIGINT);
        ASSERT_TRUE(run.wait_title("mosaik:  00:02"));
        EXPECT_FALSE(run.exited());
        tessel_test::fake_motion(d, w, 40, 40);
        break;
    }
    ASSERT_TRUE(run.wait_exit());
    EXPECT_EQ(run.status(), 0);
    EXPECT_EQ(run.out(), "terminated\n");
    EXPECT_EQ(run.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, Ending,
                         ::testing::Values(End::q, End::Q, End::Escape, End::Close, End::Interrupt), end_name);

TEST(Keys, OtherKeysDoNotEnd) {
    XServer server(24);
    ASSERT_TRUE(server.ok()) << server.error();
    Display* d = server.display();
    TesselRun run(&server, bare({"-wh", "100"}, true));
    Window w = run.window();
    ASSERT_NE(w, 0u) << run.err();
    for (KeySym k : {XK_a, XK_space, XK_Return, XK_w}) run.key(k);
    run.key(XK_KP_Add);  // a key whose effect shows that the others were read
    ASSERT_TRUE(shows_table(d, w, 22));
    EXPECT_FALSE(run.exited());
}

}  // namespace
