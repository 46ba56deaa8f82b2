// Photos on the screen, through the real binary on Xvfb at depths 24, 16
// and 8: a PNG, JPEG and WebP picture laid out as one unturned tile shows
// its own colours, a turned tile of a photo is drawn as a turned GIF tile
// is, and JPEG orientations come out upright.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "support/game_e2e.h"
#include "support/photo_fixture.h"
#include "quantize.h"
#include "support/xserver.h"

using namespace phototest;
using tessel_test::TesselRun;
using tessel_test::XServer;

namespace {

constexpr int kW = 240, kH = 320;
// The relief border of a tile and a margin for its outline.
constexpr int kBorder = 4;

struct Encoded {
    const char* name;
    gifw::Bytes file;
    gifw::RgbPicture reference;  // the library's own decode
};

std::vector<Encoded> encoded_photos() {
    const gifw::RgbPicture pic = smooth_photo(kW, kH);
    std::vector<Encoded> out;
    std::string error;
    Encoded png{"png", {}, pic};
    EXPECT_TRUE(gifw::EncodePng(pic, {}, &png.file, &error)) << error;
    out.push_back(png);
    Encoded jpeg{"jpeg", {}, {}};
    gifw::JpegOptions jo;
    jo.quality = 92;
    EXPECT_TRUE(gifw::EncodeJpeg(pic, jo, &jpeg.file, &error)) << error;
    jpeg.reference = library_jpeg(jpeg.file);
    out.push_back(jpeg);
    Encoded webp{"webp", {}, {}};
    EXPECT_TRUE(gifw::EncodeWebp(pic, 92, &webp.file, &error)) << error;
    webp.reference = library_webp(webp.file);
    out.push_back(webp);
    return out;
}

std::vector<std::string> one_tile(const std::string& file) {
    return {"-file", file, "-w", "1", "-h", "1", "-setup", "0", "-side", "0", "-a", "0", "-dist", "0", "-no_crop"};
}

// The window area an unturned one-tile puzzle laid out without gaps shows
// the picture in: it starts one pixel in from the window corner.
constexpr int kShownAt = 1;
tessel_test::Image shown_picture(XServer* server, TesselRun* run) {
    Window w = run->window();
    if (!w) return {};
    Display* d = server->display();
    // Every event before the test's own has been handled, the first
    // exposure among them; the middle of each quarter of the picture then
    // shows the picture, not the table, and not one colour.
    tessel_test::settle(d, w);
    tessel_test::wait_until([&] {
        std::set<uint32_t> seen;
        for (int q = 0; q < 4; q++) {
            const int x = kW / 4 + (q & 1) * kW / 2, y = kH / 4 + (q >> 1) * kH / 2;
            tessel_test::Image img = tessel_test::read_window(d, w, x, y, 1, 1);
            if (img.width != 1 || img.at(0, 0) == tessel_test::backdrop_rgb(d, x, y, 1)) return false;
            seen.insert(img.at(0, 0));
        }
        return seen.size() >= 3;
    });
    return tessel_test::read_window(d, w, kShownAt, kShownAt, kW, kH);
}

struct Fidelity {
    int worst[3] = {0, 0, 0};  // red, green, blue
    long sum = 0;
    long count = 0;
    size_t colours = 0;
};

Fidelity compare(const tessel_test::Image& shown, const gifw::RgbPicture& ref) {
    Fidelity f;
    std::set<uint32_t> colours;
    for (int y = kBorder; y < kH - kBorder; y++)
        for (int x = kBorder; x < kW - kBorder; x++) {
            const uint32_t s = shown.at(x, y), r = rgb_at(ref, x, y);
            colours.insert(s);
            for (int c = 0; c < 3; c++) {
                const int d = channel_diff(s, r, 16 - 8 * c);
                f.worst[c] = std::max(f.worst[c], d);
                f.sum += d;
            }
            f.count += 3;
        }
    f.colours = colours.size();
    return f;
}

class PhotoScreen : public ::testing::TestWithParam<int> {};

TEST_P(PhotoScreen, ShowsTheFilesOwnColours) {
    const int depth = GetParam();
    XServer server(depth, 800, 600);
    ASSERT_TRUE(server.ok()) << server.error();
    for (const Encoded& e : encoded_photos()) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(e.reference.width, kW);
        TesselRun run(&server, one_tile(write_temp(e.file, e.name)));
        tessel_test::Image shown = shown_picture(&server, &run);
        ASSERT_EQ(shown.width, kW) << run.err();
        const Fidelity f = compare(shown, e.reference);
        if (depth == 24) {
            // The screen shows the library's decode itself.
            for (int c = 0; c < 3; c++) EXPECT_EQ(f.worst[c], 0) << "channel " << c;
            EXPECT_GT(f.colours, 2000u);
        } else if (depth == 16) {
            // 5 bits of red and blue, 6 of green, rounded to the nearest
            // step: at most half a step (255 / 31 / 2, 255 / 63 / 2) off.
            EXPECT_LE(f.worst[0], 4);
            EXPECT_LE(f.worst[1], 2);
            EXPECT_LE(f.worst[2], 4);
            EXPECT_GT(f.colours, 1000u);
        } else {
            // 256 colours chosen for this picture: close on average.
            EXPECT_LE(f.colours, 256u);
            EXPECT_GT(f.colours, 64u);
            EXPECT_LT(double(f.sum) / f.count, 5.0);
        }
        run.key(XK_q);
        ASSERT_TRUE(run.wait_exit());
        EXPECT_EQ(run.status(), 0);
    }
}

