// A large JPEG in a new game starts from a scaled first view on the real
// binary at depths 24 and 16: the view of every tile comes close to the one
// the same picture gives from a PNG file (decoded whole, as any start did
// before), and once the player presses Home the screen is the PNG start's
// pixel for pixel: same crop, turn, layout and full-size pixels. A damaged
// file still ends with its message and status.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/game_e2e.h"
#include "support/photo_fixture.h"
#include "support/xserver.h"

using namespace phototest;
using tessel_test::TesselRun;
using tessel_test::XServer;

namespace {

// Wider than half of the 640 x 480 screen, so that the tiles start in the
// view of the End key, and large enough for a first view decoded at half
// size.
constexpr int kW = 2400, kH = 1800;

struct Shots {
    tessel_test::Image first;  // the view the game starts with
    tessel_test::Image home;   // after Home
};

bool Take(XServer* server, const std::vector<std::string>& args, Shots* shots, std::string* err) {
    TesselRun run(server, args);
    Window w = run.window();
    Display* d = server->display();
    if (!w || !tessel_test::settle(d, w)) {
        *err = run.err();
        return false;
    }
    shots->first = tessel_test::read_window(d, w);
    run.key(XK_Home);
    if (!tessel_test::settle(d, w)) return false;
    shots->home = tessel_test::read_window(d, w);
    run.key(XK_q);
    return run.wait_exit() && run.status() == 0;
}

// The largest and the mean difference of a channel between two shots, and
// where the shots differ (for the failure message).
void Compare(const tessel_test::Image& a, const tessel_test::Image& b, int* worst, double* mean,
             std::string* where = nullptr) {
    long sum = 0, differing = 0;
    int x1 = a.width, y1 = a.height, x2 = -1, y2 = -1;
    *worst = 0;
    for (size_t i = 0; i < a.rgb.size(); i++) {
        int most = 0;
        for (int c = 0; c < 3; c++) {
            const int diff = channel_diff(a.rgb[i], b.rgb[i], 8 * c);
            sum += diff;
            most = std::max(most, diff);
        }
        *worst = std::max(*worst, most);
        if (!most) continue;
        const int x = int(i % size_t(a.width)), y = int(i / size_t(a.width));
        ++differing;
        x1 = std::min(x1, x);
        y1 = std::min(y1, y);
        x2 = std::max(x2, x);
        y2 = std::max(y2, y);
    }
    *mean = double(sum) / (3.0 * a.rgb.size());
    if (where && differing)
        *where = std::to_string(differing) + " pixels differ, within (" + std::to_string(x1) + ", " +
                 std::to_string(y1) + ") - (" + std::to_string(x2) + ", " + std::to_string(y2) + ")";
}

gifw::RgbPicture Framed(int band) {
    gifw::RgbPicture pic = smooth_photo(kW, kH);
    for (int y = 0; y < kH; y++)
        for (int x = 0; x < kW; x++)
            if (x < band || y < band || x >= kW - band || y >= kH - band) memset(&pic.rgb[(size_t(y) * kW + x) * 3], 250, 3);
    return pic;
}

struct Case {
    const char* name;
    int band;         // plain frame around the picture
    int orientation;  // EXIF orientation of the stored picture
    bool no_flip;
};

class PhotoStartScreen : public ::testing::TestWithParam<int> {};

TEST_P(PhotoStartScreen, FirstViewThenHomeAsTheWholeDecode) {
    XServer server(GetParam(), 640, 480);
    ASSERT_TRUE(server.ok()) << server.error();
    const Case cases[] = {
        {"plain", 0, 0, false},
        {"framed, stored turned", 20, 6, false},
        {"framed, not turned upright", 20, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gifw::JpegOptions jo;
        jo.quality = 90;
        jo.orientation = c.orientation;
        gifw::RgbPicture upright = Framed(c.band);
        gifw::Bytes jpeg, png;
        std::string error;
        ASSERT_TRUE(gifw::EncodeJpeg(c.orientation ? gifw::StoreTurned(upright, c.orientation) : upright, jo, &jpeg,
                                     &error))
            << error;
        // The same pixels, decoded whole by the library and stored upright.
        gifw::RgbPicture whole = library_jpeg(jpeg);
        ASSERT_EQ(whole.width * whole.height, kW * kH);
        if (c.orientation) {
            // The library's decode is stored turned: upright it as tessel does.
            gifw::RgbPicture turned;
            turned.width = whole.height;
            turned.height = whole.width;
            turned.rgb.resize(whole.rgb.size());
            // Orientation 6: stored pixel (x, y) shows at (h - 1 - y, x).
            for (int y = 0; y < whole.height; y++)
                for (int x = 0; x < whole.width; x++)
                    memcpy(&turned.rgb[(size_t(x) * turned.width + (whole.height - 1 - y)) * 3],
                           &whole.rgb[(size_t(y) * whole.width + x) * 3], 3);
            whole = turned;
        }
        ASSERT_TRUE(gifw::EncodePng(whole, {}, &png, &error)) << error;
        std::vector<std::string> extra;
        if (c.no_flip) extra.push_back("-no_flip");
        Shots from_jpeg, from_png;
        std::vector<std::string> args = {"-file", write_temp(jpeg, "jpg")};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(Take(&server, args, &from_jpeg, &error)) << error;
        args = {"-file", write_temp(png, "png")};
        args.insert(args.end(), extra.begin(), extra.end());
        ASSERT_TRUE(Take(&server, args, &from_png, &error)) << error;

        ASSERT_EQ(from_jpeg.first.rgb.size(), from_png.first.rgb.size());
        // Tiles scattered and shown smaller than the picture: many table
        // pixels, and the picture on the others.
        EXPECT_GT(tessel_test::backdrop_mismatches(server.display(), from_png.first, 1), 20000);
        int worst;
        double mean;
        Compare(from_jpeg.first, from_png.first, &worst, &mean);
        // Close, not equal: the JPEG's first view comes from the scaled
        // decode (were it equal, this test would not see that path).
        EXPECT_GT(worst, 0);
        EXPECT_LT(mean, 2.0) << "the first view is not the picture's";
        ASSERT_EQ(from_jpeg.home.rgb.size(), from_png.home.rgb.size());
        std::string where;
        Compare(from_jpeg.home, from_png.home, &worst, &mean, &where);
        EXPECT_EQ(worst, 0) << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, PhotoStartScreen, ::testing::Values(24, 16));

// A damaged file gives the message and status of a start decoded whole.
TEST(PhotoStartDamaged, SameMessageAndStatus) {
    XServer server(24, 640, 480);
    ASSERT_TRUE(server.ok()) << server.error();
    gifw::Bytes jpeg;
    std::string error;
    ASSERT_TRUE(gifw::EncodeJpeg(smooth_photo(kW, kH), gifw::JpegOptions(), &jpeg, &error)) << error;
    jpeg.resize(jpeg.size() * 3 / 4);
    const std::string file = write_temp(jpeg, "jpg");
    // -ww of the picture's own width: no first view, one decode of it all.
    std::vector<std::vector<std::string>> runs = {{"-file", file}, {"-file", file, "-ww", std::to_string(kH)}};
    std::vector<std::string> errs;
    std::vector<int> statuses;
    for (const auto& args : runs) {
        TesselRun run(&server, args);
        ASSERT_TRUE(run.wait_exit());
        errs.push_back(run.err());
        statuses.push_back(run.status());
    }
    EXPECT_NE(errs[0].find("corrupt JPEG file"), std::string::npos) << errs[0];
    EXPECT_EQ(errs[0], errs[1]);
    EXPECT_EQ(statuses[0], statuses[1]);
    EXPECT_NE(statuses[0], 0);
}

}  // namespace

namespace {

// A landscape JPEG comes turned from the decoder and is cropped turned: laid
// out in place it shows what the same pixels from a PNG file show, also
// where the crop leaves the picture taller than wide, so that it must not be
// turned after all.
TEST(PhotoTurnedDecode, AsTheSamePixelsFromAPng) {
    XServer server(24, 800, 600);
    ASSERT_TRUE(server.ok()) << server.error();
    struct Shape {
        const char* name;
        int w, h, side_band;  // plain bands at the left and right
    };
    for (const Shape& c : {Shape{"wide", 360, 240, 0}, Shape{"narrowed by its bands", 300, 280, 30}}) {
        SCOPED_TRACE(c.name);
        gifw::RgbPicture pic = smooth_photo(c.w, c.h);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++)
                if (x < c.side_band || x >= c.w - c.side_band) memset(&pic.rgb[(size_t(y) * c.w + x) * 3], 250, 3);
        gifw::Bytes jpeg, png;
        std::string error;
        ASSERT_TRUE(gifw::EncodeJpeg(pic, gifw::JpegOptions(), &jpeg, &error)) << error;
        ASSERT_TRUE(gifw::EncodePng(library_jpeg(jpeg), {}, &png, &error)) << error;
        std::vector<tessel_test::Image> shots;
        for (const std::string& file : {write_temp(jpeg, "jpg"), write_temp(png, "png")}) {
            TesselRun run(&server, {"-file", file, "-w", "2", "-h", "2", "-setup", "0", "-side", "0", "-a", "0",
                                    "-dist", "0"});
            Window w = run.window();
            ASSERT_NE(w, 0u) << run.err();
            ASSERT_TRUE(tessel_test::settle(server.display(), w));
            shots.push_back(tessel_test::read_window(server.display(), w));
            run.key(XK_q);
            ASSERT_TRUE(run.wait_exit());
        }
        ASSERT_EQ(shots[0].width, shots[1].width);
        ASSERT_EQ(shots[0].height, shots[1].height);
        EXPECT_TRUE(shots[0].rgb == shots[1].rgb);
        EXPECT_GT(tessel_test::backdrop_mismatches(server.display(), shots[0], 1), c.w * c.h / 2);
    }
}

}  // namespace
