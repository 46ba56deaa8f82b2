// Operations on a loaded picture: extension lookup, colours, crops, the
// automatic border crop, the quarter turn, recolouring and pasting.
#include <climits>

#include "support/gif_fixture.h"

using tessel_test::Load;

namespace {

// A w x h picture with the given pixels (row by row), loaded through a file.
std::unique_ptr<GifImage> Make(int w, int h, const std::vector<int>& pixels, int colours = 256) {
    gifw::Picture pic = tessel_test::FlatPicture(w, h, colours, 0);
    for (size_t i = 0; i < pixels.size(); i++) pic.pixels[i] = static_cast<unsigned char>(pixels[i]);
    auto o = Load(tessel_test::Encode(pic));
    EXPECT_FALSE(o.ended) << o.err;
    return std::move(o.image);
}

std::vector<int> Pixels(const GifImage& g) {
    return std::vector<int>(g.data, g.data + static_cast<size_t>(g.width) * g.height);
}

// 100 x 80 with a 5-pixel frame of 3 colours per line and an inside where
// every row and column holds at least 10 colours.
gifw::Picture FramedPicture() {
    gifw::Picture pic = tessel_test::FlatPicture(100, 80, 256, 0);
    for (int y = 0; y < 80; y++)
        for (int x = 0; x < 100; x++) {
            bool frame = x < 5 || x >= 95 || y < 5 || y >= 75;
            pic.pixels[static_cast<size_t>(y) * 100 + x] =
                static_cast<unsigned char>(frame ? (x + y) % 3 : 10 + (x + 3 * y) % 40);
        }
    return pic;
}

}  // namespace

TEST(GifOps, GetColorWidensEachComponent) {
    auto g = Make(1, 1, {0});
    g->Red[7] = 0x12;
    g->Green[7] = 0x80;
    g->Blue[7] = 0xFF;
    unsigned short r = 1, gr = 1, b = 1;
    EXPECT_EQ(g->GetColor(7, &r, &gr, &b), 0);
    EXPECT_EQ(r, 0x1212);
    EXPECT_EQ(gr, 0x8080);
    EXPECT_EQ(b, 0xFFFF);
    g->Red[0] = 0;
    g->GetColor(0, &r, &gr, &b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g->GetNCols(), 256);
    int w = 0, h = 0;
    g->GetSize(&w, &h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 1);
}

TEST(GifOps, CropKeepsTheRectangle) {
    std::vector<int> px(6 * 4);
    for (int i = 0; i < 24; i++) px[i] = i;
    struct Case {
        int x1, y1, x2, y2;
        std::vector<int> expect;
    };
    const Case cases[] = {
        {0, 0, 6, 4, px},
        {1, 1, 4, 3, {7, 8, 9, 13, 14, 15}},
        {5, 0, 6, 4, {5, 11, 17, 23}},
        {2, 2, 2, 4, {}},  // empty rectangle is accepted
    };
    for (const Case& c : cases) {
        auto g = Make(6, 4, px);
        EXPECT_EQ(g->CropImage(c.x1, c.y1, c.x2, c.y2), 0);
        EXPECT_EQ(g->width, c.x2 - c.x1);
        EXPECT_EQ(g->height, c.y2 - c.y1);
        EXPECT_EQ(Pixels(*g), c.expect) << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2;
    }
}

TEST(GifOps, CropOutsideThePictureEndsTheProgram) {
    struct Case {
        int x1, y1, x2, y2;
        const char* message;
    };
    const Case cases[] = {
        {0, 0, 7, 4, "unable to crop (0,0)-(7,4)\nimage size: 6x4\n"},
        {-1, 0, 3, 3, "unable to crop (-1,0)-(3,3)\nimage size: 6x4\n"},
        {0, 0, 3, 5, "unable to crop (0,0)-(3,5)\nimage size: 6x4\n"},
        {3, 0, 2, 3, "unable to crop (3,0)-(2,3)\nimage size: 6x4\n"},
        {0, 3, 2, 1, "unable to crop (0,3)-(2,1)\nimage size: 6x4\n"},
        // The width x2 - x1 would not fit an int.
        {5, 0, INT_MIN, 1, "unable to crop (5,0)-(-2147483648,1)\nimage size: 6x4\n"},
        {0, 3, 2, INT_MIN + 2, "unable to crop (0,3)-(2,-2147483646)\nimage size: 6x4\n"},
    };
    for (const Case& c : cases) {
        auto g = Make(6, 4, std::vector<int>(24, 1));
        const tessel_test::FatalResult r = tessel_test::CatchFatal([&] { g->CropImage(c.x1, c.y1, c.x2, c.y2); });
        EXPECT_EQ(r.err, c.message);
        EXPECT_TRUE(r.ended);
        EXPECT_EQ(r.status, -1);
        EXPECT_EQ(g->width, 6);
    }
    auto g = Make(6, 4, std::vector<int>(24, 1));
    EXPECT_EXIT(g->CropImage(0, 0, 7, 4), testing::ExitedWithCode(255), "unable to crop");
}

