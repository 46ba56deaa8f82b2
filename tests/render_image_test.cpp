// The display image on a real X server at depths 24, 16 and 8: colour
// table, the scaled server-format image with its black guard rows, the
// pixmap, the face multipliers and the per-face quarter turn.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/handles.h"
#include "base/settings.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "support/render_screen.h"
#include "support/screen_test.h"
#include "gif_writer.h"

namespace {

// A picture with many colours so that most positions have a colour of
// their own, optionally with extension blocks.
gifw::Picture make_picture(int w, int h, int colours, unsigned seed) {
    // Palette and pixels come from one seeded generator, so equal arguments give an equal picture
    // on every run. `colours` must be 1 to 256: it is the divisor for the pixel indices, and an
    // index is one byte. Nothing keeps two palette entries from being the same colour.
    gifw::Picture pic;
    pic.width = w;
    pic.height = h;
    std::mt19937 rng(seed);
    for (int i = 0; i < colours; ++i) {
        pic.palette.push_back(static_cast<unsigned char>(rng()));
        pic.palette.push_back(static_cast<unsigned char>(rng()));
        pic.palette.push_back(static_cast<unsigned char>(rng()));
    }
    pic.pixels.resize(size_t(w) * h);
    for (auto& p : pic.pixels) p = static_cast<unsigned char>(rng() % colours);
    return pic;
}

class ImageOnServer : public tessel_test::ScreenTest {
protected:
    // Goes through a real GIF file: the picture and its extension blocks are written out, and
    // GifPixmap reads them back from the path. No image exists yet at this point; a test calls
    // CreateData for the size it wants.
    std::unique_ptr<GifPixmap> Load(const gifw::Picture& pic, std::vector<gifw::Block> ext = {}) {
        gifw::WriteOptions opt;
        opt.extensions = std::move(ext);
        const std::string path = tessel_test::WriteGif(pic, opt);
        return std::make_unique<GifPixmap>(port, path.c_str(), 0);
    }
    int Bytes() const { return texture_mode == 1 ? 1 : texture_mode == 2 ? 2 : 4; }

    // Reads pixel (x, y) of the pixel block, counting rows from the first
    // guard row.
    static unsigned long BlockPixel(XImage* img, int offset_bytes, int bytes, long x, long row) {
        // img->data points at the first picture row, behind the upper guard rows, so stepping back
        // by offset_bytes gives the start of the block. With 251 guard rows, row 250 is the last
        // black row and row 251 is picture row 0.
        const unsigned char* base =
            reinterpret_cast<const unsigned char*>(img->data) - offset_bytes;
        const unsigned char* at = base + row * img->bytes_per_line + x * bytes;
        if (bytes == 1) return *at;
        if (bytes == 2) {
            // Copying through memcpy keeps the read valid whatever the alignment of the address,
            // and takes the value in the byte order of this machine.
            uint16_t v;
            memcpy(&v, at, 2);
            return v;
        }
        uint32_t v;
        memcpy(&v, at, 4);
        return v;
    }
};

TEST_P(ImageOnServer, SameSizeCopiesEveryPixelAndGuardRowsAreBlack) {
    const gifw::Picture pic = make_picture(300, 400, 200, 1);
    auto pmx = Load(pic);
    EXPECT_EQ(pmx->OffsetRows(), 251);  // sqrt(300^2 + 400^2) / 2 + 1
    pmx->CreateData(300, 400);
    XImage* img = pmx->GetImage();
    ASSERT_NE(img, nullptr);
    const int B = Bytes();
    EXPECT_EQ(img->bytes_per_line, 300 * B);
    EXPECT_EQ(pmx->OffsetBytes(), 251 * 300 * B);
    // Colour table entries are unsigned long while the image keeps only B bytes of each, so both
    // sides are compared under this mask: 0xFF for one byte, 0xFFFF for two. Four bytes are a case
    // of their own because a shift by 32 is undefined where unsigned long has 32 bits.
    const unsigned long mask = B == 4 ? 0xFFFFFFFFul : (1ul << (8 * B)) - 1;
    const unsigned long* cols = pmx->ColorTable();
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(pmx->GetPixel(x, y), cols[pic.pixels[size_t(y) * 300 + x]] & mask)
                << x << "," << y;
    // The rows below are the first, a middle and the last row of the upper guard (0, 100, 250) and
    // the first and last of the lower one (651 and 901, after 251 guard rows and 400 picture
    // rows).
    const unsigned long black = BlackPixel(dpy, scr) & mask;
    for (long row : {0L, 100L, 250L, 251L + 400L, 251L + 400L + 250L})
        for (long x : {0L, 150L, 299L})
            ASSERT_EQ(BlockPixel(img, pmx->OffsetBytes(), B, x, row), black) << row;
    // GetPixel answers 0 just past each of the four edges, although rows -1 and 400 do exist in
    // memory as guard rows.
    EXPECT_EQ(pmx->GetPixel(-1, 0), 0ul);
    EXPECT_EQ(pmx->GetPixel(300, 0), 0ul);
    EXPECT_EQ(pmx->GetPixel(0, -1), 0ul);
    EXPECT_EQ(pmx->GetPixel(0, 400), 0ul);
}

TEST_P(ImageOnServer, ScalingWalksNearestNeighbours) {
    const gifw::Picture pic = make_picture(300, 400, 250, 2);
    auto pmx = Load(pic);
    const unsigned long* cols = pmx->ColorTable();
    const int B = Bytes();
    const unsigned long mask = B == 4 ? 0xFFFFFFFFul : (1ul << (8 * B)) - 1;
    auto src = [&](int x, int y) { return cols[pic.pixels[size_t(y) * 300 + x]] & mask; };

    pmx->CreateData(150, 200);  // halves: column 2x + 1, row 2y
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 150; ++x) ASSERT_EQ(pmx->GetPixel(x, y), src(2 * x + 1, 2 * y)) << x << "," << y;

