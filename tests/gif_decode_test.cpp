// Decoding of valid files: the project's writer and the decoder agree pixel
// for pixel, and the header, colour table and extension rules hold.
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <fstream>

#include "support/gif_fixture.h"

using tessel_test::Encode;
using tessel_test::ImagePixels;
using tessel_test::Load;
using tessel_test::PicturePixels;

namespace {

// Compares only the entries the picture defines, because the file's table is rounded up to a power
// of two and may have more. An ASSERT here leaves just this helper, so the calling test goes on.
void ExpectSameColours(const GifImage& g, const gifw::Picture& pic) {
    for (int i = 0; i < pic.colours(); i++) {
        ASSERT_EQ(g.Red[i], pic.palette[3 * i]) << "entry " << i;
        ASSERT_EQ(g.Green[i], pic.palette[3 * i + 1]) << "entry " << i;
        ASSERT_EQ(g.Blue[i], pic.palette[3 * i + 2]) << "entry " << i;
    }
}

}  // namespace

TEST(GifRoundTrip, RandomPicturesDecodeToTheirPixels) {
    // The fixed seed makes each run build the same pictures, so a failing case can be repeated.
    std::mt19937 rng(20261222);
    struct Size {
        int w, h;
    };
    // The listed sizes cover a single pixel, single rows and columns and the largest picture;
    // random ones bring the total to 48.
    std::vector<Size> sizes = {{1, 1}, {500, 400}, {1, 400}, {500, 1}, {2, 2}, {3, 7}};
    std::uniform_int_distribution<int> wd(1, 500), hd(1, 400), cd(2, 256);
    while (sizes.size() < 48) sizes.push_back({wd(rng), hd(rng)});
    for (size_t k = 0; k < sizes.size(); k++) {
        // The first two cases pin the extremes: 1x1 with 2 colours and 500x400 with 256.
        int colours = k < 2 ? (k == 0 ? 2 : 256) : cd(rng);
        gifw::Picture pic = tessel_test::RandomPicture(rng, sizes[k].w, sizes[k].h, colours);
        gifw::WriteOptions opt;
        // The options follow from k with periods 2, 4 and 3, so their combinations repeat every 12
        // pictures. Interlacing and local tables thus occur both together and apart.
        opt.interlaced = (k % 2) == 1;
        opt.local_table = (k % 4) >= 2;
        opt.gif89a = (k % 3) != 0;
        // Gives 1 to 255, the range of lengths that a GIF data sub-block can have, so codes get
        // split across sub-blocks at varying places.
        opt.max_sub = 1 + static_cast<int>(rng() % 255);
        SCOPED_TRACE(testing::Message() << sizes[k].w << "x" << sizes[k].h << " colours " << colours
                                        << " interlaced " << opt.interlaced << " local " << opt.local_table);
        auto o = Load(Encode(pic, opt));
        ASSERT_FALSE(o.ended) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(o.image->width, pic.width);
        EXPECT_EQ(o.image->height, pic.height);
        EXPECT_EQ(o.image->HasColormap, 1);
        // The table size is a power of two: 40 colours need 6 bits and give 64 entries.
        EXPECT_EQ(o.image->ColorMapSize, 1 << gifw::TableBits(colours));
        ASSERT_TRUE(tessel_test::SamePixels(*o.image, pic));
        ExpectSameColours(*o.image, pic);
    }
}