// A picture of at most 256 colours reads the same from a PNG file as from
// a GIF file, so a turned tile of it must be drawn as the GIF tile is: at
// depth 24 exactly, the true-colour image feeds the texture mapper as the
// indexed one does; at the other depths up to the colour rounding.
TEST_P(PhotoScreen, TurnedTileAsAGifTile) {
    const int depth = GetParam();
    XServer server(depth, 800, 600);
    ASSERT_TRUE(server.ok()) << server.error();
    gifw::RgbPicture photo = smooth_photo(kW, kH);
    gifw::Picture indexed = gifw::Quantize(photo.rgb, kW, kH, 256, false);
    photo.rgb = gifw::ToRgb(indexed);
    gifw::Bytes png, gif;
    std::string error;
    ASSERT_TRUE(gifw::EncodePng(photo, {}, &png, &error)) << error;
    ASSERT_TRUE(gifw::EncodeGif(indexed, gifw::WriteOptions(), &gif, &error)) << error;
    std::vector<tessel_test::Image> shots;
    for (const std::string& file : {write_temp(png, "png"), write_temp(gif, "gif")}) {
        // Two tiles; the second turned by 37 degrees, the first unturned.
        TesselRun run(&server, {"-file", file, "-w", "2", "-h", "1", "-setup", "60", "-side", "0", "-a", "37",
                                "-dist", "0", "-no_crop", "-rand", "3"});
        Window w = run.window();
        ASSERT_NE(w, 0u) << run.err();
        Display* d = server.display();
        ASSERT_TRUE(tessel_test::settle(d, w));
        ASSERT_TRUE(tessel_test::wait_until([&] {
            return tessel_test::read_window(d, w, kW / 4, kH / 2, 1, 1).at(0, 0) !=
                   tessel_test::backdrop_rgb(d, kW / 4, kH / 2, 1);
        }));
        shots.push_back(tessel_test::read_window(d, w, 0, 0, 2 * kW + 120, kH + 120));
        run.key(XK_q);
        ASSERT_TRUE(run.wait_exit());
    }
    long differ = 0, sum = 0;
    int worst = 0;
    for (size_t i = 0; i < shots[0].rgb.size(); i++) {
        if (shots[0].rgb[i] != shots[1].rgb[i]) differ++;
        for (int c = 0; c < 3; c++) {
            const int d = channel_diff(shots[0].rgb[i], shots[1].rgb[i], 8 * c);
            worst = std::max(worst, d);
            sum += d;
        }
    }
    EXPECT_GT(tessel_test::backdrop_mismatches(server.display(), shots[1], 1), kW * kH / 2);
    if (depth == 24) {
        EXPECT_EQ(differ, 0);
    } else if (depth == 16) {
        // The allocator truncates a colour to the channel bits, the
        // true-colour path rounds it: one step at most, nowhere the table
        // against the picture.
        EXPECT_LE(worst, 9);
    } else {
        // Two 256-colour reductions that the allocator fits into the
        // colour map in different orders: close on average.
        EXPECT_LT(double(sum) / (3.0 * shots[0].rgb.size()), 3.0);
    }
}

// A phone stores the picture as the sensor saw it and says in the EXIF
// orientation how to turn it: the four quadrants of the upright picture
// must come out where they belong (-no_flip: the start-up's own turn of a
// landscape picture must not hide a missed orientation).
TEST_P(PhotoScreen, JpegOrientationsComeOutUpright) {
    const int depth = GetParam();
    XServer server(depth, 800, 600);
    ASSERT_TRUE(server.ok()) << server.error();
    gifw::RgbPicture upright;
    upright.width = kW;
    upright.height = kH;
    const uint32_t quadrant[4] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00};
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++) {
            const uint32_t c = quadrant[(y >= kH / 2) * 2 + (x >= kW / 2)];
            for (int k = 16; k >= 0; k -= 8) upright.rgb.push_back(static_cast<unsigned char>(c >> k));
        }
    for (int orientation : {1, 3, 6, 8}) {
        SCOPED_TRACE(orientation);
        gifw::JpegOptions jo;
        jo.quality = 95;
        jo.orientation = orientation;
        jo.big_endian_exif = orientation == 8;
        gifw::Bytes jpeg;
        std::string error;
        ASSERT_TRUE(gifw::EncodeJpeg(gifw::StoreTurned(upright, orientation), jo, &jpeg, &error)) << error;
        std::vector<std::string> args = one_tile(write_temp(jpeg, "jpg"));
        args.push_back("-no_flip");
        TesselRun run(&server, args);
        tessel_test::Image shown = shown_picture(&server, &run);
        ASSERT_EQ(shown.width, kW) << run.err();
        for (int q = 0; q < 4; q++) {
            const uint32_t s = shown.at(kW / 4 + (q & 1) * kW / 2, kH / 4 + (q >> 1) * kH / 2);
            for (int c = 0; c < 3; c++) EXPECT_LE(channel_diff(s, quadrant[q], 8 * c), 40) << "quadrant " << q;
        }
        run.key(XK_q);
        ASSERT_TRUE(run.wait_exit());
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, PhotoScreen, ::testing::Values(24, 16, 8));

}  // namespace