    pmx->CreateData(600, 800);  // doubles: every column and row twice
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 600; ++x) ASSERT_EQ(pmx->GetPixel(x, y), src(x / 2, y / 2)) << x << "," << y;

    // Odd factors: every output pixel comes from a source column whose
    // position is within one output pixel of the exact ratio, and the walk
    // is monotonic and covers both picture edges.
    for (int w : {7, 299, 301, 777}) {
        pmx->CreateData(w, 33);
        int last = -1;
        for (int x = 0; x < w; ++x) {
            // Looks for the leftmost source column of the same colour that is not before the
            // previous match. Starting at `last` is what makes a walk that steps backwards fail;
            // equal neighbours are allowed, since enlarging repeats columns.
            int found = -1;
            for (int sx = 0; sx < 300 && found < 0; ++sx)
                if (pmx->GetPixel(x, 0) == src(sx, 0) && sx >= last) found = sx;
            ASSERT_GE(found, 0) << "width " << w << " column " << x;
            // Compares pixel centres in source columns. For w = 7 one output pixel covers 300 / 7
            // = 42.9 columns, so column 3 has its centre at 150 and the match may lie up to 43.9
            // away; for w = 777 the allowance shrinks to about 1.4.
            EXPECT_LE(std::fabs((x + 0.5) * 300.0 / w - (found + 0.5)), 300.0 / w + 1.0) << w;
            last = found;
        }
    }
}

TEST_P(ImageOnServer, PixmapIsTheImageAndIsRebuiltAfterCreateData) {
    const gifw::Picture pic = make_picture(64, 48, 100, 3);
    auto pmx = Load(pic);
    pmx->CreateData(64, 48);
    const Pixmap first = pmx->GetPixmap();
    ASSERT_NE(first, 0u);
    // A second call without a CreateData in between must hand out the same pixmap instead of
    // making another.
    EXPECT_EQ(pmx->GetPixmap(), first);
    XImage* back = XGetImage(dpy, first, 0, 0, 64, 48, AllPlanes, ZPixmap);
    ASSERT_NE(back, nullptr);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(XGetPixel(back, x, y), pmx->GetPixel(x, y)) << x << "," << y;
    XDestroyImage(back);
    pmx->CreateData(32, 24);
    // The new pixmap is judged by its size on the server and not by its id, because an id that
    // differs from the first would not prove that the contents were rebuilt.
    const Pixmap second = pmx->GetPixmap();
    ASSERT_NE(second, 0u);
    Window root;
    int gx, gy;
    unsigned gw, gh, gb, gd;
    ASSERT_TRUE(XGetGeometry(dpy, second, &root, &gx, &gy, &gw, &gh, &gb, &gd));
    EXPECT_EQ(gw, 32u);
    EXPECT_EQ(gh, 24u);
}

