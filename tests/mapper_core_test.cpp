// The texture mapper on in-memory pixel blocks: exactness at right angles,
// agreement of the stepping path with the exact path at any angle, the
// guard band, the choice of path and the three pixel widths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "objects/rotate.h"

namespace {

// A picture block laid out as the display image keeps it: `guard_rows` rows
// of the marker value `kGuard` above and below the picture. Picture pixel
// (x, y) holds code(x, y) = 1 + y * width + x, so a sample tells where it
// came from.
constexpr uint32_t kGuard = 0xDEADu;

template <class Pixel>
struct Block {
    int width, height, guard_rows;
    std::vector<Pixel> pixels;

    Block(int w, int h) : width(w), height(h) {
        guard_rows = static_cast<int>(std::sqrt(double(w) * w + double(h) * h) / 2) + 1;
        pixels.assign(size_t(w) * (h + 2 * guard_rows), Pixel(kGuard));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[size_t(y + guard_rows) * w + x] = Pixel(code(x, y));
    }
    uint32_t code(int x, int y) const { return 1u + uint32_t(y) * width + x; }
    TextureSource source() const {
        TextureSource s;
        s.data = reinterpret_cast<const unsigned char*>(pixels.data() + size_t(guard_rows) * width);
        s.bytes_per_line = long(width) * sizeof(Pixel);
        s.width = width;
        s.height = height;
        s.offset_bytes = long(guard_rows) * width * sizeof(Pixel);
        return s;
    }
};

template <class Pixel>
struct Tile {
    int width, height;
    long pitch;  // in pixels; wider than the tile to catch pitch mistakes
    std::vector<Pixel> pixels;
    Tile(int w, int h) : width(w), height(h), pitch(w + 3), pixels(size_t(pitch) * h, Pixel(0x5A)) {}
    TextureTarget target() {
        return TextureTarget{reinterpret_cast<unsigned char*>(pixels.data()),
                             long(pitch * sizeof(Pixel)), width, height};
    }
    Pixel at(int x, int y) const { return pixels[size_t(y) * pitch + x]; }
};

struct Decoded {
    bool picture;
    int x, y;
};

Decoded decode(uint32_t v, int width) {
    if (v == 0 || v == kGuard) return {false, 0, 0};
    return {true, int((v - 1) % width), int((v - 1) / width)};
}

// Tile placement inside a picture: the tile's centre (offx, offy) inside a
// tile of w x h pixels lies at the picture position (cx, cy).
struct Placement {
    int w, h;
    double cx, cy;
    int offx() const { return w / 2; }
    int offy() const { return h / 2; }
};

// ---------------------------------------------------------------------------
// Right angles and the mirror: a tile whose rectangle lies on the pixel grid
// shows exactly that rectangle's pixels, turned or mirrored, on either path.
//
// The rectangle is W x H source pixels from (x0, y0); its centre, around
// which the tile turns, is (x0 + W / 2, y0 + H / 2): a pixel boundary along
// an axis of even length, a pixel centre along an axis of odd length. The
// turned tile is the rectangle's size, or H x W at a quarter turn, with its
// centre pixel at (width / 2, height / 2) as the outline's extent gives it.
// Exact means a permutation of the rectangle: the mirror of a W-wide tile
// shows column W - 1 - c in column c, not the reflection about the centre
// pixel (W - c for even W, one past the rectangle).

struct RightAngleCase {
    double angle;
    int page;
    int x0, y0, w, h;  // the rectangle in the picture
    double cx() const { return x0 + w / 2.0; }
    double cy() const { return y0 + h / 2.0; }
    bool quarter() const { return angle == 90 || angle == 270; }
    int tile_w() const { return quarter() ? h : w; }
    int tile_h() const { return quarter() ? w : h; }
};

// Rectangle pixel (i, j) shown by tile pixel (c, r), turned counter-clockwise
// on the screen by the angle, the back page mirrored left to right first.
void expected_source(const RightAngleCase& k, int c, int r, int* i, int* j) {
    const int a = int(k.angle), W = k.w, H = k.h;
    if (k.page == 0) {
        switch (a) {
            case 0: *i = c; *j = r; break;
            case 90: *i = W - 1 - r; *j = c; break;
            case 180: *i = W - 1 - c; *j = H - 1 - r; break;
            case 270: *i = r; *j = H - 1 - c; break;
        }
    } else {
        switch (a) {
            case 0: *i = W - 1 - c; *j = r; break;
            case 90: *i = r; *j = c; break;
            case 180: *i = c; *j = H - 1 - r; break;
            case 270: *i = W - 1 - r; *j = H - 1 - c; break;
        }
    }
}

// `nudge` moves the centre right and down by less than a quarter pixel, as
// rounding might: the tile must show the same pixels.
template <class Pixel>
void check_right_angle(const RightAngleCase& k, bool force_exact, double nudge = 0) {
    // Small enough to encode every position in 8 bits for the 1-byte case.
    const int pw = sizeof(Pixel) == 1 ? 15 : 200;
    const int ph = sizeof(Pixel) == 1 ? 16 : 180;
    ASSERT_TRUE(k.x0 >= 0 && k.y0 >= 0 && k.x0 + k.w <= pw && k.y0 + k.h <= ph) << "case leaves the picture";
    Block<Pixel> block(pw, ph);
    const int tw = k.tile_w(), th = k.tile_h();
    Tile<Pixel> tile(tw, th);
    const TextureMapping m = texture_mapping_turned(k.cx() + nudge, k.cy() + nudge, tw / 2, th / 2, k.angle, k.page);
    if (force_exact)
        map_texture_exact<Pixel>(block.source(), tile.target(), m);
    else
        map_texture<Pixel>(block.source(), tile.target(), m);
    for (int r = 0; r < th; ++r)
        for (int c = 0; c < tw; ++c) {
            int i = 0, j = 0;
            expected_source(k, c, r, &i, &j);
            ASSERT_EQ(uint32_t(tile.at(c, r)), block.code(k.x0 + i, k.y0 + j) & Pixel(~0u))
                << "angle " << k.angle << " page " << k.page << " rectangle " << k.w << "x" << k.h
                << " at " << k.x0 << "," << k.y0 << " tile pixel " << c << "," << r
                << (force_exact ? " exact" : " mapper") << " nudge " << nudge;
        }
}

class RightAngles : public ::testing::TestWithParam<RightAngleCase> {};

TEST_P(RightAngles, EveryWidthAndPathShowsTheTurnedRectangle) {
    const RightAngleCase k = GetParam();
    for (bool exact : {false, true}) {
        check_right_angle<uint32_t>(k, exact);
        check_right_angle<uint16_t>(k, exact);
        for (double nudge : {1e-9, 0.2}) check_right_angle<uint32_t>(k, exact, nudge);
    }
}

// Every turn and page with both lengths odd, both even and one of each;
// single pixels and single lines.
const RightAngleCase kRightAngleCases[] = {
    {90, 0, 80, 72, 41, 37},  {180, 0, 80, 72, 41, 37}, {270, 0, 80, 72, 41, 37}, {0, 1, 80, 72, 41, 37},
    {90, 1, 80, 72, 41, 37},  {180, 1, 80, 72, 41, 37}, {270, 1, 80, 72, 41, 37},
    {90, 0, 40, 40, 120, 100}, {180, 0, 40, 40, 120, 100}, {270, 0, 40, 40, 120, 100},
    {0, 1, 40, 40, 120, 100}, {90, 1, 40, 40, 120, 100}, {180, 1, 40, 40, 120, 100},
    {270, 1, 40, 40, 120, 100}, {90, 0, 17, 9, 160, 120}, {0, 1, 17, 9, 160, 120},
    {90, 0, 60, 50, 41, 36},  {180, 1, 60, 50, 41, 36}, {270, 0, 60, 50, 40, 37},
    {0, 1, 60, 50, 40, 37},   {90, 0, 50, 60, 1, 1},    {0, 1, 50, 60, 1, 1},
    {90, 1, 50, 60, 2, 2},    {180, 0, 25, 15, 2, 150}, {0, 1, 25, 15, 150, 2},
    {270, 1, 25, 15, 1, 150}, {0, 0, 85, 80, 30, 20},   {0, 0, 85, 80, 31, 21},
};
INSTANTIATE_TEST_SUITE_P(Table, RightAngles, ::testing::ValuesIn(kRightAngleCases));

TEST(RightAnglesOneByte, SmallPictureTurnsExactly) {
    // 15 x 16 picture: every position has its own 8-bit code.
    const RightAngleCase cases[] = {
        {90, 0, 4, 6, 7, 5},  {180, 0, 4, 6, 7, 5}, {270, 0, 4, 6, 7, 5}, {0, 1, 4, 6, 7, 5},
        {270, 1, 4, 3, 6, 8}, {90, 1, 4, 3, 6, 8},  {180, 1, 4, 3, 6, 8}, {0, 1, 4, 3, 6, 9},
    };
    for (const auto& k : cases)
        for (bool exact : {false, true}) check_right_angle<uint8_t>(k, exact);
}

// Along an axis whose centre coordinate lies a quarter pixel or more past a
// pixel boundary (on a pixel centre, or on no rectangle of the grid at all)
// the right angles keep the usual sampling at the tile pixels' top-left
// corners, like every other angle.
TEST(RightAnglesDesigned, CentresAwayFromPixelBoundariesSampleTheTopLeftCorners) {
    Block<uint32_t> block(200, 180);
    for (double angle : {90.0, 180.0, 270.0, 0.0})
        for (int page : {0, 1})
            for (double cx : {100.25, 100.5, 100.9})
                for (double cy : {90.3, 90.5, 90.75}) {
                    if (angle == 0 && page == 0) continue;
                    const double w = angle / 57.29577951308232;
                    const double c = std::round(std::cos(w)), s = std::round(std::sin(w));
                    const double mx = page ? -1 : 1;
                    Tile<uint32_t> tile(21, 16);
                    map_texture_exact<uint32_t>(
                        block.source(), tile.target(), texture_mapping_turned(cx, cy, 10, 8, angle, page));
                    for (int y = 0; y < 16; ++y)
                        for (int x = 0; x < 21; ++x) {
                            // The inverse of the outline placement at the corner.
                            const double u = x - 10, v = y - 8;
                            const double px = cx + mx * (c * u - s * v), py = cy + s * u + c * v;
                            ASSERT_EQ(tile.at(x, y), block.code(int(px), int(py)))
                                << angle << " page " << page << " centre " << cx << "," << cy << " pixel " << x
                                << "," << y;
                        }
                }
}

// ---------------------------------------------------------------------------
// Any angle: the stepping path agrees with the exact path except where its
// fixed-point drift moves a sample to a neighbouring source pixel.

struct DriftCase {
    double angle;
    int page;
    int size;
    double cx, cy;
};

struct DriftResult {
    long differing = 0;
    long total = 0;
    int max_dx = 0, max_dy = 0;
};

template <class Pixel>
DriftResult measure_drift(const Block<Pixel>& block, const TextureMapping& m, int w, int h) {
    Tile<Pixel> step(w, h), exact(w, h);
    map_texture_stepping<Pixel>(block.source(), step.target(), m);
    map_texture_exact<Pixel>(block.source(), exact.target(), m);
    DriftResult r;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ++r.total;
            const uint32_t a = step.at(x, y), b = exact.at(x, y);
            if (a == b) continue;
            ++r.differing;
            const Decoded da = decode(a, block.width), db = decode(b, block.width);
            if (!da.picture || !db.picture) {
                r.max_dx = r.max_dy = 1 << 20;  // a sample left the picture
                continue;
            }
            r.max_dx = std::max(r.max_dx, std::abs(da.x - db.x));
            r.max_dy = std::max(r.max_dy, std::abs(da.y - db.y));
        }
    return r;
}