TEST(GifOps, AutoCropCutsPlainBorders) {
    gifw::Picture framed = FramedPicture();
    auto o = Load(tessel_test::Encode(framed));
    ASSERT_FALSE(o.ended);
    GifImage& g = *o.image;
    EXPECT_EQ(g.CropImage(), 0);
    EXPECT_EQ(g.width, 90);
    EXPECT_EQ(g.height, 70);
    for (int y = 0; y < 70; y++)
        for (int x = 0; x < 90; x++)
            ASSERT_EQ(g.data[y * 90 + x], framed.pixels[static_cast<size_t>(y + 5) * 100 + x + 5]);

    // The constructor's own crop does the same.
    gifw::Bytes bytes = tessel_test::Encode(framed);
    GifImage cropped(bytes.data(), bytes.size(), "framed.gif", 1);
    EXPECT_EQ(cropped.width, 90);
    EXPECT_EQ(cropped.height, 70);
}

TEST(GifOps, AutoCropLeavesPicturesItCannotCut) {
    // Every row uses fewer than 10 indices: nothing is picture, nothing is cut.
    std::vector<int> few(40 * 30);
    for (size_t i = 0; i < few.size(); i++) few[i] = static_cast<int>((i / 40) % 9);
    auto g = Make(40, 30, few);
    EXPECT_EQ(g->CropImage(), 1);
    EXPECT_EQ(g->width, 40);
    EXPECT_EQ(g->height, 30);
    EXPECT_EQ(Pixels(*g), few);

    // No border anywhere: the picture keeps its size.
    std::mt19937 rng(1);
    std::vector<int> busy(30 * 20);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 30; x++) busy[y * 30 + x] = (x * 7 + y * 13) % 50;
    auto b = Make(30, 20, busy);
    EXPECT_EQ(b->CropImage(), 0);
    EXPECT_EQ(b->width, 30);
    EXPECT_EQ(b->height, 20);
    EXPECT_EQ(Pixels(*b), busy);

    // Only one picture column in between borders: left unchanged.
    std::vector<int> narrow(20 * 20, 0);
    for (int y = 0; y < 20; y++) narrow[y * 20 + 10] = y;
    auto n = Make(20, 20, narrow);
    EXPECT_EQ(n->CropImage(), 1);
    EXPECT_EQ(n->width, 20);
}

TEST(GifOps, Rotate90TurnsClockwise) {
    auto g = Make(3, 2, {'a', 'b', 'c', 'd', 'e', 'f'});
    g->Rotate90();
    EXPECT_EQ(g->width, 2);
    EXPECT_EQ(g->height, 3);
    EXPECT_EQ(Pixels(*g), (std::vector<int>{'d', 'a', 'e', 'b', 'f', 'c'}));
    // Four turns give the picture back.
    std::mt19937 rng(2);
    gifw::Picture pic = tessel_test::RandomPicture(rng, 37, 11, 200);
    auto o = Load(tessel_test::Encode(pic));
    for (int i = 0; i < 4; i++) o.image->Rotate90();
    EXPECT_TRUE(tessel_test::SamePixels(*o.image, pic));
}

TEST(GifOps, RecolorMapsOntoTheNearestColours) {
    auto g = Make(4, 1, {0, 1, 2, 3}, 4);
    auto target = Make(1, 1, {0}, 4);
    const unsigned char own[4][3] = {{250, 0, 0}, {0, 0, 0}, {10, 240, 10}, {128, 128, 128}};
    const unsigned char theirs[4][3] = {{0, 255, 0}, {255, 0, 0}, {1, 1, 1}, {1, 1, 1}};
    for (int i = 0; i < 4; i++) {
        g->Red[i] = own[i][0], g->Green[i] = own[i][1], g->Blue[i] = own[i][2];
        target->Red[i] = theirs[i][0], target->Green[i] = theirs[i][1], target->Blue[i] = theirs[i][2];
    }
    target->ColorMapSize = 4;
    g->Recolor(target.get());
    // Grey is nearer to (1,1,1) than to the others; the tie goes to entry 2.
    EXPECT_EQ(Pixels(*g), (std::vector<int>{1, 2, 0, 2}));
    EXPECT_EQ(g->Red[1], 255);
    EXPECT_EQ(g->ColorMapSize, 4);
}