// Zooming in and out builds each size in the block the last one left (a
// shared block large enough for several steps): every size must equal a
// fresh build, with black guard rows, and so must the pixmap sent from it.
TEST_P(ImageOnServer, RebuiltSizesMatchAFreshBuildWithBlackGuardRows) {
    const gifw::Picture pic = make_picture(1000, 800, 250, 4);
    auto zoomed = Load(pic);
    const int B = Bytes();
    const unsigned long mask = B == 4 ? 0xFFFFFFFFul : (1ul << (8 * B)) - 1;
    const unsigned long black = BlackPixel(dpy, scr) & mask;
    // The order matters: it mixes small steps down and up, a return to an earlier size, and larger
    // jumps, so a block is reused both with leftovers of a bigger image and after a smaller one.
    // All sizes keep the 5:4 shape of the picture.
    const int sizes[][2] = {{1000, 800}, {900, 720}, {1100, 880}, {1000, 800}, {700, 560}, {1200, 960}, {610, 488}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        zoomed->CreateData(w, h);
        const Pixmap map = zoomed->GetPixmap();
        // The reference is loaded anew for each size, so it has no earlier size whose pixels could
        // remain in it.
        auto fresh = Load(pic);
        fresh->CreateData(w, h);
        XImage* img = zoomed->GetImage();
        ASSERT_EQ(img->bytes_per_line, w * B);
        const long guard = zoomed->OffsetRows();
        ASSERT_EQ(guard, fresh->OffsetRows());
        for (long row = 0; row < guard; ++row)
            for (long x = 0; x < w; ++x) {
                ASSERT_EQ(BlockPixel(img, zoomed->OffsetBytes(), B, x, row), black) << w << ": row " << row;
                // The lower guard starts after the upper guard and the h picture rows. Old picture
                // rows would show up here when a smaller size follows a larger one.
                ASSERT_EQ(BlockPixel(img, zoomed->OffsetBytes(), B, x, guard + h + row), black) << w << ": row " << row;
            }
        XImage* back = XGetImage(dpy, map, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        ASSERT_NE(back, nullptr);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(zoomed->GetPixel(x, y), fresh->GetPixel(x, y)) << w << ": " << x << "," << y;
                ASSERT_EQ(XGetPixel(back, x, y) & mask, zoomed->GetPixel(x, y)) << w << ": " << x << "," << y;
            }
        XDestroyImage(back);
    }
}

TEST_P(ImageOnServer, FaceSizeExtensionSetsTheMultipliers) {
    const gifw::Picture pic = make_picture(320, 400, 16, 4);
    // A multiplier is the picture size divided by the face size in whole numbers: 400 / 200 = 2,
    // but 320 / 400 = 0, which counts as absent. One bad half discards both, so "400x200" gives 1
    // and 1 although its height alone would give 2. Spaces may precede a number but not the x.
    struct {
        const char* text;
        int xmult, ymult;
    } cases[] = {
        {"320x200", 1, 2}, {"160x400", 2, 1}, {"160x200", 2, 2}, {" 320x 200", 1, 2},
        {"320x200 trailing", 1, 2},
        // Not of the form WxH, or a multiplier of 0: absent.
        {"abc", 1, 1}, {"320 x200", 1, 1}, {"320", 1, 1}, {"x200", 1, 1}, {"", 1, 1},
        {"0x200", 1, 1}, {"320x0", 1, 1}, {"-5x200", 1, 1}, {"400x200", 1, 1}, {"320x401", 1, 1},
        {"99999999999x2", 1, 1},
    };
    for (const auto& c : cases) {
        gifw::Block b;
        b.label = 0x13;
        b.payload = c.text;
        auto pmx = Load(pic, {b});
        EXPECT_EQ(pmx->XMult(), c.xmult) << '"' << c.text << '"';
        EXPECT_EQ(pmx->YMult(), c.ymult) << '"' << c.text << '"';
        // Only a doubled height makes a twin: "160x400" doubles the width alone and stays
        // single-sided.
        EXPECT_EQ(pmx->IsTwinPixmap(), c.ymult == 2 ? 1 : 0) << c.text;
        EXPECT_EQ(pmx->Width(), 320 / c.xmult);
        EXPECT_EQ(pmx->Height(), 400 / c.ymult);
    }
}