const Block<uint32_t>& big_block() {
    static const Block<uint32_t> block(1400, 1400);
    return block;
}

// The step is truncated to 1/1000 pixel, so a sample can lag behind the
// exact one by up to size/1000 pixels at the far end of a row; it moves to
// the neighbouring pixel only when the exact position lies that close to a
// pixel boundary. The share of moved samples therefore grows with the tile
// size: about size/2000 on average, bounded here by size/1000 + 2 %.
double drift_bound(int size) { return size / 1000.0 + 0.02; }

class Drift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(Drift, SteppingMovesFewSamplesByAtMostOnePixel) {
    const DriftCase c = GetParam();
    const TextureMapping m =
        texture_mapping_turned(c.cx, c.cy, c.size / 2, c.size / 2, c.angle, c.page);
    const DriftResult r = measure_drift(big_block(), m, c.size, c.size);
    const double share = double(r.differing) / double(r.total);
    RecordProperty("share", std::to_string(share));
    EXPECT_LE(r.max_dx, 1) << "angle " << c.angle << " size " << c.size;
    EXPECT_LE(r.max_dy, 1) << "angle " << c.angle << " size " << c.size;
    EXPECT_LE(share, drift_bound(c.size)) << "angle " << c.angle << " size " << c.size;
}

const DriftCase kDriftCases[] = {
    {0.001, 0, 60, 700.37, 699.81}, {0.001, 0, 150, 700.37, 699.81}, {1, 0, 60, 700.37, 699.81},
    {1, 0, 150, 700.5, 699.5},      {15, 0, 60, 700.37, 699.81},     {15, 1, 150, 700.37, 699.81},
    {30, 0, 150, 700.0, 700.0},     {45, 0, 60, 700.37, 699.81},     {45, 1, 150, 700.37, 699.81},
    {60, 0, 150, 700.37, 699.81},   {89.9, 0, 150, 700.37, 699.81},  {135, 0, 150, 700.01, 699.99},
    {200, 1, 150, 700.37, 699.81},  {333, 0, 60, 700.37, 699.81},    {359.99, 1, 150, 700.2, 699.6},
    {30, 0, 600, 700.37, 699.81},   {300, 1, 600, 700.37, 699.81},   {100, 0, 600, 700.9, 699.1},
};
INSTANTIATE_TEST_SUITE_P(Table, Drift, ::testing::ValuesIn(kDriftCases));

