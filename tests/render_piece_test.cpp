// The tile rendering levels on a real X server at depths 24, 16 and 8:
// mask, picture (server copy and texture mapper), relief, hit test, the
// shaped desktop window, and that rebuilding leaks nothing.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/settings.h"
#include "geom/vec2.h"
#include "geom/vec2list.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "objects/frames.h"
#include "objects/imgbuff.h"
#include "objects/pieces.h"
#include "objects/rotate.h"
#include "support/render_screen.h"
#include "support/screen_test.h"

namespace {

// A tile whose protected rendering state the tests read.
class Tile : public WindowPiece {
public:
    // A tile with knobs on all four sides around the centre (cx, cy) of the
    // picture, about `size` pixels across.
    Tile(double cx, double cy, double size, int knobs = 1) {
        PieceFrameSetup s;
        const double h = size / 2;
        // A slightly irregular quadrilateral; its centre (the mean of the
        // corners) is moved back onto (cx, cy).
        const Vec2 c[4] = {Vec2(-h, -h), Vec2(h, -h * 0.9), Vec2(h * 1.05, h), Vec2(-h * 0.95, h)};
        const double mx = (c[0].X() + c[1].X() + c[2].X() + c[3].X()) / 4;
        const double my = (c[0].Y() + c[1].Y() + c[2].Y() + c[3].Y()) / 4;
        s.Init(Vec2(cx + c[0].X() - mx, cy + c[0].Y() - my), Vec2(cx + c[1].X() - mx, cy + c[1].Y() - my),
               Vec2(cx + c[2].X() - mx, cy + c[2].Y() - my), Vec2(cx + c[3].X() - mx, cy + c[3].Y() - my));
        if (knobs) {
            s.SetPin(0, 1, 0.45);
            s.SetPin(1, 0, 0.55);
            s.SetPin(2, 1, 0.5);
            s.SetPin(3, 0, 0.4);
        }
        Init(s);
    }
    int X() const { return winx; }
    int Y() const { return winy; }
    int OffX() const { return offx; }
    int OffY() const { return offy; }
    int W() const { return width; }
    int H() const { return height; }
    int SW() const { return swidth; }
    int SH() const { return sheight; }
    Pixmap Mask() const { return tilemask; }
    Pixmap Picture() const { return tilemap; }
    Pixmap ShadowMask() const { return shadowmask; }
    Pixmap ShadowMap() const { return shadowmap; }
    Window Win() const { return swin; }
    Vec2 Center() const { return center; }
    Vec2 Pos() const { return winpos; }
    Vec2List& Outline() { return GetTPolyLine(); }
    // Replaces the outline by the given points (relative to the centre).
    void SetOutline(const std::vector<Vec2>& pts) {
        delete vl;
        vl = new Vec2List(static_cast<int>(pts.size()));
        for (const Vec2& p : pts) *vl |= p;
    }
};

// Pixels of a drawable, read back once.
struct Readback {
    int w = 0, h = 0;
    XImage* img = nullptr;
    Readback(Drawable d, int w_, int h_, bool bitmap) : w(w_), h(h_) {
        img = XGetImage(dpy, d, 0, 0, w, h, bitmap ? 1 : AllPlanes, bitmap ? XYPixmap : ZPixmap);
    }
    ~Readback() {
        if (img) XDestroyImage(img);
    }
    unsigned long at(int x, int y) const { return XGetPixel(img, x, y); }
    bool bit(int x, int y) const {
        return x >= 0 && y >= 0 && x < w && y < h && XGetPixel(img, x, y) != 0;
    }
};

class PieceOnServer : public tessel_test::ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (HasFatalFailure()) return;
        own_buf = std::make_unique<ImageBuffer>();
        img_buf = own_buf.get();
    }
    void TearDown() override {
        delete pm;
        pm = nullptr;
        img_buf = nullptr;
        own_buf.reset();
        ReleasePort();
        XSync(dpy, False);
        EXPECT_EQ(tessel_test::x_errors(), 0);
        tessel_test::Unbind();
    }

    // A random picture of w x h at its own size, optionally double-sided.
    void LoadPicture(int w, int h, bool twin = false, unsigned seed = 11) {
        gifw::Picture pic;
        pic.width = w;
        pic.height = twin ? 2 * h : h;
        std::mt19937 rng(seed);
        for (int i = 0; i < 256 * 3; ++i) pic.palette.push_back(static_cast<unsigned char>(rng()));
        pic.pixels.resize(size_t(pic.width) * pic.height);
        for (auto& p : pic.pixels) p = static_cast<unsigned char>(rng());
        gifw::WriteOptions opt;
        if (twin) {
            gifw::Block b;
            b.label = 0x13;
            b.payload = std::to_string(w) + "x" + std::to_string(h);
            opt.extensions.push_back(b);
        }
        delete pm;
        pm = new GifPixmap(port, tessel_test::WriteGif(pic, opt).c_str(), 0);
        pm->CreateData(w, h);
        pm->GetImage();
    }

    unsigned long Image(int x, int y) { return pm->GetPixel(x, y); }

    std::unique_ptr<ImageBuffer> own_buf;
};