TEST_P(ImageOnServer, TwinPictureKeepsBothFacesInOneImage) {
    const gifw::Picture pic = make_picture(320, 400, 64, 5);
    gifw::Block b;
    b.label = 0x13;
    b.payload = "320x200";
    auto pmx = Load(pic, {b});
    // CreateData takes the size of one face, and the image gets both, one above the other. That is
    // why the base class reports 200 rows below while GifPixmap's own XHeight reports 100.
    pmx->CreateData(160, 100);  // one face on the screen
    EXPECT_EQ(pmx->XWidth(), 160);
    EXPECT_EQ(pmx->GifXImage::XHeight(), 200);
    EXPECT_EQ(pmx->XHeight(), 100);
    const unsigned long* cols = pmx->ColorTable();
    const int B = Bytes();
    const unsigned long mask = B == 4 ? 0xFFFFFFFFul : (1ul << (8 * B)) - 1;
    // The back face starts at image row XHeight(): source row 200.
    for (int x = 0; x < 160; ++x) {
        // The 320 x 200 face is halved to 160 x 100, so image column x shows source column 2x + 1
        // and row y shows row 2y. Row 100 shows source row 200, the first of the back face, and
        // row 99 shows row 198, still on the front.
        EXPECT_EQ(pmx->GetPixel(x, 100), cols[pic.pixels[size_t(200) * 320 + 2 * x + 1]] & mask);
        EXPECT_EQ(pmx->GetPixel(x, 99), cols[pic.pixels[size_t(198) * 320 + 2 * x + 1]] & mask);
    }
}

TEST_P(ImageOnServer, QuarterTurnTurnsEachFaceInPlace) {
    // A landscape double-sided picture: two 6 x 4 faces, front above back.
    gifw::Picture pic = make_picture(6, 8, 48, 6);
    // Every pixel gets its own position as its value, so the turned data tell exactly where each
    // one came from.
    for (int i = 0; i < 48; ++i) pic.pixels[i] = static_cast<unsigned char>(i);
    gifw::Block b;
    b.label = 0x13;
    b.payload = "6x4";
    auto pmx = Load(pic, {b});
    ASSERT_EQ(pmx->YMult(), 2);
    // Each 6 x 4 face becomes 4 x 6 and the two stay stacked, which gives 4 x 12. Turning the
    // picture as a whole would give 8 x 6 and put the faces side by side.
    pmx->Rotate90();
    EXPECT_EQ(pmx->width, 4);
    EXPECT_EQ(pmx->height, 12);
    EXPECT_EQ(pmx->Width(), 4);
    EXPECT_EQ(pmx->Height(), 6);
    EXPECT_EQ(pmx->IsTwinPixmap(), 1);
    for (int face = 0; face < 2; ++face)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) {
                // (x, y) of a face goes to (3 - y, x) of the same face.
                const int old = pic.pixels[size_t(face * 4 + y) * 6 + x];
                // For face 1, x = 2, y = 1 the old value is (4 + 1) * 6 + 2 = 32, and it is
                // expected in row 6 + 2 = 8, column 3 - 1 = 2, which is index 34.
                EXPECT_EQ(pmx->data[size_t(face * 6 + x) * 4 + (3 - y)], old) << face << " " << x << "," << y;
            }

    // A single-face picture turns as a whole.
    gifw::Picture one = make_picture(3, 2, 6, 7);
    for (int i = 0; i < 6; ++i) one.pixels[i] = static_cast<unsigned char>(i);
    auto single = Load(one);
    single->Rotate90();
    ASSERT_EQ(single->width, 2);
    ASSERT_EQ(single->height, 3);
    const unsigned char want[6] = {3, 0, 4, 1, 5, 2};  // rows (d a), (e b), (f c)
    EXPECT_EQ(memcmp(single->data, want, 6), 0);
}