// Tiles of the outer row and column of a puzzle reach beyond the picture's
// edges. Wherever the exact path shows a picture pixel, the stepping path
// must show that one, or a neighbour as rarely as in the middle of the
// picture: rows that start left of or above the picture (the exact path
// samples (-1, 0) from column or row 0) must not come out shifted.
TEST(Drift, TilesOverThePictureEdgesAgreeWhereThePictureIs) {
    const Block<uint32_t>& block = big_block();
    struct {
        double cx, cy;
    } places[] = {{25.37, 24.81}, {700.37, 10.2}, {12.6, 700.3}, {1390.2, 700.4}, {700.6, 1392.3},
                  {30.0, 1380.0}};
    for (const auto& at : places)
        for (double angle : {0.5, 10.0, 45.0, 100.0, 200.0, 300.0})
            for (int page : {0, 1})
                for (int size : {60, 150}) {
                    const TextureMapping m =
                        texture_mapping_turned(at.cx, at.cy, size / 2, size / 2, angle, page);
                    ASSERT_EQ(texture_corners_outside(block.source(), m, size, size, 4), 0);
                    Tile<uint32_t> step(size, size), exact(size, size);
                    map_texture_stepping<uint32_t>(block.source(), step.target(), m);
                    map_texture_exact<uint32_t>(block.source(), exact.target(), m);
                    long inside = 0, differing = 0;
                    for (int y = 0; y < size; ++y)
                        for (int x = 0; x < size; ++x) {
                            const Decoded e = decode(exact.at(x, y), block.width);
                            if (!e.picture) continue;
                            ++inside;
                            const Decoded s = decode(step.at(x, y), block.width);
                            if (s.picture && s.x == e.x && s.y == e.y) continue;
                            ++differing;
                            // Beside the picture a lagging sample may fall off
                            // the edge; inside it moves by one pixel at most.
                            if (!s.picture) continue;
                            if (std::abs(s.x - e.x) < 2) {
                                ASSERT_LE(std::abs(s.y - e.y), 1)
                                    << at.cx << "," << at.cy << " angle " << angle << " page " << page;
                            } else {
                                ASSERT_GE(std::abs(s.x - e.x), block.width - 2) << "only a wrap may jump";
                            }
                        }
                    ASSERT_GT(inside, 0);
                    // The picture part of such a tile lies mostly at the far
                    // ends of its rows, where the truncated step lags most:
                    // twice the bound for a whole tile.
                    EXPECT_LE(double(differing) / inside, 2 * drift_bound(size))
                        << at.cx << "," << at.cy << " angle " << angle << " page " << page << " size "
                        << size;
                }
}

