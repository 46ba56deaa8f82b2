// The arithmetic of the set-up: option text splitting, the scaled size, the
// tile counts, gaps and window width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"
#include "app/setup.h"
#include "app/setup_sizes.h"
#include "base/settings.h"
#include "support/fatal_catch.h"

namespace {

// Every single space separates two words, so a text with n spaces gives n + 1 words, some of them
// empty: "-w  5" has two spaces and gives three words. Callers get argv[0] in front of these.
TEST(OptionText, SplitsLikeTheCommandLine) {
    struct Case {
        const char* text;
        std::vector<std::string> words;  // after argv[0]
    };
    const Case cases[] = {
        {"-w 5", {"-w", "5"}},
        {"-setup 10 -rand 3", {"-setup", "10", "-rand", "3"}},
        {"-w  5", {"-w", "", "5"}},   // two spaces give an empty word
        {" -w", {"", "-w"}},
        {"-w ", {"-w", ""}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<char> buf;
        std::vector<char*> args;
        split_option_text(c.text, "prog", &buf, &args);
        ASSERT_EQ(args.size(), c.words.size() + 1);
        EXPECT_STREQ(args[0], "prog");
        for (size_t i = 0; i < c.words.size(); i++) EXPECT_EQ(std::string(args[i + 1]), c.words[i]);
    }
}

TEST(OptionText, LongTextsKeepEveryWord) {
    // Far beyond 255 characters and 19 words.
    std::string text;
    // The words "-w0" to "-w119" take 490 characters, and the 119 spaces between them bring the
    // text to 609.
    std::vector<std::string> words;
    for (int i = 0; i < 120; i++) {
        std::string w = "-w" + std::to_string(i);
        words.push_back(w);
        text += (i ? " " : "") + w;
    }
    std::vector<char> buf;
    std::vector<char*> args;
    split_option_text(text.c_str(), "tessel", &buf, &args);
    ASSERT_EQ(args.size(), words.size() + 1);
    for (size_t i = 0; i < words.size(); i++) EXPECT_EQ(std::string(args[i + 1]), words[i]);
}

// Both scans write the same global settings, so the order of the calls decides: dx is 5 after the
// first and 7 after the second. An option named only in the later text, here side_lock, is simply
// added.
TEST(OptionText, LaterTextOverridesTheCommandLine) {
    reset_settings();
    // scan_args takes char**, so the arguments are writable arrays, ended by a null pointer as in
    // main.
    char a0[] = "tessel", a1[] = "-w", a2[] = "5";
    char* argv[] = {a0, a1, a2, nullptr};
    scan_args(3, argv);
    std::vector<char> buf;
    std::vector<char*> args;
    split_option_text("-w 7 -side 1", "tessel", &buf, &args);
    scan_args((int)args.size(), args.data());
    EXPECT_EQ(dx, 7);
    EXPECT_EQ(side_lock, 1);
    reset_settings();
}

// The globals width and height carry the wish in and the result out. When one is given, the other
// follows the picture's proportions: 600 wide from 300 x 400 gives 600 * 400 / 300 = 800 high.
// Height 1 would give width 0.75, cut to 0 and then raised to 1.
TEST(ImageSize, ScaledSizes) {
    struct Case {
        int face_w, face_h, ww, wh;
        int width, height;
    };
    const Case cases[] = {
        {300, 400, 0, 0, 300, 400},
        {300, 400, 600, 0, 600, 800},
        {300, 400, 600, 400, 600, 400},   // stretched
        {300, 400, 0, 200, 150, 200},
        {300, 400, 0, 1, 1, 1},           // derived width 0 is kept at 1
        {300, 400, -5, 0, 300, 400},      // a negative size counts as unset
        {1, 1, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        reset_settings();
        width = c.ww;
        height = c.wh;
        compute_image_size(c.face_w, c.face_h);
        EXPECT_EQ(width, c.width) << c.face_w << "x" << c.face_h << " " << c.ww << "," << c.wh;
        EXPECT_EQ(height, c.height) << c.face_w << "x" << c.face_h << " " << c.ww << "," << c.wh;
    }
    reset_settings();
}

// Row "ts100" by hand: 300 x 400 in tiles of 100 gives 3 x 4, the gap is half a tile, 50, and the
// window is 2 * 300 + 7 * 50 = 950 wide. Row "w10": tiles are 300 / 10 = 30 wide, so 400 / 30
// gives 13 rows. Row "negative": a negative dx brings back the default 4 x 6, and the given dy is
// dropped with it.
TEST(Layout, TileCountsGapsAndWindowWidth) {
    struct Case {
        const char* name;
        int width, height, dx, dy, ts;  // input (dx, dy, ts: options)
        int disp_w, disp_h;
        int out_dx, out_dy, out_offx, out_offy, out_win_x, out_ts;
    };
    const Case cases[] = {
        // The turned 640 x 480 picture on a 1280 x 1024 screen.
        {"480x640", 480, 640, 0, 0, 0, 1280, 1024, 4, 6, 60, 52, 1272, 120},
        // The same picture kept landscape: the gap shrinks below 0.
        {"640x480", 640, 480, 0, 0, 0, 1280, 1024, 4, 6, -1, 40, 1272, 160},
        {"ts100", 300, 400, 0, 0, 100, 1280, 1024, 3, 4, 50, 50, 950, 100},
        {"w10", 300, 400, 10, 0, 0, 1280, 1024, 10, 13, 15, 15, 915, 30},
        {"h8", 300, 400, 0, 8, 0, 1280, 1024, 6, 8, 25, 25, 925, 50},
        {"both", 300, 400, 5, 2, 0, 1280, 1024, 5, 2, 30, 100, 930, 60},
        {"negative", 300, 400, -3, 5, 0, 1280, 1024, 4, 6, 37, 33, 933, 75},
        {"small screen", 300, 400, 0, 0, 0, 640, 480, 4, 6, 6, 8, 632, 75},
        {"more tiles than pixels", 3, 2, 10, 10, 0, 1280, 1024, 3, 2, 0, 0, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_settings();
        width = c.width;
        height = c.height;
        dx = c.dx;
        dy = c.dy;
        tile_size = c.ts;
        compute_layout(c.disp_w, c.disp_h);
        EXPECT_EQ(dx, c.out_dx);
        EXPECT_EQ(dy, c.out_dy);
        EXPECT_EQ(offx, c.out_offx);
        EXPECT_EQ(offy, c.out_offy);
        EXPECT_EQ(win_size_x, c.out_win_x);
        EXPECT_EQ(tile_size, c.out_ts);
        // The window height the start-up derives from these.
        if (std::string(c.name) == "480x640") {
            // Six rows have seven gaps around them: 7 * 52 + 640 = 1004, which fits the screen
            // height of 1024.
            EXPECT_EQ((dy + 1) * offy + height, 1004);
        }
    }
    reset_settings();
}

// The limit is on the product: 256 * 256 = 65536 tiles pass and 257 * 256 = 65792 do not. With
// tile size 8 the counts are cut to 250 and 187, 46750 tiles in all.
TEST(Layout, TooManyTilesEndTheProgram) {
    struct Case {
        int width, height, dx, dy, ts;
        bool fatal;
    };
    const Case cases[] = {
        {2000, 2000, 256, 256, 0, false},  // exactly the limit
        {2000, 2000, 257, 256, 0, true},
        {2000, 1500, 0, 0, 1, true},       // -ts 1: one tile per pixel
        {2000, 1500, 0, 0, 8, false},      // 250 x 187
    };
    for (const Case& c : cases) {
        reset_settings();
        width = c.width;
        height = c.height;
        dx = c.dx;
        dy = c.dy;
        tile_size = c.ts;
        const tessel_test::FatalResult r = tessel_test::CatchFatal([] { compute_layout(2560, 2048); });
        // The exit status means something only when the call ended the program.
        if (r.ended) {
            EXPECT_EQ(r.status, 0);
        }
        EXPECT_EQ(r.ended, c.fatal) << c.dx << "x" << c.dy << " ts " << c.ts;
        // rfind with position 0 can match only at the very start, so this is a prefix test. It
        // also demands that a layout within the limit does not print the message.
        EXPECT_EQ(r.err.rfind("*** too many tiles: ", 0) == 0, c.fatal) << r.err;
    }
    reset_settings();
}

}  // namespace