TEST(GifRoundTrip, InterlacedRowsLandInTheirPlace) {
    // GIF sends rows in four passes: every 8th from 0, every 8th from 4, every 4th from 2, every
    // 2nd from 1. Heights 1 to 9 go through the cases where passes are empty: two rows skip the
    // second and third pass, the second pass begins at five rows, and nine rows are sent as 0, 8,
    // 4, 2, 6, 1, 3, 5, 7.
    for (int rows = 1; rows <= 9; rows++) {
        gifw::Picture pic;
        pic.width = 3;
        pic.height = rows;
        pic.palette = tessel_test::GreyPalette(16);
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < 3; x++) pic.pixels.push_back(static_cast<unsigned char>(y + (x == 1 ? 5 : 0)));
        gifw::WriteOptions opt;
        opt.interlaced = true;
        auto o = Load(Encode(pic, opt));
        ASSERT_FALSE(o.ended) << o.err;
        EXPECT_TRUE(tessel_test::SamePixels(*o.image, pic)) << rows << " rows";
    }
    // The stream order that the writer uses is the one the decoder expects.
    gifw::Picture three = tessel_test::FlatPicture(1, 3, 4, 0);
    three.pixels = {0, 1, 2};
    // The round trip alone would also succeed if writer and decoder shared the same wrong order,
    // so the order itself is checked: row 2 belongs to the third pass and comes before row 1 of
    // the fourth.
    EXPECT_EQ(gifw::InterlacedRows(three), (gifw::Bytes{0, 2, 1}));
    gifw::Picture two = tessel_test::FlatPicture(1, 2, 4, 0);
    two.pixels = {0, 1};
    EXPECT_EQ(gifw::InterlacedRows(two), (gifw::Bytes{0, 1}));
}

TEST(GifRoundTrip, EveryMinimumCodeSizeThatFits) {
    struct Case {
        int colours;
        int code_size;
    };
    // The code size may be larger than the colours need. GIF codes have at most 12 bits and start
    // one bit above the code size, so 11 is the largest that works: clear is 2048, end is 2049 and
    // the first free code is 2050.
    const Case cases[] = {{2, 2}, {2, 8}, {4, 2}, {4, 11}, {16, 4}, {16, 8}, {256, 8}, {256, 11}};
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        gifw::Picture pic = tessel_test::RandomPicture(rng, 61, 47, c.colours);
        gifw::WriteOptions opt;
        opt.min_code_size = c.code_size;
        auto o = Load(Encode(pic, opt));
        ASSERT_FALSE(o.ended) << o.err;
        EXPECT_TRUE(tessel_test::SamePixels(*o.image, pic))
            << c.colours << " colours, code size " << c.code_size;
    }
}

TEST(GifRoundTrip, FullTableWithoutClearCodeAddsNoStrings) {
    std::mt19937 rng(11);
    for (int colours : {2, 16, 256}) {
        gifw::Picture pic = tessel_test::RandomPicture(rng, 400, 300, colours);
        gifw::WriteOptions opt;
        // The writer goes on with a full table instead of sending a clear code. The decoder must
        // then keep reading 12-bit codes and add no entries past 4096, or it would lose step with
        // the writer.
        opt.clear_when_full = false;
        auto o = Load(Encode(pic, opt));
        ASSERT_FALSE(o.ended) << o.err;
        EXPECT_TRUE(tessel_test::SamePixels(*o.image, pic)) << colours << " colours";
    }
}

// One colour over a large area builds strings far longer than 1024 pixels;
// with code size 2 and no clear code the table reaches strings of 4091.
TEST(GifRoundTrip, LongStringsOfOneColour) {
    struct Case {
        int w, h, code_size;
        bool clear_when_full;
    };
    // In an unbroken run each new string is one pixel longer. With code size 2, codes 6 to 4095
    // are free, so strings of 1 to 4091 pixels cover 4091 * 4092 / 2 = 8,370,186 pixels; 4096 x
    // 2100 has 8,601,600. The 1024 x 1024 picture gets to strings of about 1447.
    const Case cases[] = {{1024, 1024, 2, true}, {4096, 2100, 2, false}, {4096, 2100, 2, true}};
    for (const Case& c : cases) {
        gifw::Picture pic = tessel_test::FlatPicture(c.w, c.h, 2, 1);
        // A block of 7 by 10 pixels in the other colour gives the picture a position: in a flat
        // picture, shifted or lost pixels would go unnoticed.
        for (int y = 500; y < 510; y++)
            for (int x = 500; x < 507; x++) pic.pixels[static_cast<size_t>(y) * c.w + x] = 0;
        gifw::WriteOptions opt;
        opt.min_code_size = c.code_size;
        opt.clear_when_full = c.clear_when_full;
        auto o = Load(Encode(pic, opt));
        ASSERT_FALSE(o.ended) << o.err;
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(tessel_test::SamePixels(*o.image, pic)) << c.w << "x" << c.h;
    }
}