TEST(Drift, StretchedStepsTakeSeveralSourcePixelsPerTilePixel) {
    // Inverse mappings of a tile being turned over stretch the step up to
    // 1 / 0.2 = 5 pixels per tile pixel.
    struct {
        double a, b, c, d;
    } cases[] = {{3.5, 0.2, -0.4, 1.0}, {-4.9, 0.0, 0.3, -1.0}, {0.6, 2.5, -2.5, 0.6}};
    for (const auto& k : cases) {
        const TextureMapping m = texture_mapping_matrix(700.3, 699.7, 40, 40, k.a, k.b, k.c, k.d);
        const DriftResult r = measure_drift(big_block(), m, 80, 80);
        EXPECT_LE(r.max_dx, 1) << k.a;
        EXPECT_LE(r.max_dy, 1) << k.a;
        EXPECT_LE(double(r.differing) / r.total, 0.2) << k.a;
    }
}

TEST(Drift, StepBelowAThousandthNeverMovesAlongThatAxis) {
    // dirx.y = 0.0009 truncates to 0: each row of the stepping result stays
    // on one source row, while the exact path drifts down within the row.
    const TextureMapping m = texture_mapping_matrix(700.5, 699.95, 300, 2, 1.0, 0.0, 0.0009, 1.0);
    Tile<uint32_t> step(600, 4), exact(600, 4);
    map_texture_stepping<uint32_t>(big_block().source(), step.target(), m);
    map_texture_exact<uint32_t>(big_block().source(), exact.target(), m);
    for (int y = 0; y < 4; ++y) {
        const int row = decode(step.at(0, y), 1400).y;
        for (int x = 0; x < 600; ++x) ASSERT_EQ(decode(step.at(x, y), 1400).y, row) << x << "," << y;
        EXPECT_NE(decode(exact.at(599, y), 1400).y, row) << "the exact path should reach the next row";
    }
}

