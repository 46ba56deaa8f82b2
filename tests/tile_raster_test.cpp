// The client's polygon fill against the server's: the masks of tiles
// painted on a client canvas must set exactly the pixels that the server's
// FillPoly sets in a tile's mask, for concave and self-crossing outlines,
// horizontal and vertical edges, points on pixel centres and outlines that
// leave the mask.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <random>
#include <string>
#include <vector>

#include "objects/tile_raster.h"
#include "support/xserver.h"

namespace {

struct Polygon {
    const char* what;
    std::vector<int> xs, ys;
};

class PolygonFill : public ::testing::Test {
protected:
    void SetUp() override {
        server = tessel_test::shared_server(24);
        ASSERT_TRUE(server->ok()) << server->error();
        d = server->display();
    }

    // The server's mask of the polygon in a w x h bitmap, one byte a pixel.
    std::vector<uint8_t> ServerMask(const Polygon& p, int w, int h) {
        const Pixmap map = XCreatePixmap(d, DefaultRootWindow(d), w, h, 1);
        const GC gc = XCreateGC(d, map, 0, nullptr);
        XSetForeground(d, gc, 0);
        XFillRectangle(d, map, gc, 0, 0, w, h);
        XSetForeground(d, gc, 1);
        std::vector<XPoint> pts(p.xs.size());
        for (size_t i = 0; i < pts.size(); ++i) pts[i] = {static_cast<short>(p.xs[i]), static_cast<short>(p.ys[i])};
        XFillPolygon(d, map, gc, pts.data(), static_cast<int>(pts.size()), Complex, CoordModeOrigin);
        XImage* img = XGetImage(d, map, 0, 0, w, h, 1, XYPixmap);
        std::vector<uint8_t> mask(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) mask[static_cast<size_t>(y) * w + x] = XGetPixel(img, x, y) ? 1 : 0;
        XDestroyImage(img);
        XFreeGC(d, gc);
        XFreePixmap(d, map);
        return mask;
    }

    void ExpectSameFill(const Polygon& p, int w, int h) {
        const std::vector<uint8_t> want = ServerMask(p, w, h);
        std::vector<uint8_t> got(want.size(), 7);
        fill_polygon_mask(p.xs.data(), p.ys.data(), static_cast<int>(p.xs.size()), w, h, got.data());
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < want.size(); ++i)
            if (got[i] != want[i] && differ++ == 0) first = i;
        EXPECT_EQ(differ, 0u) << p.what << ": first at (" << first % w << ", " << first / w << "), server "
                              << int(want[first]) << ", client " << int(got[first]);
    }

    tessel_test::XServer* server = nullptr;
    Display* d = nullptr;
};

TEST_F(PolygonFill, ShapesFillAsTheServerFillsThem) {
    const Polygon shapes[] = {
        {"triangle", {2, 30, 10}, {3, 8, 25}},
        {"rectangle on pixel centres", {4, 20, 20, 4}, {5, 5, 17, 17}},
        {"concave notch", {2, 36, 36, 20, 14, 2}, {2, 2, 26, 10, 26, 26}},
        {"self-crossing star", {20, 27, 5, 35, 13}, {2, 27, 10, 10, 27}},
        {"bow tie", {3, 35, 35, 3}, {3, 25, 3, 25}},
        {"steep and shallow edges", {1, 38, 37, 2}, {1, 2, 28, 27}},
        {"leaves the mask on every side", {-6, 45, 50, -9}, {-4, -7, 36, 33}},
        {"thin sliver", {0, 39, 39}, {0, 1, 2}},
        {"points repeated and collinear", {5, 5, 15, 25, 25, 25, 5}, {5, 5, 5, 5, 15, 25, 25}},
        {"two points only", {3, 30}, {4, 20}},
        {"one row high", {2, 30, 30, 2}, {9, 9, 10, 10}},
    };
    for (const Polygon& p : shapes) ExpectSameFill(p, 40, 30);
}

TEST_F(PolygonFill, RandomOutlinesFillAsTheServerFillsThem) {
    // Outlines of many points like a tile's, with cuts across the mask and
    // a margin beyond it.
    std::mt19937 rng(11);
    for (int k = 0; k < 300; ++k) {
        const int w = 8 + static_cast<int>(rng() % 60), h = 8 + static_cast<int>(rng() % 60);
        const int n = 3 + static_cast<int>(rng() % 80);
        Polygon p{"random", {}, {}};
        for (int i = 0; i < n; ++i) {
            p.xs.push_back(static_cast<int>(rng() % (w + 6)) - 3);
            p.ys.push_back(static_cast<int>(rng() % (h + 6)) - 3);
        }
        ExpectSameFill(p, w, h);
        if (HasFailure()) break;
    }
}

}  // namespace