// ---------------------------------------------------------------------------
// Placement and mask.

TEST_P(PieceOnServer, PlacementFollowsTheOutlineExtentAndMovesWithoutRebuilding) {
    LoadPicture(300, 300);
    Tile t(150.3, 140.7, 80);
    t.SetPos(Vec2(400.6, 300.2));
    t.SetDir(33.0);
    Vec2 tl, br;
    t.Outline().GetExtent(&tl, &br);
    EXPECT_EQ(t.OffX(), -static_cast<int>(tl.X()));
    EXPECT_EQ(t.OffY(), -static_cast<int>(tl.Y()));
    EXPECT_EQ(t.W(), static_cast<int>(br.X()) - static_cast<int>(tl.X()) + 1);
    EXPECT_EQ(t.H(), static_cast<int>(br.Y()) - static_cast<int>(tl.Y()) + 1);
    EXPECT_EQ(t.X() + t.OffX(), 400);
    EXPECT_EQ(t.Y() + t.OffY(), 300);
    const Pixmap mask = t.Mask(), pic = t.Picture(), shadow = t.ShadowMap();
    t.SetPos(Vec2(-20.9, 55.5));
    EXPECT_EQ(t.X() + t.OffX(), -20);
    EXPECT_EQ(t.Y() + t.OffY(), 55);
    EXPECT_EQ(t.Mask(), mask);
    EXPECT_EQ(t.Picture(), pic);
    EXPECT_EQ(t.ShadowMap(), shadow);
}

// Distance of point (px, py) from the closed polygon `poly` shifted by (ox, oy).
double distance_to_outline(Vec2List& poly, double ox, double oy, double px, double py) {
    double best = 1e30;
    const int n = poly.Len();
    for (int i = 0; i < n; ++i) {
        const double ax = poly[i].X() + ox, ay = poly[i].Y() + oy;
        const double bx = poly[(i + 1) % n].X() + ox, by = poly[(i + 1) % n].Y() + oy;
        const double dx = bx - ax, dy = by - ay;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(px - (ax + t * dx), py - (ay + t * dy)));
    }
    return best;
}

bool inside_outline(Vec2List& poly, double ox, double oy, double px, double py) {
    bool in = false;
    const int n = poly.Len();
    for (int i = 0, j = n - 1; i < n; j = i++) {
        const double xi = poly[i].X() + ox, yi = poly[i].Y() + oy;
        const double xj = poly[j].X() + ox, yj = poly[j].Y() + oy;
        if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
    }
    return in;
}

TEST_P(PieceOnServer, MaskIsTheInsideOfTheTurnedOutline) {
    LoadPicture(300, 300);
    for (double angle : {0.0, 17.0, 90.0, 211.5}) {
        for (int page : {0, 1}) {
            Tile t(150.5, 150.5, 90);
            if (page) t.FlipPage();
            t.SetPos(Vec2(300.25, 200.75));
            t.SetDir(angle);
            Readback mask(t.Mask(), t.W(), t.H(), true);
            ASSERT_NE(mask.img, nullptr);
            int set = 0;
            // The outline's origin inside the mask is its unrounded extent
            // corner.
            Vec2 tl, br;
            t.Outline().GetExtent(&tl, &br);
            for (int y = 0; y < t.H(); ++y)
                for (int x = 0; x < t.W(); ++x) {
                    const double px = x + 0.5, py = y + 0.5;
                    if (distance_to_outline(t.Outline(), -tl.X(), -tl.Y(), px, py) < 1.0) continue;
                    const bool want = inside_outline(t.Outline(), -tl.X(), -tl.Y(), px, py);
                    ASSERT_EQ(mask.bit(x, y), want) << "angle " << angle << " page " << page << " pixel " << x << "," << y;
                    set += want;
                }
            EXPECT_GT(set, 90 * 90 / 2);
        }
    }
}

TEST_P(PieceOnServer, ExtentTruncatesTowardZero) {
    LoadPicture(100, 100);
    Tile t(50.5, 50.5, 10, 0);
    t.SetOutline({Vec2(-20.7, -5.2), Vec2(19.9, -5.2), Vec2(19.9, 5.9), Vec2(-20.7, 5.9)});
    t.SetPos(Vec2(100.7, 80.2));
    t.SetDir(0.0);
    EXPECT_EQ(t.OffX(), 20);
    EXPECT_EQ(t.W(), 40);
    EXPECT_EQ(t.OffY(), 5);
    EXPECT_EQ(t.H(), 11);
    EXPECT_EQ(t.X(), 80);
    EXPECT_EQ(t.Y(), 75);
}

