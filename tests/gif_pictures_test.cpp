// The bundled pictures: the generator still makes exactly the committed
// files, and they are what the game expects of them.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "support/gif_fixture.h"
#include "scenes.h"

namespace {

// A file that cannot be opened yields an empty vector rather than an error, because the stream
// iterator is then at its end from the start. Callers have to check for emptiness themselves.
gifw::Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return gifw::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string DataPath(const std::string& name) { return std::string(TESSEL_SOURCE_DIR) + "/data/" + name; }

// The colour indices of one tile of a cols x rows grid over the face that
// starts at row `top`.
std::multiset<int> Tile(const GifImage& g, int top, int face_h, int cols, int rows, int c, int r) {
    // A multiset keeps how often each index occurs but not where, so two tiles holding the same
    // pixels in another arrangement compare equal.
    std::multiset<int> px;
    // Both divisions round down. A 480x640 face in a 4x6 grid gives tiles of 120x106, and the
    // face's last 4 rows belong to no tile.
    int tw = g.width / cols, th = face_h / rows;
    for (int y = r * th; y < (r + 1) * th; y++)
        for (int x = c * tw; x < (c + 1) * tw; x++) px.insert(g.data[static_cast<size_t>(top + y) * g.width + x]);
    return px;
}

void ExpectDistinctTiles(const GifImage& g, int top, int face_h, const char* what) {
    const int cols = 4, rows = 6;
    std::vector<std::multiset<int>> tiles;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            tiles.push_back(Tile(g, top, face_h, cols, rows, c, r));
            // Going through a set drops the repeats, so this counts different indices, not pixels.
            EXPECT_GE(std::set<int>(tiles.back().begin(), tiles.back().end()).size(), 20u)
                << what << " tile " << c << "," << r << " is too plain";
        }
    // Starting j behind i compares each pair once and never a tile with itself: 276 pairs for 24
    // tiles.
    for (size_t i = 0; i < tiles.size(); i++)
        for (size_t j = i + 1; j < tiles.size(); j++) EXPECT_NE(tiles[i], tiles[j]) << what << " tiles " << i << " " << j;
}

}  // namespace

TEST(BundledPictures, GeneratorReproducesTheCommittedFiles) {
    auto files = gifw::BundledPictures();
    ASSERT_EQ(files.size(), 3u);
    for (const auto& f : files) {
        gifw::Bytes committed = ReadFile(DataPath(f.first));
        ASSERT_FALSE(committed.empty()) << f.first << " is missing from data/";
        // Comparing inside EXPECT_TRUE keeps the byte values out of the failure message.
        EXPECT_TRUE(committed == f.second) << f.first << " differs from what tools/make_pictures writes";
    }
}

TEST(BundledPictures, SingleSidedPicture) {
    GifImage g(DataPath("tessel.gif").c_str(), 0);
    EXPECT_EQ(g.width, 480);
    EXPECT_EQ(g.height, 640);
    EXPECT_EQ(g.GetNCols(), 256);
    ASSERT_NE(g.GetExtensionData(0xFE), nullptr);
    EXPECT_EQ(g.GetExtensionData(0x13), nullptr);
    EXPECT_EQ(g.GetExtensionData(0x10), nullptr);
    ExpectDistinctTiles(g, 0, 640, "front");
    // The game crops plain borders by default: there are none to cut.
    EXPECT_EQ(g.CropImage(), 0);
    // CropImage also returns 0 when it does cut, so only the unchanged size shows that nothing was
    // removed.
    EXPECT_EQ(g.width, 480);
    EXPECT_EQ(g.height, 640);
}

TEST(BundledPictures, DoubleSidedPictureHasADifferentBack) {
    GifImage g(DataPath("tessel-double.gif").c_str(), 0);
    EXPECT_EQ(g.width, 480);
    EXPECT_EQ(g.height, 1280);
    ASSERT_NE(g.GetExtensionData(0x13), nullptr);
    EXPECT_STREQ(g.GetExtensionData(0x13), "480x640");
    ASSERT_NE(g.GetExtensionData(0x10), nullptr);
    EXPECT_STREQ(g.GetExtensionData(0x10), "-w 4 -h 5");
    // This has to be an ASSERT: building a std::string from a null pointer below would be
    // undefined.
    ASSERT_NE(g.GetExtensionData(0xFE), nullptr);
    EXPECT_NE(std::string(g.GetExtensionData(0xFE)).find("back"), std::string::npos);
    // The back begins one whole face, 307200 pixels, behind the front, so i and face + i are the
    // same spot on either side. More than 276480 of these pairs must differ in index.
    size_t differ = 0, face = 480u * 640u;
    for (size_t i = 0; i < face; i++) differ += g.data[i] != g.data[face + i];
    EXPECT_GT(differ, face * 9 / 10);
    ExpectDistinctTiles(g, 0, 640, "front");
    ExpectDistinctTiles(g, 640, 640, "back");
    EXPECT_EQ(g.CropImage(), 0);
    EXPECT_EQ(g.height, 1280);
}

// The same two faces in full colour: thousands of colours, the settings in
// text chunks, and its pixels those of the GIF file up to its reduction.
TEST(BundledPictures, FullColourDoubleSidedPicture) {
    GifImage g(DataPath("tessel-photo.png").c_str(), 0);
    GifImage gif(DataPath("tessel-double.gif").c_str(), 0);
    ASSERT_TRUE(g.IsTrueColor());
    EXPECT_EQ(g.width, 480);
    EXPECT_EQ(g.height, 1280);
    EXPECT_STREQ(g.GetExtensionData(0x13), "480x640");
    EXPECT_STREQ(g.GetExtensionData(0x10), "-w 4 -h 5");
    ASSERT_NE(g.GetExtensionData(0xFE), nullptr);
    EXPECT_NE(std::string(g.GetExtensionData(0xFE)).find("full colour"), std::string::npos);
    std::set<RgbPixel> colours;
    double err = 0;
    const size_t n = size_t(g.width) * g.height;
    for (size_t i = 0; i < n; i++) {
        // The mask keeps the three colour bytes, so the bits above them cannot make equal colours
        // count as different.
        const RgbPixel p = g.Rgb()[i] & 0xffffff;
        colours.insert(p);
        // One index serves both pictures, which relies on the GIF having the same width and height
        // as the PNG.
        const int c = gif.data[i];
        err += std::abs(int(rgb_red(p)) - gif.Red[c]) + std::abs(int(rgb_green(p)) - gif.Green[c]) +
               std::abs(int(rgb_blue(p)) - gif.Blue[c]);
    }
    EXPECT_GT(colours.size(), 5000u);
    // Dividing by 3n gives the mean error per colour component: with 614400 pixels the sum must
    // stay below 14745600. Single pixels may be further off.
    EXPECT_LT(err / (3.0 * n), 8.0);
}
