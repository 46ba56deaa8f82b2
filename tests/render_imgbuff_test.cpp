// The shared client-side image buffer on a real X server: growth and reuse
// policy, image layout in each pixel width, and the error for a buffer that
// cannot be allocated.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "base/handles.h"
#include "objects/imgbuff.h"
#include "support/render_screen.h"

namespace {

// Binds the server of the depth under test before each case and releases it afterwards. Tests use
// dpy and scr only between the two.
class BufferOnServer : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        tessel_test::XServer* s = tessel_test::ServerForDepth(GetParam());
        ASSERT_NE(s, nullptr);
        tessel_test::Bind(s);
    }
    void TearDown() override { tessel_test::Unbind(); }
    // Depth 24 takes four bytes per pixel, not three; the bits_per_pixel check relies on this.
    int Bytes() const { return GetParam() == 8 ? 1 : GetParam() == 16 ? 2 : 4; }
};

TEST_P(BufferOnServer, GrowsOnlyWhenTooSmallAndThenToExactlyTheRequest) {
    ImageBuffer buf;
    const int B = Bytes();
    // Each step depends on the allocation the previous one left. The request for 60 x 5 after 40 x
    // 30 shows that the old height is given up and not merged into 60 x 30.
    struct Step {
        int w, h;
        int want_w, want_h;  // allocation afterwards
        bool new_image;
    } steps[] = {
        {40, 30, 40, 30, true},    // first request
        {20, 10, 40, 30, false},   // smaller: reused
        {40, 30, 40, 30, false},   // equal: reused
        {60, 5, 60, 5, true},      // wider but lower: exactly the request
        {60, 6, 60, 6, true},      // taller
        {1, 1, 60, 6, false},
    };
    XImage* previous = nullptr;
    for (const Step& s : steps) {
        XImage* img = buf.Init(s.w, s.h, B);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(buf.GetXImage(), img);
        EXPECT_EQ(buf.Width(), s.want_w) << s.w << "x" << s.h;
        EXPECT_EQ(buf.Height(), s.want_h) << s.w << "x" << s.h;
        EXPECT_EQ(img->width, s.want_w);
        EXPECT_EQ(img->height, s.want_h);
        EXPECT_EQ(img->bytes_per_line, s.want_w * B);
        EXPECT_EQ(img->bits_per_pixel, 8 * B);
        EXPECT_EQ(img->format, ZPixmap);
        // Only reuse is checked by address. A new image may land at the address of the freed one,
        // so a differing pointer is not demanded.
        if (!s.new_image) {
            EXPECT_EQ(img, previous) << s.w << "x" << s.h;
        }
        previous = img;
    }
}

TEST_P(BufferOnServer, PutImageSendsTheTopLeftPart) {
    ImageBuffer buf;
    XImage* img = buf.Init(50, 40, Bytes());
    // img stays valid because this smaller request fits. Its rows keep the length of 50 pixels, so
    // sending 10 x 8 must skip the rest of each row.
    buf.Init(10, 8, Bytes());  // reuses the 50 x 40 buffer
    // 3 * y is odd exactly when y is, so this is a checkerboard, and a shift by one pixel in
    // either direction would show.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) XPutPixel(img, x, y, (x + 3 * y) & 1 ? WhitePixel(dpy, scr) : BlackPixel(dpy, scr));
    const Pixmap pix = XCreatePixmap(dpy, RootWindow(dpy, scr), 10, 8, DefaultDepth(dpy, scr));
    buf.PutImage(dpy, pix, DefaultGC(dpy, scr), 0, 0, 0, 0, 10, 8);
    XImage* back = XGetImage(dpy, pix, 0, 0, 10, 8, AllPlanes, ZPixmap);
    ASSERT_NE(back, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(XGetPixel(back, x, y), XGetPixel(img, x, y)) << x << "," << y;
    XDestroyImage(back);
    XFreePixmap(dpy, pix);
    // Xlib reports errors late; the sync brings in any that are outstanding before they are
    // counted.
    XSync(dpy, False);
    EXPECT_EQ(tessel_test::x_errors(), 0);
}

TEST_P(BufferOnServer, UnallocatableBufferEndsWithAClearMessage) {
    ImageBuffer buf;
    buf.Init(16, 16, Bytes());
    // 100000 x 100000 is 10^10 pixels. In 32 bits that product would wrap to 1410065408, a size
    // that might well be granted, so the size has to be computed wider.
    struct {
        int w, h;
    } cases[] = {{2000000000, 2000000000}, {100000, 100000}};
    for (const auto& c : cases) {
        const tessel_test::FatalResult r = tessel_test::CatchFatal([&] { buf.Init(c.w, c.h, Bytes()); });
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.status, -1);
        EXPECT_NE(r.err.find("not enough memory for the image buffer"), std::string::npos) << r.err;
    }
    // The buffer is usable again afterwards.
    XImage* img = buf.Init(8, 8, Bytes());
    ASSERT_NE(img, nullptr);
    // A width of 8 and not 16 shows that the first buffer is gone and this one was allocated anew.
    EXPECT_EQ(img->width, 8);
}

INSTANTIATE_TEST_SUITE_P(Depths, BufferOnServer, ::testing::Values(24, 16, 8),
                         [](const auto& instance) { return "Depth" + std::to_string(instance.param); });

}  // namespace

namespace {

TEST(ServerPixmapCount, CountsThisClientsPixmaps) {
    tessel_test::XServer* s = tessel_test::ServerForDepth(24);
    ASSERT_NE(s, nullptr);
    tessel_test::Bind(s);
    const long before = tessel_test::ServerPixmaps(dpy);
    ASSERT_GE(before, 0);
    Pixmap a = XCreatePixmap(dpy, RootWindow(dpy, scr), 4, 4, DefaultDepth(dpy, scr));
    // A bitmap of depth 1 counts like any other pixmap.
    Pixmap b = XCreatePixmap(dpy, RootWindow(dpy, scr), 4, 4, 1);
    EXPECT_EQ(tessel_test::ServerPixmaps(dpy), before + 2);
    XFreePixmap(dpy, a);
    XFreePixmap(dpy, b);
    EXPECT_EQ(tessel_test::ServerPixmaps(dpy), before);
    tessel_test::Unbind();
}

}  // namespace