TEST_P(PieceOnServer, LongOutlinesFillTheirWholeInside) {
    // Outlines of joined tiles can exceed the 85 points of the stack buffer.
    LoadPicture(300, 300);
    for (int n : {84, 85, 86, 400}) {
        std::vector<Vec2> circle;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            circle.push_back(Vec2(60 * std::cos(a), 45 * std::sin(a)));
        }
        Tile t(150.5, 150.5, 10, 0);
        t.SetOutline(circle);
        t.SetPos(Vec2(200, 200));
        t.SetDir(30.0);
        ASSERT_EQ(t.Outline().Len(), n);
        Readback mask(t.Mask(), t.W(), t.H(), true);
        Vec2 tl, br;
        t.Outline().GetExtent(&tl, &br);
        int wrong = 0, set = 0;
        for (int y = 0; y < t.H(); ++y)
            for (int x = 0; x < t.W(); ++x) {
                if (distance_to_outline(t.Outline(), -tl.X(), -tl.Y(), x + 0.5, y + 0.5) < 1.0) continue;
                const bool want = inside_outline(t.Outline(), -tl.X(), -tl.Y(), x + 0.5, y + 0.5);
                wrong += mask.bit(x, y) != want;
                set += want;
            }
        EXPECT_EQ(wrong, 0) << n << " points";
        EXPECT_GT(set, 7000) << n << " points";  // about pi * 60 * 45
    }
}

TEST_P(PieceOnServer, DegenerateOutlineStillGetsAOnePixelMask) {
    LoadPicture(100, 100);
    Tile t(50.2, 50.2, 0.4, 0);  // all four corners within half a pixel
    t.SetPos(Vec2(10, 10));
    t.SetDir(0.0);
    EXPECT_GE(t.W(), 1);
    EXPECT_GE(t.H(), 1);
    EXPECT_NE(t.Mask(), 0u);
    EXPECT_NE(t.ShadowMap(), 0u);
}

// ---------------------------------------------------------------------------
// Picture.

// Source pixel of tile pixel (x, y) for a tile at a right angle or mirrored,
// from the tile's centre in the picture and inside the tile. The turn maps
// the tile's pixel centres onto the picture's pixel centres. Along an axis
// where the centre lies on a pixel centre, the tile's pixel centres lie a
// whole number of pixels from it, at u = x - offx; where the centre lies
// on a pixel boundary, the tile's pixel centres lie at u + 0.5. (Reflecting
// about the centre pixel in the second case shows one pixel beyond the
// tile's own rectangle wherever the turn runs a tile axis backwards.)
void right_angle_source(double angle, int page, double cx, double cy, int offx, int offy, int x,
                        int y, int* sx, int* sy) {
    const int a = static_cast<int>(angle);
    const bool quarter = a == 90 || a == 270;  // tile x runs along picture y
    auto half = [](double c) { return c == std::floor(c) ? 0.5 : 0.0; };
    const double u = x - offx + half(quarter ? cy : cx);
    const double v = y - offy + half(quarter ? cx : cy);
    double du = 0, dv = 0;
    if (page == 0) {
        if (a == 0) { du = u; dv = v; }
        if (a == 90) { du = -v; dv = u; }
        if (a == 180) { du = -u; dv = -v; }
        if (a == 270) { du = v; dv = -u; }
    } else {
        if (a == 0) { du = -u; dv = v; }
        if (a == 90) { du = v; dv = u; }
        if (a == 180) { du = u; dv = -v; }
        if (a == 270) { du = -v; dv = -u; }
    }
    *sx = static_cast<int>(std::floor(cx + du));
    *sy = static_cast<int>(std::floor(cy + dv));
}

TEST_P(PieceOnServer, RightAnglesAndTheBackPageShowTheExactRectangle) {
    struct {
        double angle;
        int page;
        bool twin;
    } cases[] = {{0, 0, false}, {90, 0, false}, {180, 0, false}, {270, 0, false}, {0, 1, false},
                 {90, 1, false}, {180, 1, false}, {270, 1, true}, {0, 1, true}, {0, 0, true}};
    // Centres on pixel centres, on pixel corners and one of each.
    const Vec2 centres[] = {Vec2(120.5, 100.5), Vec2(120, 100), Vec2(120.5, 100), Vec2(120, 100.5)};
    for (const auto& c : cases) {
        LoadPicture(240, 200, c.twin);
        for (const Vec2& at : centres) {
            Tile t(at.X(), at.Y(), 70);
            if (c.page) t.FlipPage();
            t.SetPos(Vec2(200, 150));
            t.SetDir(c.angle);
            ASSERT_EQ(t.Center().X(), at.X());
            ASSERT_EQ(t.Center().Y(), at.Y());
            Readback pic(t.Picture(), t.W(), t.H(), false);
            ASSERT_NE(pic.img, nullptr);
            const int back = (c.page && c.twin) ? pm->XHeight() : 0;
            for (int y = 0; y < t.H(); ++y)
                for (int x = 0; x < t.W(); ++x) {
                    int sx, sy;
                    right_angle_source(c.angle, c.page, at.X(), at.Y(), t.OffX(), t.OffY(), x, y, &sx, &sy);
                    ASSERT_EQ(pic.at(x, y), Image(sx, sy + back))
                        << "angle " << c.angle << " page " << c.page << " twin " << c.twin << " centre "
                        << at.X() << "," << at.Y() << " pixel " << x << "," << y;
                }
        }
    }
}