TEST(GifHeader, SignaturesVersionsAndColourTables) {
    gifw::Picture pic = tessel_test::FlatPicture(4, 3, 4, 2);
    // One pixel in row 1, column 1 differs, so the comparison is not against a single flat colour.
    pic.pixels[5] = 3;
    gifw::Bytes lzw;
    ASSERT_TRUE(gifw::LzwEncode(pic.pixels.data(), pic.pixels.size(), 2, true, &lzw));
    struct Case {
        const char* what;
        std::string signature;
        const char* warning;
    };
    const Case cases[] = {
        {"GIF87a", "GIF87a", ""},
        {"GIF89a", "GIF89a", ""},
        {"FIG signature", "FIG89a", ""},
        {"unknown version", "GIF90b", "Warning: t.gif contains unknown version 90b"},
    };
    // The pixels are encoded once and only the signature changes, so any difference between the
    // cases comes from the header. An unknown version gives a warning, but the picture still has
    // to decode.
    for (const Case& c : cases) {
        gifw::Builder b;
        b.Header(c.signature, 4, 3, 2).ColorTable(pic.palette, 2).Descriptor(4, 3, false, 0).ImageData(2, lzw).Trailer();
        auto o = Load(b.bytes());
        ASSERT_FALSE(o.ended) << c.what << ": " << o.err;
        EXPECT_EQ(o.err, c.warning) << c.what;
        EXPECT_TRUE(tessel_test::SamePixels(*o.image, pic)) << c.what;
    }
}

TEST(GifHeader, LocalTableOverridesTheFirstGlobalEntries) {
    gifw::Bytes global = tessel_test::GreyPalette(256);
    gifw::Bytes local = {10, 11, 12, 20, 21, 22, 30, 31, 32, 40, 41, 42};
    gifw::Bytes pixels = {0, 1, 2, 3};
    gifw::Bytes lzw;
    ASSERT_TRUE(gifw::LzwEncode(pixels.data(), 4, 2, true, &lzw));
    gifw::Builder b;
    // The stream stops after the image data without a trailer, and the load still has to succeed.
    b.Header("GIF89a", 2, 2, 8).ColorTable(global, 8).Descriptor(2, 2, false, 2).ColorTable(local, 2).ImageData(2, lzw);
    auto o = Load(b.bytes());
    ASSERT_FALSE(o.ended) << o.err;
    EXPECT_EQ(o.image->HasColormap, 1);
    // The size reported is that of the local table, although the global entries behind it stay
    // readable: Red[4] is byte 3 * 4 = 12 of the global table.
    EXPECT_EQ(o.image->ColorMapSize, 4);
    EXPECT_EQ(o.image->Red[3], 40);
    EXPECT_EQ(o.image->Blue[1], 22);
    EXPECT_EQ(o.image->Red[4], global[12]);  // behind the local table: the global entry

    // A local table without any global one.
    gifw::Builder only_local;
    only_local.Header("GIF89a", 2, 2, 0).Descriptor(2, 2, false, 2).ColorTable(local, 2).ImageData(2, lzw);
    auto l = Load(only_local.bytes());
    ASSERT_FALSE(l.ended) << l.err;
    EXPECT_EQ(l.image->HasColormap, 1);
    EXPECT_EQ(l.image->Green[2], 31);
}