TEST(Drift, VeryLongRowsRunTheAccumulatorsAsWritten) {
    // Rows whose accumulated step count leaves the fast fixed-point range
    // (width x step beyond 6.5e7 thousandths) take the plain accumulator
    // loop. Steps of exactly 1 and 1/2 pixel have no truncation error, so
    // both paths must give the exact result, also where a row crosses
    // column 0 and truncation keeps column 0 for two pixels' length.
    const int w = 70001;
    std::vector<uint32_t> block(size_t(w) * 3 * 3, kGuard);
    for (int x = 0; x < w; ++x) block[size_t(4) * w + x] = 1u + uint32_t(w) + x;  // row 1
    const TextureSource src{reinterpret_cast<const unsigned char*>(block.data() + size_t(3) * w),
                            long(w) * 4, w, 3, long(w) * 3 * 4};
    // Rows that cross column 0 (either way) keep column 0 for (-1, 1).
    struct {
        double step;
        int tile_w;
        double start;
    } cases[] = {{1.0, 70000, 0.25}, {0.5, 140000, 0.25}, {1.0, 70000, -0.75}, {-1.0, 70001, 69999.5}};
    for (const auto& k : cases) {
        const TextureMapping m = texture_mapping_matrix(k.start, 1.5, 0, 0, k.step, 0.0, 0.0, 1.0);
        std::vector<uint32_t> a(k.tile_w), b(k.tile_w);
        map_texture_stepping<uint32_t>(src, TextureTarget{reinterpret_cast<unsigned char*>(a.data()),
                                                          long(k.tile_w) * 4, k.tile_w, 1},
                                       m);
        map_texture_exact<uint32_t>(src, TextureTarget{reinterpret_cast<unsigned char*>(b.data()),
                                                       long(k.tile_w) * 4, k.tile_w, 1},
                                    m);
        EXPECT_EQ(a, b) << k.step;
        EXPECT_EQ(a.back(), 1u + uint32_t(w) + uint32_t((k.tile_w - 1) * k.step + k.start));
    }
}