TEST_P(PieceOnServer, AGridRectangleShowsExactlyItsOwnPixelsThroughItsMask) {
    // A straight-edged tile cut on whole pixels, of even and of odd size:
    // through its mask, turned or mirrored, it shows every pixel of its own
    // rectangle once and nothing from beyond it.
    LoadPicture(240, 200);
    struct {
        int w, h;
    } sizes[] = {{160, 120}, {161, 121}, {160, 121}};
    for (const auto& z : sizes) {
        const int x0 = 40, y0 = 40;
        const double hw = z.w / 2.0, hh = z.h / 2.0;
        for (int page : {0, 1})
            for (double angle : {0.0, 90.0, 180.0, 270.0}) {
                Tile t(x0 + hw, y0 + hh, 10, 0);
                t.SetOutline({Vec2(-hw, -hh), Vec2(hw, -hh), Vec2(hw, hh), Vec2(-hw, hh)});
                ASSERT_EQ(t.Center().X(), x0 + hw);
                ASSERT_EQ(t.Center().Y(), y0 + hh);
                if (page) t.FlipPage();
                t.SetPos(Vec2(200, 150));
                t.SetDir(angle);
                const bool quarter = angle == 90.0 || angle == 270.0;
                const int tw = quarter ? z.h : z.w, th = quarter ? z.w : z.h;
                Readback mask(t.Mask(), t.W(), t.H(), true);
                Readback pic(t.Picture(), t.W(), t.H(), false);
                ASSERT_NE(pic.img, nullptr);
                long inside = 0;
                for (int r = 0; r < t.H(); ++r)
                    for (int c = 0; c < t.W(); ++c) {
                        if (!mask.bit(c, r)) continue;
                        ++inside;
                        ASSERT_TRUE(c < tw && r < th) << "mask beyond the rectangle";
                        // Tile pixel (c, r) shows rectangle pixel (i, j).
                        int i = c, j = r;
                        const int a = static_cast<int>(angle);
                        if (page == 0) {
                            if (a == 90) { i = z.w - 1 - r; j = c; }
                            if (a == 180) { i = z.w - 1 - c; j = z.h - 1 - r; }
                            if (a == 270) { i = r; j = z.h - 1 - c; }
                        } else {
                            if (a == 0) { i = z.w - 1 - c; j = r; }
                            if (a == 90) { i = r; j = c; }
                            if (a == 180) { i = c; j = z.h - 1 - r; }
                            if (a == 270) { i = z.w - 1 - r; j = z.h - 1 - c; }
                        }
                        ASSERT_EQ(pic.at(c, r), Image(x0 + i, y0 + j))
                            << z.w << "x" << z.h << " angle " << angle << " page " << page << " pixel " << c
                            << "," << r;
                    }
                EXPECT_EQ(inside, long(z.w) * z.h) << z.w << "x" << z.h << " angle " << angle << " page " << page;
            }
    }
}

TEST_P(PieceOnServer, OnlyTheUnturnedFrontTileIsAServerCopy) {
    // The mapper is the only user of the image buffer: it stays empty for
    // the server copy and is used for any other angle or face.
    LoadPicture(200, 200);
    struct {
        double angle;
        int page;
        bool mapped;
    } cases[] = {{0.0, 0, false}, {0.001, 0, true}, {359.999, 0, true}, {0.0, 1, true}, {90.0, 0, true}};
    for (const auto& c : cases) {
        Tile t(100.5, 100.5, 50);
        if (c.page) t.FlipPage();  // builds the tile once, on the back page
        own_buf = std::make_unique<ImageBuffer>();  // a fresh, empty buffer
        img_buf = own_buf.get();
        t.SetPos(Vec2(100, 100));
        t.SetDir(c.angle);
        EXPECT_EQ(img_buf->GetXImage() != nullptr, c.mapped) << c.angle << " page " << c.page;
    }
}

TEST_P(PieceOnServer, AnyOtherAngleSamplesWithinAPixelOfTheExactPosition) {
    LoadPicture(400, 400);
    for (double angle : {0.001, 12.5, 45.0, 123.0, 300.7}) {
        for (int page : {0, 1}) {
            Tile t(200.3, 199.6, 100);
            if (page) t.FlipPage();
            t.SetPos(Vec2(300, 300));
            t.SetDir(angle);
            Readback pic(t.Picture(), t.W(), t.H(), false);
            ASSERT_NE(pic.img, nullptr);
            // The inverse of the outline placement, written out here.
            const double w = angle / 57.29577951308232, c = std::cos(w), s = std::sin(w);
            int far = 0;
            for (int y = 0; y < t.H(); ++y)
                for (int x = 0; x < t.W(); ++x) {
                    const double u = x - t.OffX(), v = y - t.OffY();
                    double du = c * u - s * v, dv = s * u + c * v;
                    if (page) du = -c * u + s * v;
                    const double px = t.Center().X() + du, py = t.Center().Y() + dv;
                    bool found = false;
                    for (int ny = -1; ny <= 1 && !found; ++ny)
                        for (int nx = -1; nx <= 1 && !found; ++nx)
                            found = pic.at(x, y) == Image(int(px) + nx, int(py) + ny);
                    far += !found;
                }
            EXPECT_EQ(far, 0) << "angle " << angle << " page " << page;
        }
    }
}