TEST(GifHeader, NoColourTableGivesAGreyRamp) {
    gifw::Bytes pixels = {0, 1, 2, 3};
    gifw::Bytes lzw;
    ASSERT_TRUE(gifw::LzwEncode(pixels.data(), 4, 2, true, &lzw));
    gifw::Builder b;
    b.Header("GIF89a", 4, 1, 0).Raw(gifw::Bytes{}).Descriptor(4, 1, false, 0).ImageData(2, lzw);
    // The screen descriptor without a table still gives the size: 2 bits.
    gifw::Bytes bytes = b.bytes();
    // Byte 10 follows the 6-byte signature and two 2-byte sizes. Its top bit, clear here, says
    // that no global table follows; the low three bits hold 1, which means 2^(1 + 1) = 4 entries.
    bytes[10] = 0x01;
    auto o = Load(bytes);
    ASSERT_FALSE(o.ended) << o.err;
    EXPECT_EQ(o.image->HasColormap, 0);
    EXPECT_EQ(o.image->ColorMapSize, 4);
    // Four entries are spread evenly from black to white: i * 255 / 3.
    const int expect[4] = {0, 85, 170, 255};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(o.image->Red[i], expect[i]);
        EXPECT_EQ(o.image->Green[i], expect[i]);
        EXPECT_EQ(o.image->Blue[i], expect[i]);
    }
    // The explicit length is needed because the first pixel is 0, which would otherwise end the
    // string at once.
    EXPECT_EQ(ImagePixels(*o.image), std::string("\0\1\2\3", 4));
}

TEST(GifExtensions, StoredNewestFirstWithTheirWholePayload) {
    gifw::Picture pic = tessel_test::FlatPicture(2, 2, 2, 0);
    gifw::WriteOptions opt;
    std::string long_text(1000, 'x');
    // The letters repeat every 26 characters while the sub-blocks hold 7, so a lost or swapped
    // sub-block changes the text. The 1000 characters fill 142 sub-blocks and leave 6 for one
    // more.
    for (size_t i = 0; i < long_text.size(); i++) long_text[i] = static_cast<char>('a' + i % 26);
    opt.extensions = {
        {0xFE, "first comment", 255},
        {0xF9, std::string("\x04\x00\x00\x00", 4), 255},  // graphic control, kept like any block
        {0x10, "-w 3", 255},
        {0x12, "", 255},                  // no sub-blocks at all
        {0x13, long_text, 7},             // many small sub-blocks
        {0xFE, "second comment", 255},
        {0x11, std::string("00\0" "01", 5), 255},  // a zero byte inside the payload
    };
    // This block uses a label that also occurs before the image. It must appear neither in the
    // list nor in the lookup, which still finds "-w 3".
    opt.after_image = {{0x10, "behind the image", 255}};
    auto o = Load(Encode(pic, opt));
    ASSERT_FALSE(o.ended) << o.err;
    const GifImage& g = *o.image;

    std::vector<unsigned char> order;
    for (Extension* e = g.first; e; e = e->next) order.push_back(e->code);
    // This is the file order reversed, since each new block goes to the head of the list.
    EXPECT_EQ(order, (std::vector<unsigned char>{0x11, 0xFE, 0x13, 0x12, 0x10, 0xF9, 0xFE}));

    // The lookup returns the first match from the head, so of two comments the later one in the
    // file wins.
    EXPECT_STREQ(g.GetExtensionData(0xFE), "second comment");
    EXPECT_STREQ(g.GetExtensionData(0x10), "-w 3");
    EXPECT_EQ(g.GetExtensionData(0x14), nullptr);
    // A block without data gives an empty string, while a label that does not occur gives null;
    // callers can tell the two apart.
    ASSERT_NE(g.GetExtensionData(0x12), nullptr);
    EXPECT_STREQ(g.GetExtensionData(0x12), "");
    for (Extension* e = g.first; e; e = e->next) {
        // Every payload has a zero byte behind it, not counted in len.
        EXPECT_EQ(e->data[e->len], 0) << "label " << int(e->code);
        // Built from len rather than up to the first zero byte, because payloads may contain zeros
        // themselves.
        std::string payload(e->data, static_cast<size_t>(e->len));
        if (e->code == 0x13) {
            EXPECT_EQ(payload, long_text);
        } else if (e->code == 0x12) {
            EXPECT_EQ(e->len, 0);
        } else if (e->code == 0x11) {
            EXPECT_EQ(payload, std::string("00\0" "01", 5));
        } else if (e->code == 0xF9) {
            EXPECT_EQ(e->len, 4);
        } else if (e->code == 0xFE && e->next == nullptr) {
            EXPECT_EQ(payload, "first comment");
        }
    }
}