TEST_P(ImageOnServer, TraceMapperListsEveryColourWithItsPixel) {
    gifw::Picture pic = make_picture(4, 4, 2, 9);
    pic.palette = {0x12, 0x80, 0xFF, 0x00, 0x01, 0xA0};
    auto pmx = Load(pic);
    testing::internal::CaptureStdout();
    pmx->TraceMapper();
    const std::string out = testing::internal::GetCapturedStdout();
    char want[128];
    // The pixel values depend on what the server allocated, so the expected text takes them from
    // the colour table; only the index and the hex triplets are fixed.
    snprintf(want, sizeof want, "  0: 12 80 ff - %ld\n  1: 00 01 a0 - %ld\n", long(pmx->ColorTable()[0]),
             long(pmx->ColorTable()[1]));
    EXPECT_EQ(out, want);
}

TEST_P(ImageOnServer, UnknownTextureModeEndsWithAMessage) {
    auto pmx = Load(make_picture(8, 8, 4, 8));
    // Set after loading, so that the picture itself loads normally and CreateData is the first to
    // meet the unknown mode.
    texture_mode = 7;
    tessel_test::FatalResult r = tessel_test::CatchFatal([&] { pmx->CreateData(8, 8); });
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "depth not supported\n");
}

TEST_P(ImageOnServer, ImagesThatCannotBeBuiltEndWithTheirMessage) {
    // At 60000 x 60000 the picture rows alone need 3.6 billion bytes even with one byte per pixel,
    // so the first case fails at every depth. The two messages come with different exit statuses,
    // -1 and 0.
    struct {
        int w, h;
        int status;
        const char* err;
    } cases[] = {
        // Guard rows and picture rows of 4 bytes each: far beyond 2 GiB.
        {60000, 60000, -1, "not enough memory for XImage-data"},
        {0, 8, 0, "\n*** can't allocate ximage.\n"},
        {8, -3, 0, "\n*** can't allocate ximage.\n"},
    };
    for (const auto& c : cases) {
        // Each case gets a new object, so none starts from what an ended call left behind.
        auto pmx = Load(make_picture(8, 8, 4, 8));
        tessel_test::FatalResult r = tessel_test::CatchFatal([&] { pmx->CreateData(c.w, c.h); });
        EXPECT_TRUE(r.ended) << c.w << "x" << c.h;
        EXPECT_EQ(r.status, c.status) << c.w << "x" << c.h;
        EXPECT_EQ(r.err, c.err) << c.w << "x" << c.h;
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, ImageOnServer, ::testing::Values(24, 16, 8),
                         [](const auto& instance) { return "Depth" + std::to_string(instance.param); });

TEST(FaceSizeText, ReadsOnlyItsOwnBytes) {
    int w = 0, h = 0;
    // Not zero-terminated: the parser must stop at the length.
    const char text[7] = {'1', '2', 'x', '3', '4', '5', '6'};
    // With a length of 4 the text is "12x3", so the height is 3; the digits after it only count
    // when the length covers them, as in the next call.
    ASSERT_EQ(parse_face_size(text, 4, &w, &h), 1);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(h, 3);
    ASSERT_EQ(parse_face_size(text, 7, &w, &h), 1);
    EXPECT_EQ(h, 3456);
    // Three bytes leave "12x" without a height, which is refused.
    EXPECT_EQ(parse_face_size(text, 3, &w, &h), 0);
    // The zero byte is no digit, so the height is missing and the 7 behind it must not be picked
    // up.
    const char zero[] = {'5', 'x', '\0', '7'};
    EXPECT_EQ(parse_face_size(zero, 4, &w, &h), 0);
    EXPECT_EQ(parse_face_size(nullptr, 4, &w, &h), 0);
}

}  // namespace