TEST_P(PieceOnServer, SamplesBeyondThePictureAreBlackOnTheSteppingPathAndZeroOnTheExactPath) {
    LoadPicture(200, 160);
    const unsigned long black = BlackPixel(dpy, scr);
    struct {
        double cx, cy;
        unsigned long outside;  // the pixel shown beyond the picture
    } cases[] = {
        {100.5, 4.5, black},     // over the top edge, inside the black band
        {100.5, 155.5, black},   // over the bottom edge
        {100.5, -170.0, 0},      // corners beyond the band: exact path
    };
    for (const auto& k : cases) {
        Tile t(k.cx, k.cy, 60, 0);
        t.SetPos(Vec2(300, 300));
        t.SetDir(20.0);
        Readback pic(t.Picture(), t.W(), t.H(), false);
        ASSERT_NE(pic.img, nullptr);
        const double w = 20.0 / 57.29577951308232, c = std::cos(w), s = std::sin(w);
        int beyond = 0;
        for (int y = 0; y < t.H(); ++y)
            for (int x = 0; x < t.W(); ++x) {
                const double u = x - t.OffX(), v = y - t.OffY();
                const double py = t.Center().Y() + s * u + c * v;
                if (py < -2.0 || py > 162.0) {
                    ASSERT_EQ(pic.at(x, y), k.outside) << k.cy << " pixel " << x << "," << y;
                    ++beyond;
                }
            }
        EXPECT_GT(beyond, 50) << k.cy;
    }
}

TEST_P(PieceOnServer, PictureAndMaskCoincide) {
    // A picture in two colours: the tile's own region (its outline around its
    // centre) in one, everything else in the other. Every mask pixel must
    // then show the first colour and every pixel outside the mask the
    // second, up to the pixels on the outline itself.
    const int W = 300, H = 300;
    const double cx = 150.4, cy = 149.7;
    Tile probe(cx, cy, 110);  // only its outline: no picture exists yet
    gifw::Picture picdef;
    picdef.width = W;
    picdef.height = H;
    picdef.palette = {200, 30, 30, 20, 40, 220};
    picdef.pixels.resize(size_t(W) * H);
    // The unturned front outline relative to the centre is the tile's own
    // region.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            picdef.pixels[size_t(y) * W + x] = inside_outline(probe.GetPolyLine(), cx, cy, x + 0.5, y + 0.5) ? 0 : 1;
    delete pm;
    pm = new GifPixmap(port, tessel_test::WriteGif(picdef, {}).c_str(), 0);
    pm->CreateData(W, H);
    const unsigned long inside = pm->ColorTable()[0];
    ASSERT_NE(inside, pm->ColorTable()[1]);

    struct Frame {
        double angle;
        int page;
        double squash;  // 1: no turn-over in progress
        double mangle;
    };
    std::vector<Frame> frames;
    for (double angle : {0.0, 0.5, 37.0, 90.0, 151.0, 270.0, 333.3})
        for (int page : {0, 1}) frames.push_back({angle, page, 1.0, 0.0});
    // Frames of a turn-over: squashed along a direction.
    frames.push_back({20.0, 0, 0.5, 0.7});
    frames.push_back({200.0, 1, 0.2, 2.0});
    frames.push_back({0.0, 0, 0.8, 0.0});
    for (const Frame& f : frames) {
        const double angle = f.angle;
        const int page = f.page;
        {
            Tile t(cx, cy, 110);
            if (page) t.FlipPage();
            t.SetPos(Vec2(250.5, 250.5));
            t.SetDir(angle);
            if (f.squash != 1.0) {
                t.StartFlip(f.mangle);
                t.SetFlip(f.squash);
            }
            Readback mask(t.Mask(), t.W(), t.H(), true);
            Readback pic(t.Picture(), t.W(), t.H(), false);
            Vec2 tl, br;
            t.Outline().GetExtent(&tl, &br);
            int checked = 0;
            for (int y = 0; y < t.H(); ++y)
                for (int x = 0; x < t.W(); ++x) {
                    if (distance_to_outline(t.Outline(), -tl.X(), -tl.Y(), x + 0.5, y + 0.5) < 2.0) continue;
                    // Set mask pixels show the tile's region; the others
                    // show anything else (the rest of the picture, or
                    // nothing where a squashed tile's stretched inverse
                    // reaches beyond the picture).
                    if (mask.bit(x, y))
                        ASSERT_EQ(pic.at(x, y), inside) << "angle " << angle << " page " << page << " squash "
                                                        << f.squash << " pixel " << x << "," << y;
                    else
                        ASSERT_NE(pic.at(x, y), inside) << "angle " << angle << " page " << page << " squash "
                                                        << f.squash << " pixel " << x << "," << y;
                    ++checked;
                }
            EXPECT_GT(checked, t.W() * t.H() / 3);
        }
    }
}