// ---------------------------------------------------------------------------
// The guard band and the choice of path.

TEST(Paths, TileOverTheTopEdgeShowsTheGuardBandOnTheSteppingPath) {
    Block<uint32_t> block(300, 200);
    struct {
        double angle, cy;
        int page;
    } cases[] = {{10, 2.5, 0}, {170, 197.5, 1}, {250, -20.2, 0}, {33, 215.0, 1}};
    for (const auto& k : cases) {
        const TextureMapping m = texture_mapping_turned(150.4, k.cy, 30, 30, k.angle, k.page);
        Tile<uint32_t> tile(60, 60), exact(60, 60);
        ASSERT_EQ(map_texture<uint32_t>(block.source(), tile.target(), m), kSteppingPath);
        map_texture_exact<uint32_t>(block.source(), exact.target(), m);
        int guard = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x) {
                const double sy = m.edge_y + x * m.dirx_y + y * m.diry_y;
                if (sy < -1.5 || sy > 201.5) {
                    EXPECT_EQ(tile.at(x, y), kGuard) << x << "," << y;
                    EXPECT_EQ(exact.at(x, y), 0u) << x << "," << y;
                    ++guard;
                } else if (sy > 0.5 && sy < 198.5) {
                    EXPECT_TRUE(decode(tile.at(x, y), 300).picture) << x << "," << y;
                }
            }
        EXPECT_GT(guard, 100) << "the case should reach into the band";
    }
}

TEST(Paths, CornerOutsideTheBlockTakesTheExactPath) {
    Block<uint16_t> block(100, 80);
    const TextureSource src = block.source();
    struct {
        double cx, cy, angle;
        int w, h;
        int outside;  // corners beyond the block (or its margin)
    } cases[] = {
        {50.5, 40.5, 30, 40, 40, 0},   // well inside
        // The band is 65 rows high on either side.
        {50.5, -100.0, 0.5, 40, 40, 4}, // above the band
        {50.5, 190.0, 0.5, 40, 40, 4},  // below the band
        {50.5, -55.0, 0.5, 40, 20, 2},  // upper corners beyond the band
        {50.5, 140.0, 0.5, 40, 20, 2},  // lower corners beyond the band
        {50.5, -40.0, 0.5, 40, 20, 0},  // inside the band: stepping
        {1e12, -3e11, 45, 20, 20, 4},  // far away: no overflow
        {NAN, 5.0, 45, 20, 20, 4},     // not a position at all
    };
    for (const auto& k : cases) {
        const TextureMapping m = texture_mapping_turned(k.cx, k.cy, k.w / 2, k.h / 2, k.angle, 0);
        EXPECT_EQ(texture_corners_outside(src, m, k.w, k.h, 2), k.outside) << k.cx << "," << k.cy;
        Tile<uint16_t> tile(k.w, k.h), exact(k.w, k.h);
        const TexturePath path = map_texture<uint16_t>(src, tile.target(), m);
        EXPECT_EQ(path, k.outside ? kExactPath : kSteppingPath);
        if (path == kExactPath) {
            map_texture_exact<uint16_t>(src, exact.target(), m);
            EXPECT_EQ(tile.pixels, exact.pixels);
            // The exact path never reads the band: outside the picture it
            // shows pixel value 0.
            for (uint16_t v : tile.pixels) EXPECT_NE(v, uint16_t(kGuard));
        }
    }
}