TEST(GifLoad, FromAFileTheNameIsTheBaseName) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/gif_decode_testXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/picture.gif";
    std::mt19937 rng(3);
    gifw::Picture pic = tessel_test::RandomPicture(rng, 33, 21, 40);
    ASSERT_TRUE(gifw::WriteFile(path, Encode(pic)));
    {
        GifImage g(path.c_str(), 0);
        EXPECT_STREQ(g.Name(), "picture.gif");
        EXPECT_EQ(g.Width(), 33);
        EXPECT_EQ(g.Height(), 21);
        // The 40 colours are rounded up to a table of 64.
        EXPECT_EQ(g.GetNCols(), 64);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(g.Data()), 33 * 21), PicturePixels(pic));
        EXPECT_EQ(g.lockcount, 0);
    }
    // From inside the directory the file can be named without any slash, the case where there is
    // no directory part to strip.
    ASSERT_EQ(chdir(dir), 0);
    {
        GifImage g("picture.gif", 0);
        EXPECT_STREQ(g.Name(), "picture.gif");
    }
    unlink(path.c_str());
    rmdir(dir);
}

TEST(GifLoad, FromAPipe) {
    std::mt19937 rng(4);
    gifw::Picture pic = tessel_test::RandomPicture(rng, 50, 40, 256);
    gifw::Bytes bytes = Encode(pic);
    ASSERT_LT(bytes.size(), 60000u);  // fits the pipe's buffer: written before reading
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Without this close the reader would not see an end of file, since the test itself still
    // holds a write end.
    close(fds[1]);
    // The path lets the loader open the pipe's read end by name like a file. A pipe cannot seek,
    // so the decoder has to manage with reading forward once.
    std::string path = "/dev/fd/" + std::to_string(fds[0]);
    {
        GifImage g(path.c_str(), 0);
        EXPECT_TRUE(tessel_test::SamePixels(g, pic));
    }
    close(fds[0]);
}

// A writer that keeps its end of the pipe open: the load ends at the raster
// data's terminator instead of waiting for the end of the stream.
TEST(GifLoad, FromAPipeThatStaysOpen) {
    std::mt19937 rng(6);
    gifw::Picture pic = tessel_test::RandomPicture(rng, 40, 30, 16);
    gifw::Bytes bytes = Encode(pic);
    ASSERT_LT(bytes.size(), 60000u);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::string path = "/dev/fd/" + std::to_string(fds[0]);
    // The async policy forces a separate thread. A deferred task would not start until get(), and
    // wait_for would never report it as ready.
    auto load = std::async(std::launch::async, [&] { return std::make_unique<GifImage>(path.c_str(), 0); });
    bool in_time = load.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    close(fds[1]);  // lets a load that waits for the end of the stream finish
    // get() blocks until the load returns, so it must come after the write end is closed; the read
    // end stays open until the loader is done with it.
    std::unique_ptr<GifImage> g = load.get();
    close(fds[0]);
    EXPECT_TRUE(in_time) << "the load waited for the writer to close the pipe";
    EXPECT_TRUE(tessel_test::SamePixels(*g, pic));
}

TEST(GifLoad, DefaultImageIsAOnePixelColourCube) {
    GifImage g;
    EXPECT_STREQ(g.Name(), "dummy");
    EXPECT_EQ(g.width, 1);
    EXPECT_EQ(g.height, 1);
    EXPECT_EQ(g.ColorMapSize, 128);
    EXPECT_EQ(g.first, nullptr);
    const int greens[8] = {0, 36, 72, 109, 145, 182, 218, 255};
    for (int i = 0; i < 128; i++) {
        // The index holds 2 bits of red, 3 of green and 2 of blue. Entry 77 is 10 011 01 in
        // binary: red 2 * 85 = 170, green step 3 = 109, blue 85. The green steps are 255 * n / 7
        // rounded down.
        ASSERT_EQ(g.Red[i], ((i >> 5) & 3) * 85);
        ASSERT_EQ(g.Green[i], greens[(i >> 2) & 7]);
        ASSERT_EQ(g.Blue[i], (i & 3) * 85);
    }
}