TEST(TurnedMapping, IsTheInverseOfTheOutlinePlacement) {
    // The mapper's step vectors must undo RotatedFrame::Place on both pages,
    // or picture and mask would part.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> coord(-80, 80), ang(0, 360);
    for (int i = 0; i < 200; ++i) {
        const Vec2 u(coord(rng), coord(rng));
        const int page = i & 1;
        const double dir = (i % 10 == 0) ? 90.0 * (i / 10 % 4) : ang(rng);
        const Vec2 s = RotatedFrame::Place(u, page, dir);
        const TextureMapping m = texture_mapping_turned(500.25, 400.75, 0, 0, dir, page);
        const double sx = m.edge_x + s.X() * m.dirx_x + s.Y() * m.diry_x;
        const double sy = m.edge_y + s.X() * m.dirx_y + s.Y() * m.diry_y;
        EXPECT_NEAR(sx, 500.25 + u.X(), 1e-9) << "page " << page << " dir " << dir;
        EXPECT_NEAR(sy, 400.75 + u.Y(), 1e-9) << "page " << page << " dir " << dir;
    }
}

// ---------------------------------------------------------------------------
// Relief and hit test.

TEST_P(PieceOnServer, ReliefIsWhiteTopLeftAndBlackBottomRight) {
    LoadPicture(300, 300);
    const unsigned long white = WhitePixel(dpy, scr), black = BlackPixel(dpy, scr);
    for (int s : {1, 0, 3}) {
        shadow_size = s;
        for (double angle : {0.0, 28.0}) {
            Tile t(150.5, 150.5, 60);
            t.SetPos(Vec2(200, 200));
            t.SetDir(angle);
            ASSERT_EQ(t.SW(), t.W() + 2 * s);
            ASSERT_EQ(t.SH(), t.H() + 2 * s);
            Readback mask(t.Mask(), t.W(), t.H(), true);
            Readback pic(t.Picture(), t.W(), t.H(), false);
            Readback smask(t.ShadowMask(), t.SW(), t.SH(), true);
            Readback smap(t.ShadowMap(), t.SW(), t.SH(), false);
            int whites = 0, blacks = 0;
            for (int y = 0; y < t.SH(); ++y)
                for (int x = 0; x < t.SW(); ++x) {
                    bool any = false;
                    for (int i = 0; i <= 2 * s; ++i) any = any || mask.bit(x - i, y - i);
                    ASSERT_EQ(smask.bit(x, y), any) << "shadow " << s << " pixel " << x << "," << y;
                    if (!any) continue;
                    unsigned long want;
                    if (mask.bit(x - s, y - s)) {
                        want = pic.at(x - s, y - s);
                    } else {
                        bool dark = false;
                        for (int i = s + 1; i <= 2 * s; ++i) dark = dark || mask.bit(x - i, y - i);
                        want = dark ? black : white;
                        (dark ? blacks : whites)++;
                    }
                    ASSERT_EQ(smap.at(x, y), want) << "shadow " << s << " pixel " << x << "," << y;
                }
            if (s == 0) {
                EXPECT_EQ(whites + blacks, 0);
            } else {
                EXPECT_GT(whites, 2 * t.W() / 2);
                EXPECT_GT(blacks, 2 * t.W() / 2);
            }
            // Along the middle row the relief is s pixels of white at the
            // left and s of black at the right (the outline is straight there
            // for the unturned tile).
            if (s == 1 && angle == 0.0) {
                const int row = t.SH() / 2;
                int first = 0, last = t.SW() - 1;
                while (first < t.SW() && !smask.bit(first, row)) ++first;
                while (last >= 0 && !smask.bit(last, row)) --last;
                ASSERT_LT(first, last);
                EXPECT_EQ(smap.at(first, row), white);
                EXPECT_EQ(smap.at(last, row), black);
            }
        }
    }
}

TEST_P(PieceOnServer, IsInsideFollowsTheReliefMask) {
    LoadPicture(200, 200);
    Tile t(100.5, 100.5, 40);
    t.SetPos(Vec2(120.3, 80.8));
    t.SetDir(15.0);
    Readback smask(t.ShadowMask(), t.SW(), t.SH(), true);
    int on = 0, off = 0;
    for (int y = -2; y < t.SH() + 2; ++y)
        for (int x = -2; x < t.SW() + 2; ++x) {
            const int want = smask.bit(x, y) ? 1 : 0;
            ASSERT_EQ(t.IsInside(t.X() + x, t.Y() + y), want) << x << "," << y;
            if (x >= 0 && y >= 0 && x < t.SW() && y < t.SH()) (want ? on : off)++;
        }
    // Both answers occur inside the rectangle: the knobs leave corners free.
    EXPECT_GT(on, 0);
    EXPECT_GT(off, 0);
}

