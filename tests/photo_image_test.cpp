// True-colour pictures as display images on a real X server: built from the
// RGB pixels on TrueColor visuals (a box filter when shown smaller, nearest
// neighbour when shown larger), reduced to a colour table on PseudoColor,
// and cropped and turned as indexed pictures are.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "base/handles.h"
#include "base/settings.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "support/photo_fixture.h"
#include "quantize.h"
#include "support/render_screen.h"
#include "support/screen_test.h"

namespace {

gifw::RgbPicture noise(int w, int h, unsigned seed) {
    gifw::RgbPicture p;
    p.width = w;
    p.height = h;
    std::mt19937 rng(seed);
    for (int i = 0; i < w * h * 3; i++) p.rgb.push_back(static_cast<unsigned char>(rng()));
    return p;
}

// 0xRRGGBB of a pixel value of a TrueColor visual with 8 bits per channel.
uint32_t rgb_of(Visual* v, unsigned long px) {
    auto channel = [&](unsigned long mask) {
        int shift = 0;
        while (!(mask & 1)) mask >>= 1, shift++;
        return uint32_t(((px >> shift) & mask) * 255 / mask);
    };
    return (channel(v->red_mask) << 16) | (channel(v->green_mask) << 8) | channel(v->blue_mask);
}

// The box filter worked out plainly: the mean of the covered pixels along
// a shrunk axis, the nearest-neighbour pixel (as the GIF path picks it)
// along any other.
uint32_t expected(const gifw::RgbPicture& p, int w, int h, int x, int y) {
    auto range = [](int i, int out, int in, int* lo, int* hi) {
        if (out < in) {
            *lo = int(int64_t(i) * in / out);
            *hi = int(int64_t(i + 1) * in / out);
        } else {
            *lo = *hi = -1;
        }
    };
    int x0, x1, y0, y1;
    range(x, w, p.width, &x0, &x1);
    range(y, h, p.height, &y0, &y1);
    if (x0 < 0) {  // the enlarging walk of the GIF path, source column of x
        int e = w / 2, cur = 0;
        for (int j = 0; j <= x; ++j) {
            e -= p.width;
            x0 = cur;
            if (e < 0) e += w, ++cur;
        }
        if (x0 >= p.width) x0 = p.width - 1;  // the walk can end one past the last column
        x1 = x0 + 1;
    }
    if (y0 < 0) y0 = int(int64_t(y) * p.height / h), y1 = y0 + 1;
    double sum[3] = {0, 0, 0};
    for (int sy = y0; sy < y1; sy++)
        for (int sx = x0; sx < x1; sx++)
            for (int c = 0; c < 3; c++) sum[c] += p.rgb[(size_t(sy) * p.width + sx) * 3 + c];
    const double n = double(x1 - x0) * (y1 - y0);
    uint32_t out = 0;
    for (int c = 0; c < 3; c++) out = (out << 8) | uint32_t(std::floor(sum[c] / n + 0.5));
    return out;
}

class PhotoImage : public tessel_test::ScreenTest {
protected:
    std::unique_ptr<GifPixmap> Load(const gifw::RgbPicture& pic) {
        gifw::Bytes png;
        std::string error;
        EXPECT_TRUE(gifw::EncodePng(pic, {}, &png, &error)) << error;
        const std::string path = phototest::write_temp(png, "png");
        return std::make_unique<GifPixmap>(port, path.c_str(), 0);
    }
};

class PhotoImage24 : public PhotoImage {};

// Exact averages at depth 24, for boxes of uneven sizes, mixed axes and
// large boxes; black guard rows around the picture. The large picture's
// images are filled in bands of rows on several threads.
TEST_P(PhotoImage24, BoxFilterAverages) {
    const struct {
        int pw, ph;  // the picture
        int w, h;    // the image
    } sizes[] = {{301, 203, 301, 203}, {301, 203, 150, 101}, {301, 203, 70, 45},   {301, 203, 100, 400},
                 {301, 203, 602, 60},  {301, 203, 3, 2},     {301, 203, 1, 1},     {301, 203, 700, 500},
                 {1500, 1100, 1000, 733}, {1500, 1100, 1499, 1099}, {1500, 1100, 1500, 700}};
    gifw::RgbPicture pic;
    std::unique_ptr<GifPixmap> g;
    Visual* vis = DefaultVisual(dpy, scr);
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.pw << "x" << s.ph << " to " << s.w << "x" << s.h);
        if (pic.width != s.pw || pic.height != s.ph) {
            pic = noise(s.pw, s.ph, 4);
            g = Load(pic);
        }
        ASSERT_TRUE(g->IsTrueColor());
        g->CreateData(s.w, s.h);
        g->GetImage();
        int wrong = 0;
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++)
                if (rgb_of(vis, g->GetPixel(x, y)) != expected(pic, s.w, s.h, x, y) && wrong++ < 3)
                    ADD_FAILURE() << "at " << x << "," << y;
        EXPECT_EQ(wrong, 0);
        // The guard rows next to the picture are black.
        XImage* img = g->GetImage();
        const unsigned long black = BlackPixel(dpy, scr);
        const uint32_t* above = reinterpret_cast<const uint32_t*>(img->data) - s.w;
        const uint32_t* below = reinterpret_cast<const uint32_t*>(img->data) + size_t(s.w) * s.h;
        for (int x = 0; x < s.w; x++) {
            EXPECT_EQ(above[x], black);
            EXPECT_EQ(below[x], black);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depth24, PhotoImage24, ::testing::Values(24));