TEST(Paths, ExactPathSamplesPositionsJustLeftOrAboveThePictureFromItsEdge) {
    Block<uint32_t> block(50, 50);
    // Tile pixel (0, 0) lies at (-0.5, -0.5): row and column 0 by truncation.
    const TextureMapping m = texture_mapping_matrix(-0.5, -0.5, 0, 0, 1, 0, 0, 1);
    Tile<uint32_t> tile(3, 3);
    map_texture_exact<uint32_t>(block.source(), tile.target(), m);
    EXPECT_EQ(tile.at(0, 0), block.code(0, 0));
    EXPECT_EQ(tile.at(1, 0), block.code(0, 0));
    EXPECT_EQ(tile.at(2, 1), block.code(1, 0));
    const TextureMapping far = texture_mapping_matrix(-1.0, 49.5, 0, 0, 1, 0, 0, 1);
    map_texture_exact<uint32_t>(block.source(), tile.target(), far);
    EXPECT_EQ(tile.at(0, 0), 0u);                  // column -1
    EXPECT_EQ(tile.at(1, 0), block.code(0, 49));   // column 0, last row
    EXPECT_EQ(tile.at(1, 1), 0u);                  // row 50
}

TEST(Paths, RandomPlacementsNearTheBlockEndsStayInsideTheBlock) {
    // Run under the address sanitizer this catches any read outside the
    // block; in every build the stepping result must stay within a pixel of
    // the exact one or show the band.
    Block<uint32_t> block(120, 90);
    srand(12345);
    auto uniform = [](double lo, double hi) { return lo + (hi - lo) * (rand() / double(RAND_MAX)); };
    int stepping = 0;
    for (int i = 0; i < 3000; ++i) {
        const int w = 1 + rand() % 90, h = 1 + rand() % 90;
        const double cx = uniform(-150, 270), cy = uniform(-120, 210);
        const double scale = (i % 3 == 0) ? uniform(1.0, 5.0) : 1.0;
        const double ang = uniform(0, 360) / 57.29577951308232;
        const TextureMapping m = texture_mapping_matrix(
            cx, cy, w / 2, h / 2, std::cos(ang) * scale, -std::sin(ang), std::sin(ang) * scale,
            std::cos(ang));
        Tile<uint32_t> tile(w, h), exact(w, h);
        if (map_texture<uint32_t>(block.source(), tile.target(), m) != kSteppingPath) continue;
        ++stepping;
        map_texture_exact<uint32_t>(block.source(), exact.target(), m);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Decoded a = decode(tile.at(x, y), 120), b = decode(exact.at(x, y), 120);
                if (!a.picture || !b.picture) continue;  // band, or wrapped at a side edge
                const bool near = std::abs(a.x - b.x) <= 1 && std::abs(a.y - b.y) <= 1;
                const bool wrapped = std::abs(a.x - b.x) >= 118;  // wrapped round a row end
                ASSERT_TRUE(near || wrapped) << "case " << i << " pixel " << x << "," << y;
            }
    }
    EXPECT_GT(stepping, 300);
}

// ---------------------------------------------------------------------------
// The three pixel widths run one algorithm: 1 and 2 bytes give the low bits
// of the 4-byte result.