TEST_P(PieceOnServer, RedrawPaintsEachLevelThroughItsMask) {
    LoadPicture(300, 300);
    Tile t(150.5, 150.5, 70);
    t.SetPos(Vec2(300.5, 250.5));
    t.SetDir(25.0);
    const unsigned long white = WhitePixel(dpy, scr), black = BlackPixel(dpy, scr);
    const int x0 = t.X(), y0 = t.Y(), sw = t.SW(), sh = t.SH();
    Readback mask(t.Mask(), t.W(), t.H(), true);
    Readback pic(t.Picture(), t.W(), t.H(), false);
    Readback smask(t.ShadowMask(), sw, sh, true);
    Readback smap(t.ShadowMap(), sw, sh, false);
    auto clear_table = [&](unsigned long colour) {
        XSetClipMask(dpy, gc, None);
        XSetForeground(dpy, gc, colour);
        XFillRectangle(dpy, win, gc, 0, 0, 800, 600);
    };
    for (int level = 0; level < 3; ++level) {
        // A background that neither the relief nor the picture shows much.
        clear_table(white);
        XSetForeground(dpy, gc, black);
        if (level == 0) t.BitmapPiece::Redraw();
        if (level == 1) t.PixmapPiece::Redraw();
        if (level == 2) t.ShadowedPiece::Redraw();
        XSync(dpy, False);
        XImage* shown = XGetImage(dpy, win, x0, y0, sw, sh, AllPlanes, ZPixmap);
        ASSERT_NE(shown, nullptr);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                unsigned long want = white;
                if (level == 0 && mask.bit(x, y)) want = black;
                if (level == 1 && mask.bit(x, y)) want = pic.at(x, y);
                if (level == 2 && smask.bit(x, y)) want = smap.at(x, y);
                ASSERT_EQ(XGetPixel(shown, x, y), want) << "level " << level << " pixel " << x << "," << y;
            }
        XDestroyImage(shown);
    }
    XSetClipMask(dpy, gc, None);
}

// ---------------------------------------------------------------------------
// Desktop windows.

// The set pixels of a window's bounding shape.
std::vector<bool> shape_bits(Window w, int width, int height) {
    std::vector<bool> bits(size_t(width) * height, false);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy, w, ShapeBounding, &count, &ordering);
    for (int i = 0; i < count; ++i)
        for (int y = rects[i].y; y < rects[i].y + rects[i].height; ++y)
            for (int x = rects[i].x; x < rects[i].x + rects[i].width; ++x)
                if (x >= 0 && y >= 0 && x < width && y < height) bits[size_t(y) * width + x] = true;
    if (rects) XFree(rects);
    return bits;
}

TEST_P(PieceOnServer, ShapeModeGivesEachTileAShapedWindowThatFollowsIt) {
    LoadPicture(300, 300);
    shapes = 1;
    Tile t(150.5, 150.5, 70);
    t.SetPos(Vec2(300.5, 200.5));
    t.SetDir(10.0);
    ASSERT_NE(t.Win(), 0u);
    const Window w = t.Win();
    for (int step = 0; step < 3; ++step) {
        XSync(dpy, False);
        XWindowAttributes attr;
        ASSERT_TRUE(XGetWindowAttributes(dpy, w, &attr));
        EXPECT_EQ(attr.map_state, IsViewable);
        EXPECT_TRUE(attr.override_redirect);
        EXPECT_EQ(attr.x, t.X());
        EXPECT_EQ(attr.y, t.Y());
        EXPECT_EQ(attr.width, t.SW());
        EXPECT_EQ(attr.height, t.SH());
        if (step == 0) {
            // Mapped raised: the topmost child of the root.
            Window root, parent, *children = nullptr;
            unsigned n = 0;
            XQueryTree(dpy, RootWindow(dpy, scr), &root, &parent, &children, &n);
            ASSERT_GT(n, 0u);
            EXPECT_EQ(children[n - 1], w);
            XFree(children);
        }
        Readback smask(t.ShadowMask(), t.SW(), t.SH(), true);
        const std::vector<bool> bits = shape_bits(w, t.SW(), t.SH());
        for (int y = 0; y < t.SH(); ++y)
            for (int x = 0; x < t.SW(); ++x)
                ASSERT_EQ(bits[size_t(y) * t.SW() + x], smask.bit(x, y)) << "step " << step << " " << x << "," << y;
        // The window shows the relief picture inside its shape.
        t.Redraw();
        XSync(dpy, False);
        Readback smap(t.ShadowMap(), t.SW(), t.SH(), false);
        XImage* shown = XGetImage(dpy, w, 0, 0, t.SW(), t.SH(), AllPlanes, ZPixmap);
        ASSERT_NE(shown, nullptr);
        for (int y = 0; y < t.SH(); ++y)
            for (int x = 0; x < t.SW(); ++x) {
                if (smask.bit(x, y)) {
                    ASSERT_EQ(XGetPixel(shown, x, y), smap.at(x, y)) << "step " << step << " " << x << "," << y;
                }
            }
        XDestroyImage(shown);
        if (step == 0) t.SetPos(Vec2(500.2, 100.9));  // moves the same window
        if (step == 1) t.SetDir(200.0);               // reshapes and resizes it
        EXPECT_EQ(t.Win(), w);
    }
}