// Depth 16: each channel rounded to its 5 or 6 bits.
class PhotoImage16 : public PhotoImage {};

TEST_P(PhotoImage16, ChannelsRounded) {
    gifw::RgbPicture pic;
    pic.width = 256;
    pic.height = 3;
    for (int c = 0; c < 3; c++)
        for (int v = 0; v < 256; v++)
            for (int k = 0; k < 3; k++) pic.rgb.push_back(k == c ? static_cast<unsigned char>(v) : 0);
    gifw::Bytes png;
    std::string error;
    ASSERT_TRUE(gifw::EncodePng(pic, {}, &png, &error));
    GifPixmap g(port, phototest::write_temp(png, "png").c_str(), 0);
    g.CreateData(256, 3);
    g.GetImage();
    Visual* vis = DefaultVisual(dpy, scr);
    const unsigned long masks[3] = {vis->red_mask, vis->green_mask, vis->blue_mask};
    for (int c = 0; c < 3; c++) {
        unsigned long mask = masks[c];
        int shift = 0;
        while (!(mask & 1)) mask >>= 1, shift++;
        for (int v = 0; v < 256; v++) {
            const unsigned long level = (g.GetPixel(v, c) & masks[c]) >> shift;
            EXPECT_EQ(level, (v * mask + 127) / 255) << "channel " << c << " value " << v;
            EXPECT_EQ(g.GetPixel(v, c) & ~masks[c], 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depth16, PhotoImage16, ::testing::Values(16));

// Depth 8 (PseudoColor): the picture is reduced to at most 256 colours and
// then allocated as a GIF picture's colours are.
class PhotoImage8 : public PhotoImage {};

TEST_P(PhotoImage8, ReducedToAColourTable) {
    const gifw::RgbPicture pic = phototest::smooth_photo(120, 90);
    gifw::Bytes png;
    std::string error;
    ASSERT_TRUE(gifw::EncodePng(pic, {}, &png, &error));
    GifPixmap g(port, phototest::write_temp(png, "png").c_str(), 0);
    EXPECT_FALSE(g.IsTrueColor());
    EXPECT_GT(g.GetNCols(), 64);
    EXPECT_LE(g.GetNCols(), 256);
    // The table's colours stand close to the picture's on average.
    double err = 0;
    for (int i = 0; i < 120 * 90; i++) {
        unsigned short r, gr, b;
        g.GetColor(g.data[i], &r, &gr, &b);
        err += std::abs(int(r >> 8) - pic.rgb[3 * i]) + std::abs(int(gr >> 8) - pic.rgb[3 * i + 1]) +
               std::abs(int(b >> 8) - pic.rgb[3 * i + 2]);
    }
    EXPECT_LT(err / (3 * 120 * 90), 4.0);
}

INSTANTIATE_TEST_SUITE_P(Depth8, PhotoImage8, ::testing::Values(8));

// Crop and quarter turn work on the true colours as on indices; the picture
// spans several of the turn's 64-pixel squares, with parts of squares left.
TEST(PhotoPicture, CropAndTurn) {
    const int w = 150, h = 130, b = 3;
    gifw::RgbPicture pic = noise(w, h, 9);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (x < b || y < b || x >= w - b || y >= h - b)
                for (int c = 0; c < 3; c++) pic.rgb[(size_t(y) * w + x) * 3 + c] = 255;
    gifw::Bytes png;
    std::string error;
    ASSERT_TRUE(gifw::EncodePng(pic, {}, &png, &error));
    GifImage g(png.data(), png.size(), "t.png", 0);
    g.CropImage();
    const int cw = w - 2 * b, ch = h - 2 * b;
    ASSERT_EQ(g.width, cw);
    ASSERT_EQ(g.height, ch);
    g.Rotate90();
    ASSERT_EQ(g.width, ch);
    ASSERT_EQ(g.height, cw);
    // Turned clockwise: turned pixel (x, y) is cropped pixel (y, ch - 1 - x).
    for (int y = 0; y < cw; y++)
        for (int x = 0; x < ch; x++) {
            const RgbPixel p = g.Rgb()[y * ch + x];
            const uint32_t got = (rgb_red(p) << 16) | (rgb_green(p) << 8) | rgb_blue(p);
            ASSERT_EQ(got, phototest::rgb_at(pic, y + b, ch - 1 - x + b)) << x << "," << y;
        }
}

}  // namespace