TEST(Widths, NarrowPixelsAreTheLowBitsOfTheWideResult) {
    Block<uint32_t> b32(400, 300);
    Block<uint16_t> b16(400, 300);
    Block<uint8_t> b8(400, 300);
    const double angles[] = {0.0, 7.5, 90.0, 123.4, 271.0};
    for (double a : angles)
        for (int page : {0, 1})
            for (double cy : {150.3, 5.2, -140.0}) {
                const TextureMapping m = texture_mapping_turned(200.6, cy, 37, 25, a, page);
                Tile<uint32_t> t32(75, 51);
                Tile<uint16_t> t16(75, 51);
                Tile<uint8_t> t8(75, 51);
                const TexturePath p32 = map_texture<uint32_t>(b32.source(), t32.target(), m);
                EXPECT_EQ(map_texture<uint16_t>(b16.source(), t16.target(), m), p32);
                EXPECT_EQ(map_texture<uint8_t>(b8.source(), t8.target(), m), p32);
                for (int y = 0; y < 51; ++y)
                    for (int x = 0; x < 75; ++x) {
                        ASSERT_EQ(t16.at(x, y), uint16_t(t32.at(x, y))) << a << " " << x << "," << y;
                        ASSERT_EQ(t8.at(x, y), uint8_t(t32.at(x, y))) << a << " " << x << "," << y;
                    }
            }
}

}  // namespace

// ---------------------------------------------------------------------------
// Rows and spans: a run asked for some rows, and of each row a span, writes
// there exactly what a run over the whole tile writes, at any angle, on
// either page, near the picture's edges (where a row skips a move) and for
// narrow and wide pixels.

template <class Pixel>
void expect_spans_match_whole_tile(double angle, int page, double cx, double cy, int size, unsigned seed) {
    const Block<Pixel> block(300, 300);
    const TextureMapping m = texture_mapping_turned(cx, cy, size / 2, size / 2, angle, page);
    Tile<Pixel> whole(size, size), part(size, size);
    map_texture<Pixel>(block.source(), whole.target(), m);
    std::vector<int> begin(size), end(size);
    uint32_t r = seed;
    auto next = [&r](int n) {
        r = r * 1103515245u + 12345u;
        return int((r >> 8) % uint32_t(n));
    };
    for (int y = 0; y < size; ++y) {
        begin[y] = next(size + 1);
        end[y] = begin[y] + next(size - begin[y] + 1);
    }
    TextureTarget t = part.target();
    t.row_begin = next(size / 2);
    t.row_end = size - next(size / 2);
    t.span_begin = begin.data();
    t.span_end = end.data();
    map_texture<Pixel>(block.source(), t, m);
    for (int y = t.row_begin; y < t.row_end; ++y)
        for (int x = begin[y]; x < end[y]; ++x)
            ASSERT_EQ(part.at(x, y), whole.at(x, y)) << "angle " << angle << " page " << page << " at (" << x
                                                     << ", " << y << ")";
}

TEST(Spans, PartsOfRowsMatchTheWholeTile) {
    const struct {
        double angle;
        int page;
        double cx, cy;
        int size;
    } cases[] = {{0.001, 0, 150.37, 149.81, 60}, {17, 0, 150.37, 149.81, 80}, {45, 1, 150.5, 149.5, 90},
                 {135, 0, 150.01, 149.99, 70},   {200, 1, 150.37, 149.81, 64}, {300, 0, 150.2, 149.6, 100},
                 {30, 0, 10.4, 150.3, 60},        {250, 1, 150.4, 12.7, 60},    {90, 0, 150.0, 150.0, 40}};
    for (const auto& c : cases)
        for (unsigned seed = 1; seed <= 3; ++seed) {
            expect_spans_match_whole_tile<uint32_t>(c.angle, c.page, c.cx, c.cy, c.size, seed);
            expect_spans_match_whole_tile<uint16_t>(c.angle, c.page, c.cx, c.cy, c.size, seed);
        }
}