TEST_P(PieceOnServer, TableModeMakesNoWindow) {
    LoadPicture(200, 200);
    Window root, parent, *children = nullptr;
    unsigned before = 0, after = 0;
    XQueryTree(dpy, RootWindow(dpy, scr), &root, &parent, &children, &before);
    if (children) XFree(children);
    {
        Tile t(100.5, 100.5, 50);
        t.SetPos(Vec2(100, 100));
        t.SetDir(45.0);
        t.SetPos(Vec2(150, 120));
        EXPECT_EQ(t.Win(), 0u);
        XQueryTree(dpy, RootWindow(dpy, scr), &root, &parent, &children, &after);
        if (children) XFree(children);
        EXPECT_EQ(after, before);
    }
}

// ---------------------------------------------------------------------------
// Resources.

TEST_P(PieceOnServer, RebuildingLeavesServerPixmapsAndClientMemoryFlat) {
    LoadPicture(300, 300, true);
    shapes = 1;
    Tile t(150.5, 150.5, 80);
    t.SetPos(Vec2(200, 200));
    auto rebuild = [&](int n) {
        for (int i = 0; i < n; ++i) {
            if (i % 7 == 0) t.FlipPage();
            t.SetDir(i * 13.7);
            t.SetPos(Vec2(200 + i % 50, 200));
            // The tile window's exposures queue up in the client; nobody
            // reads them here, so drop them to measure the tile alone.
            XSync(dpy, True);
        }
    };
    rebuild(50);  // warm up: buffers and GCs reach their size
    const long pixmaps_before = tessel_test::ServerPixmaps(dpy);
    ASSERT_GE(pixmaps_before, 4);  // mask, picture, relief mask and picture, the image
    const size_t heap_before = mallinfo2().uordblks;
    rebuild(400);
    EXPECT_EQ(tessel_test::ServerPixmaps(dpy), pixmaps_before);
    const size_t heap_after = mallinfo2().uordblks;
    EXPECT_LT(heap_after, heap_before + 64 * 1024) << heap_before << " -> " << heap_after;
}

TEST_P(PieceOnServer, RebuildingWhileDraggedWaitsForNoReply) {
    // Every motion of a rotating drag rebuilds the tile: the requests must
    // all be one-way. With no event selected and no exposure asked for,
    // anything Xlib reads back is a reply (a round trip) or an error.
    LoadPicture(300, 300, true);
    for (int shaped : {0, 1}) {
        shapes = shaped;
        Tile t(150.5, 150.5, 80);
        t.SetPos(Vec2(200, 200));
        t.SetDir(5.0);  // the first build: window, shape extension, GCs
        if (t.Win()) XSelectInput(dpy, t.Win(), 0);
        XSetGraphicsExposures(dpy, gc, False);
        XSync(dpy, True);
        const unsigned long before = LastKnownRequestProcessed(dpy);
        for (int i = 0; i < 60; ++i) {
            if (i % 9 == 0) t.FlipPage();
            t.SetDir(i * 13.7);
            t.SetPos(Vec2(200 + i, 200 - i));
            if (i % 20 == 10) {  // a few frames of a turn-over
                t.StartFlip(0.4);
                t.SetFlip(0.6);
                t.StopFlip();
            }
        }
        XFlush(dpy);
        EXPECT_EQ(LastKnownRequestProcessed(dpy), before) << "shapes " << shaped;
        XSync(dpy, False);
        EXPECT_EQ(tessel_test::x_errors(), 0);
        XSetGraphicsExposures(dpy, gc, True);
    }
}

TEST_P(PieceOnServer, DestroyingATileFreesItsPixmapsAndWindow) {
    LoadPicture(200, 200);
    shapes = 1;
    pm->GetPixmap();
    const long before = tessel_test::ServerPixmaps(dpy);
    {
        Tile t(100.5, 100.5, 50);
        t.SetPos(Vec2(100, 100));
        t.SetDir(45.0);
        XSync(dpy, False);
        EXPECT_EQ(tessel_test::ServerPixmaps(dpy), before + 4);
    }
    XSync(dpy, False);
    EXPECT_EQ(tessel_test::ServerPixmaps(dpy), before);
}

INSTANTIATE_TEST_SUITE_P(Depths, PieceOnServer, ::testing::Values(24, 16, 8),
                         [](const auto& instance) { return "Depth" + std::to_string(instance.param); });

}  // namespace