// Leaves a used stack behind, as a caller's earlier work would.
__attribute__((noinline)) void DirtyTheStack() {
    volatile unsigned char junk[8192];
    for (size_t i = 0; i < sizeof junk; i++) junk[i] = 0xEE;
}

TEST(GifOps, RecolorOfIndicesBeyondTheOwnMapStaysInsideTheNewMap) {
    // A pasted picture with a larger map leaves indices beyond this one's.
    auto g = Make(2, 1, {0, 1}, 2);
    auto big = Make(2, 1, {200, 3}, 256);
    g->AddAt(0, 0, big.get());
    ASSERT_EQ(Pixels(*g), (std::vector<int>{200, 3}));
    auto target = Make(1, 1, {0}, 4);
    DirtyTheStack();
    g->Recolor(target.get());
    EXPECT_EQ(Pixels(*g), (std::vector<int>{0, 0}));
    EXPECT_EQ(g->ColorMapSize, 4);
}

TEST(GifOps, AddAtPastesAndGrows) {
    std::vector<int> base(16);
    for (int i = 0; i < 16; i++) base[i] = 10 + i;
    auto g = Make(4, 4, base);
    auto q = Make(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    g->AddAt(-2, 0, q.get());
    EXPECT_EQ(g->width, 6);
    EXPECT_EQ(g->height, 4);
    EXPECT_EQ(Pixels(*g), (std::vector<int>{1, 2, 3, 11, 12, 13,  //
                                            4, 5, 6, 15, 16, 17,  //
                                            7, 8, 9, 19, 20, 21,  //
                                            0, 0, 22, 23, 24, 25}));
    // Inside the picture the block is kept and only the pasted pixels change.
    auto h = Make(4, 4, base);
    unsigned char* block = h->data;
    h->AddAt(1, 1, q.get());
    EXPECT_EQ(h->data, block);
    EXPECT_EQ(Pixels(*h), (std::vector<int>{10, 11, 12, 13, 14, 1, 2, 3, 18, 4, 5, 6, 22, 7, 8, 9}));
    // Below the picture it grows downward.
    auto d = Make(4, 4, base);
    d->AddAt(1, 2, q.get());
    EXPECT_EQ(d->width, 4);
    EXPECT_EQ(d->height, 5);
    EXPECT_EQ(d->data[2 * 4 + 1], 1);
    EXPECT_EQ(d->data[4 * 4 + 3], 9);
    EXPECT_EQ(d->data[4 * 4 + 0], 0);
}

TEST(GifOps, AverageColorIsTheWeightedSum) {
    auto g = Make(2, 1, {0, 1}, 2);
    g->Red[0] = 1, g->Green[0] = 2, g->Blue[0] = 3;
    g->Red[1] = 255, g->Green[1] = 255, g->Blue[1] = 255;
    EXPECT_EQ(g->GetAverageColor(), 10 + 10 + 3 + 16 * 255);
    // Large pictures go beyond 32 bits without wrapping.
    gifw::Picture white = tessel_test::FlatPicture(2000, 1500, 2, 1);
    white.palette = {0, 0, 0, 255, 255, 255};
    auto o = Load(tessel_test::Encode(white));
    EXPECT_EQ(o.image->GetAverageColor(), 2000L * 1500 * 16 * 255);
}

TEST(GifOps, LocksAreCounted) {
    GifImage* g = new GifImage();
    g->AddLock(nullptr);
    g->AddLock(nullptr);
    EXPECT_EQ(g->lockcount, 2);
    g->RemoveLock(nullptr);
    EXPECT_EQ(g->lockcount, 1);
    // The last holder destroys the image. Leak checks are off in the sanitizer
    // run, so only a release that comes too early is caught there: the read of
    // lockcount above would be a use after free.
    g->RemoveLock(nullptr);

    auto held = Make(1, 1, {0});
    held->AddLock(nullptr);
    testing::internal::CaptureStderr();
    held.reset();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: GifImage::~GifImage: image still locked\n");
}
