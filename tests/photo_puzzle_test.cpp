// Puzzle files in PNG: mkpuzzle writes the settings into text chunks, and
// the game reads them back exactly as it reads the GIF puzzle file made
// from the same pictures and settings (real binaries on Xvfb).
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/game_e2e.h"
#include "support/photo_fixture.h"
#include "quantize.h"
#include "support/xserver.h"

using tessel_test::TesselRun;
using tessel_test::XServer;

namespace {

const std::string kTool = std::string(TESSEL_BUILD_DIR) + "/tools/mkpuzzle";

// A face of `colours` colours: front and back together fit one GIF colour
// map, so both files hold the same pixels.
std::string face_file(gifw::RgbPicture pic, int colours) {
    pic.rgb = gifw::ToRgb(gifw::Quantize(pic.rgb, pic.width, pic.height, colours, false));
    gifw::Bytes png;
    std::string error;
    EXPECT_TRUE(gifw::EncodePng(pic, {}, &png, &error)) << error;
    return phototest::write_temp(png, "png");
}

struct Shown {
    std::string out, err;
    int status = -1;
    tessel_test::Image window;
};

Shown play(XServer* server, const std::string& file, const char* side) {
    Shown s;
    TesselRun run(server, {"-file", file, "-side", side});
    Window w = run.window();
    if (!w) return s;
    Display* d = server->display();
    // Every event before the test's own has been handled, the first
    // exposure among them; the puzzle starts at the window corner.
    tessel_test::settle(d, w);
    tessel_test::wait_until([&] {
        return tessel_test::read_window(d, w, 30, 30, 1, 1).at(0, 0) != tessel_test::backdrop_rgb(d, 30, 30, 1);
    });
    s.window = tessel_test::read_window(d, w);
    run.key(XK_q);
    run.wait_exit();
    s.out = run.out();
    s.err = run.err();
    s.status = run.status();
    return s;
}

TEST(PhotoPuzzle, PngFileBehavesAsTheGifFile) {
    const std::string front = face_file(phototest::smooth_photo(120, 160), 120);
    gifw::RgbPicture rose;
    rose.width = 120;
    rose.height = 160;
    rose.rgb = gifw::DrawRose(120, 160);
    const std::string back = face_file(rose, 120);
    const std::string args = " -options '-w 3 -h 2 -setup 30 -dist 0 -a 0 -rand 7' -comment 'a comment'"
                             " -missing 1,0 -straight 1,0,2,1 " + front + " " + back + " ";
    const std::string gif = phototest::temp_name("gif"), png = phototest::temp_name("png");
    for (const std::string& out : {gif, png}) {
        const int rc = system((kTool + args + out).c_str());
        ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << out;
    }
    XServer server(24, 800, 600);
    ASSERT_TRUE(server.ok()) << server.error();
    for (const char* side : {"0", "1"}) {
        SCOPED_TRACE(side);
        const Shown g = play(&server, gif, side), p = play(&server, png, side);
        EXPECT_EQ(g.out, "a comment\nterminated\n");
        EXPECT_EQ(p.out, g.out);
        EXPECT_EQ(p.err, g.err);
        EXPECT_EQ(p.status, g.status);
        ASSERT_GT(g.window.width, 0);
        ASSERT_EQ(p.window.width, g.window.width);
        ASSERT_EQ(p.window.height, g.window.height);
        long differ = 0;
        for (size_t i = 0; i < g.window.rgb.size(); i++) differ += p.window.rgb[i] != g.window.rgb[i];
        EXPECT_EQ(differ, 0);
        // Five tiles of six, with the pictures on them.
        EXPECT_GT(tessel_test::backdrop_mismatches(server.display(), g.window, 1), 5 * 40 * 80);
    }
}

}  // namespace
