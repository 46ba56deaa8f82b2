// Differential check: giflib, an independent decoder, reads the same files to
// the same colour indices, colour tables and extension payloads.
#include <gif_lib.h>

#include <cstring>

#include "support/gif_fixture.h"
#include "support/giflib_reader.h"

namespace {

// Holds copies of what giflib decoded, so it stays valid after the giflib file object is gone.
struct Decoded {
    int width = 0, height = 0;
    std::string pixels;
    std::vector<int> colours;  // r, g, b of each table entry
    std::vector<std::pair<int, std::string>> extensions;  // in file order
};

// Returns an AssertionResult so that a failing ASSERT_TRUE prints giflib's own error. Only the
// first image of the file is read, with the extension blocks that giflib attached to it.
testing::AssertionResult DecodeWithGiflib(const gifw::Bytes& bytes, Decoded* out) {
    tessel_test::GiflibFile file(bytes);
    const GifFileType* gif = file.gif();
    if (!gif) return testing::AssertionFailure() << file.error();
    const SavedImage& im = gif->SavedImages[0];
    out->width = im.ImageDesc.Width;
    out->height = im.ImageDesc.Height;
    out->pixels.assign(reinterpret_cast<const char*>(im.RasterBits), static_cast<size_t>(out->width) * out->height);
    // The image's own table takes precedence over the global one. If both are missing, map is
    // null, the loop does not run and colours stays empty.
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : gif->SColorMap;
    for (int i = 0; map && i < map->ColorCount; i++) {
        out->colours.push_back(map->Colors[i].Red);
        out->colours.push_back(map->Colors[i].Green);
        out->colours.push_back(map->Colors[i].Blue);
    }
    for (int i = 0; i < im.ExtensionBlockCount; i++) {
        const ExtensionBlock& e = im.ExtensionBlocks[i];
        std::string bytes_of(reinterpret_cast<const char*>(e.Bytes), static_cast<size_t>(e.ByteCount));
        // giflib stores each further sub-block of an extension as a separate continuation block.
        // Joining them restores the whole payload: "-w 3 -h 4" in sub-blocks of 3 arrives as "-w
        // ", "3 -" and "h 4".
        if (e.Function == CONTINUE_EXT_FUNC_CODE && !out->extensions.empty())
            out->extensions.back().second += bytes_of;
        else
            out->extensions.push_back({e.Function, bytes_of});
    }
    return testing::AssertionSuccess();
}

void ExpectSameAsGiflib(const gifw::Bytes& bytes, const std::string& what) {
    SCOPED_TRACE(what);
    Decoded ref;
    ASSERT_TRUE(DecodeWithGiflib(bytes, &ref));
    auto o = tessel_test::Load(bytes);
    ASSERT_FALSE(o.ended) << o.err;
    const GifImage& g = *o.image;
    ASSERT_EQ(g.width, ref.width);
    ASSERT_EQ(g.height, ref.height);
    // Compared inside ASSERT_TRUE so that a mismatch does not print both pixel strings, which can
    // hold over a million bytes.
    ASSERT_TRUE(tessel_test::ImagePixels(g) == ref.pixels) << "pixels differ";
    // Each table entry takes three numbers, so this checks that both decoders chose a table of the
    // same size before the loop indexes into it.
    ASSERT_EQ(static_cast<int>(ref.colours.size()), 3 * g.ColorMapSize);
    for (int i = 0; i < g.ColorMapSize; i++) {
        ASSERT_EQ(g.Red[i], ref.colours[3 * i]) << "entry " << i;
        ASSERT_EQ(g.Green[i], ref.colours[3 * i + 1]) << "entry " << i;
        ASSERT_EQ(g.Blue[i], ref.colours[3 * i + 2]) << "entry " << i;
    }
    // The image lists its extensions newest first; inserting each at the front brings them back to
    // file order, as in ref.
    std::vector<std::pair<int, std::string>> ours;
    for (Extension* e = g.first; e; e = e->next)
        ours.insert(ours.begin(), {e->code, std::string(e->data, static_cast<size_t>(e->len))});
    // giflib leaves out blocks without data; everything else must agree.
    std::vector<std::pair<int, std::string>> ours_with_data;
    for (auto& e : ours)
        if (!e.second.empty()) ours_with_data.push_back(e);
    EXPECT_EQ(ours_with_data, ref.extensions);
}

}  // namespace

TEST(GifGiflib, RandomPicturesDecodeAlike) {
    std::mt19937 rng(424242);
    std::uniform_int_distribution<int> wd(1, 500), hd(1, 400), cd(2, 256);
    for (int k = 0; k < 40; k++) {
        int w = k == 0 ? 1 : wd(rng), h = k == 0 ? 1 : hd(rng), colours = cd(rng);
        gifw::Picture pic = tessel_test::RandomPicture(rng, w, h, colours);
        gifw::WriteOptions opt;
        // The options change with different periods of k, so they mix: local tables come in pairs
        // of cases, and k = 0 and 35 ask for extensions while gif89a is off.
        opt.interlaced = k % 2;
        opt.local_table = (k / 2) % 2;
        opt.gif89a = k % 5 != 0;
        opt.clear_when_full = k % 3 != 0;
        // Example for the code size: 16 colours need 4 bits, so k = 7 gives 4 + 1 + 7 % 3 = 6.
        // With 256 colours the result is capped at 8.
        int bits = gifw::TableBits(colours);
        // A code size above the table's bits (giflib reads up to 8).
        if (k % 4 == 3) opt.min_code_size = std::min(8, std::max(2, bits) + 1 + k % 3);
        if (k % 7 == 0) opt.extensions = {{0xFE, "comment " + std::to_string(k), 255}, {0x10, "-w 3 -h 4", 3}};
        ExpectSameAsGiflib(tessel_test::Encode(pic, opt), testing::PrintToString(w) + "x" + testing::PrintToString(h) +
                                                          " colours " + testing::PrintToString(colours) + " case " +
                                                          testing::PrintToString(k));
    }
}

TEST(GifGiflib, LongRunsAndSmallPicturesDecodeAlike) {
    for (int rows = 1; rows <= 9; rows++) {
        gifw::Picture pic = tessel_test::FlatPicture(5, rows, 8, 0);
        // The row width of 5 and the period of 7 make any seven consecutive rows differ, so a row
        // put in a neighbour's place is noticed. The values 0 to 6 fit the 8 colours.
        for (int i = 0; i < 5 * rows; i++) pic.pixels[i] = static_cast<unsigned char>(i % 7);
        gifw::WriteOptions opt;
        opt.interlaced = true;
        ExpectSameAsGiflib(tessel_test::Encode(pic, opt), "interlaced rows " + std::to_string(rows));
    }
    gifw::Picture flat = tessel_test::FlatPicture(1024, 1024, 2, 1);
    // One pixel of the other colour in the first row breaks the run, so the two decoders also have
    // to agree on where it lies.
    flat.pixels[1000] = 0;
    ExpectSameAsGiflib(tessel_test::Encode(flat), "flat 1024x1024");
    gifw::WriteOptions deferred;
    deferred.clear_when_full = false;
    ExpectSameAsGiflib(tessel_test::Encode(flat, deferred), "flat 1024x1024 without clear codes");
}
