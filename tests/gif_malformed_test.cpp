// Broken files: each gives its message, and either ends the program with its
// exit status or loads a defined picture. None may crash, hang or read or
// write out of bounds (the sanitizer build runs these too).
#include <unistd.h>

#include "support/gif_fixture.h"

using tessel_test::Load;

namespace {

using Codes = std::vector<std::pair<int, int>>;

const gifw::Bytes kPalette4 = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};

// A GIF89a file with a 4-entry global table and one w x h image whose raster
// is `lzw` (code size `code_size`).
gifw::Builder Start(int w = 2, int h = 2) {
    gifw::Builder b;
    b.Header("GIF89a", w, h, 2).ColorTable(kPalette4, 2);
    return b;
}

gifw::Bytes File(int w, int h, int code_size, const gifw::Bytes& lzw, bool interlaced = false) {
    return Start(w, h).Descriptor(w, h, interlaced, 0).ImageData(code_size, lzw).Trailer().bytes();
}

gifw::Bytes Cut(gifw::Bytes b, size_t keep) {
    b.resize(keep);
    return b;
}

gifw::Bytes ValidFile() {
    gifw::Bytes px = {0, 1, 2, 3}, lzw;
    gifw::LzwEncode(px.data(), px.size(), 2, true, &lzw);
    return File(2, 2, 2, lzw);
}

struct Case {
    const char* what;
    gifw::Bytes bytes;
    bool ends;            // the program ends ...
    int status;           // ... with this status
    std::string message;  // everything written to standard error
    std::string pixels;   // otherwise: the picture that loads
};

std::string Px(std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s.push_back(static_cast<char>(x));
    return s;
}

std::vector<Case> Cases() {
    const gifw::Bytes valid = ValidFile();
    const size_t header_end = 13 + 12;  // header and global table
    // Code size 2: clear 4, end 5, first free code 6, codes of 3 bits.
    std::vector<Case> c;
    c.push_back({"empty file", {}, true, 1, "'t.gif' not a GIF file\n", ""});
    c.push_back({"truncated header", Cut(valid, 9), true, 1, "'t.gif' not a GIF file\n", ""});
    c.push_back({"wrong signature", gifw::Builder().Header("PNG89a", 2, 2, 0).bytes(), true, 1,
                 "'t.gif' not a GIF file\n", ""});
    c.push_back({"trailer instead of the image", Start().Trailer().bytes(), true, 1,
                 "'t.gif': corrupt GIF file (no image separator) '3b'\n", ""});
    c.push_back({"end of file instead of the image", Start().bytes(), true, 1,
                 "'t.gif': corrupt GIF file (no image separator) 'ff'\n", ""});
    c.push_back({"end of file inside an extension's data", Start().Byte(0x21).Byte(0xFE).Byte(5).Raw("ab").bytes(),
                 true, 1, "'t.gif': corrupt GIF file (end of file in extension)\n", ""});
    c.push_back({"end of file behind an extension's sub-block", Start().Byte(0x21).Byte(0x10).Byte(2).Raw("ab").bytes(),
                 true, 1, "'t.gif': corrupt GIF file (end of file in extension)\n", ""});
    c.push_back({"end of file behind an extension label", Start().Byte(0x21).Byte(0xFE).bytes(), true, 1,
                 "'t.gif': corrupt GIF file (end of file in extension)\n", ""});
    c.push_back({"end of file inside the image descriptor", Cut(valid, header_end + 5), true, 1,
                 "'t.gif': corrupt GIF file (no image data)\n", ""});
    c.push_back({"end of file before the code size", Cut(valid, header_end + 10), true, 1,
                 "'t.gif': corrupt GIF file (no image data)\n", ""});
    c.push_back({"width 0", File(0, 2, 2, {}), true, 1, "'t.gif': bad GIF image size 0x2\n", ""});
    c.push_back({"height 0", File(2, 0, 2, {}), true, 1, "'t.gif': bad GIF image size 2x0\n", ""});
    c.push_back({"huge width times height", File(65535, 65535, 2, {}), true, 1,
                 "'t.gif': bad GIF image size 65535x65535\n", ""});
    c.push_back({"minimum code size 0", File(2, 2, 0, {0x00}), true, 1,
                 "'t.gif': corrupt GIF file (LZW minimum code size 0)\n", ""});
    c.push_back({"minimum code size 12", File(2, 2, 12, {0x00}), true, 1,
                 "'t.gif': corrupt GIF file (LZW minimum code size 12)\n", ""});
    c.push_back({"minimum code size 255", File(2, 2, 255, {0x00}), true, 1,
                 "'t.gif': corrupt GIF file (LZW minimum code size 255)\n", ""});
    c.push_back({"minimum code size 1", File(2, 2, 1, gifw::PackCodes({{2, 2}, {1, 2}, {0, 2}, {3, 3}})), true, 1,
                 "'t.gif': corrupt GIF file (LZW minimum code size 1)\n", ""});
    // Code size 11: clear 2048, end 2049, codes of 12 bits from the start.
    c.push_back({"minimum code size 11",
                 File(2, 2, 11, gifw::PackCodes({{2048, 12}, {3, 12}, {2, 12}, {2050, 12}, {2049, 12}})), false, 0, "",
                 Px({3, 2, 3, 2})});
    {
        gifw::Bytes px(64, 1), lzw;
        px[0] = 2;
        gifw::LzwEncode(px.data(), px.size(), 2, true, &lzw);
        gifw::Bytes cut = Start(8, 8).Descriptor(8, 8, false, 0).Byte(2).Byte(50).Raw(gifw::Bytes(lzw.begin(), lzw.begin() + 3)).bytes();
        c.push_back({"sub-block cut short by the end of the file", cut, false, 0, "corrupt GIF file (unblock)\n", ""});
        gifw::Bytes no_end = Start(8, 8).Descriptor(8, 8, false, 0).Byte(2).Byte(3).Raw(gifw::Bytes(lzw.begin(), lzw.begin() + 3)).bytes();
        c.push_back({"end of file inside the raster behind a whole sub-block", no_end, false, 0, "", ""});
    }
    c.push_back({"no end code: decoding stops at the end of the data",
                 File(2, 2, 2, gifw::PackCodes({{4, 3}, {1, 3}, {2, 3}})), false, 0, "", Px({1, 2, 0, 0})});
    c.push_back({"clear code directly followed by the end code",
                 File(2, 2, 2, gifw::PackCodes({{4, 3}, {3, 3}, {4, 3}, {5, 3}, {1, 3}})), false, 0, "", Px({3, 0, 0, 0})});
    c.push_back({"a code beyond the next free one is read as the next free one",
                 File(2, 2, 2, gifw::PackCodes({{4, 3}, {1, 3}, {7, 3}, {5, 3}})), false, 0, "", Px({1, 1, 1, 0})});
    c.push_back({"a first code that refers to no earlier code gives its low bits",
                 File(2, 2, 2, gifw::PackCodes({{4, 3}, {7, 3}, {2, 3}, {5, 3}})), false, 0, "", Px({3, 2, 0, 0})});
    c.push_back({"more pixels than the picture holds are dropped",
                 File(2, 2, 2, gifw::PackCodes({{4, 3}, {1, 3}, {2, 3}, {6, 3}, {7, 4}, {7, 4}, {5, 4}})), false, 0, "",
                 Px({1, 2, 1, 2})});
    c.push_back({"more pixels than an interlaced picture holds are dropped",
                 File(2, 2, 2, gifw::PackCodes({{4, 3}, {1, 3}, {2, 3}, {6, 3}, {7, 4}, {7, 4}, {5, 4}}), true), false,
                 0, "", Px({1, 2, 1, 2})});
    // Code size 3 with a 4-entry map: literals 4 to 7 lie beyond the colour
    // table and are masked to it.
    c.push_back({"codes beyond the colour table are masked",
                 File(2, 2, 3, gifw::PackCodes({{8, 4}, {6, 4}, {5, 4}, {7, 4}, {1, 4}, {9, 4}})), false, 0, "",
                 Px({2, 1, 3, 1})});
    // Code 7 before it exists makes entry 7's prefix itself: unwinding it never ends.
    c.push_back({"a cycle in the string table",
                 File(2, 2, 2, gifw::PackCodes({{4, 3}, {0, 3}, {7, 3}, {6, 3}, {7, 4}, {5, 4}})), true, 1,
                 "\nCorrupt GIF file (OutCount)!\n", ""});
    return c;
}

}  // namespace

TEST(GifMalformed, EachFileGivesItsMessageAndOutcome) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.what);
        auto o = Load(c.bytes);
        EXPECT_EQ(o.ended, c.ends);
        if (c.ends) {
            EXPECT_EQ(o.status, c.status);
            EXPECT_EQ(o.image, nullptr);
        } else {
            ASSERT_NE(o.image, nullptr);
            if (!c.pixels.empty()) {
                EXPECT_EQ(tessel_test::ImagePixels(*o.image), c.pixels);
            }
            // Pixels that the data never reached are defined: index 0 or
            // what the decoded part gave, always inside the colour map.
            for (int i = 0; i < o.image->width * o.image->height; i++)
                ASSERT_LT(o.image->data[i], o.image->ColorMapSize);
        }
        EXPECT_EQ(o.err, c.message);
    }
}

TEST(GifMalformed, CutShortRasterKeepsWhatArrived) {
    gifw::Bytes px(64, 1), lzw;
    px[0] = 2;
    ASSERT_TRUE(gifw::LzwEncode(px.data(), px.size(), 2, true, &lzw));
    ASSERT_GT(lzw.size(), 4u);
    gifw::Bytes cut = Start(8, 8).Descriptor(8, 8, false, 0).Byte(2).Byte(50).Raw(gifw::Bytes(lzw.begin(), lzw.begin() + 3)).bytes();
    auto o = Load(cut);
    ASSERT_NE(o.image, nullptr);
    // Three bytes hold eight 3-bit codes: clear, then 2 and 1 and the first strings.
    EXPECT_EQ(o.image->data[0], 2);
    EXPECT_EQ(o.image->data[1], 1);
    EXPECT_EQ(o.image->data[63], 0);
}

// The pixel limit admits a picture of exactly that many pixels.
TEST(GifMalformed, PixelLimitIsInclusive) {
    set_gif_pixel_limit(12);
    struct Case {
        int w, h;
        bool loads;
    };
    const Case cases[] = {{4, 3, true}, {12, 1, true}, {13, 1, false}, {1, 13, false}, {5, 3, false}};
    for (const Case& c : cases) {
        gifw::Bytes px(static_cast<size_t>(c.w) * c.h, 1), lzw;
        ASSERT_TRUE(gifw::LzwEncode(px.data(), px.size(), 2, true, &lzw));
        auto o = Load(File(c.w, c.h, 2, lzw));
        EXPECT_EQ(o.ended, !c.loads) << c.w << "x" << c.h;
        const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_EQ(o.err, c.loads ? "" : "'t.gif': bad GIF image size " + size + "\n");
    }
    set_gif_pixel_limit(kGifMaxPixels);
}

// Loads `bytes` through a pipe, which the decoder cannot measure: messages
// name the file "t.gif" as Load does.
tessel_test::Outcome LoadThroughPipe(const gifw::Bytes& bytes) {
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    EXPECT_LT(bytes.size(), 60000u);  // fits the pipe's buffer: written before reading
    EXPECT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
    const std::string path = "/dev/fd/" + std::to_string(fds[0]);
    tessel_test::Outcome o = tessel_test::LoadWith([&] { return new GifImage(path.c_str(), 0); });
    close(fds[0]);
    for (size_t at; (at = o.err.find(path)) != std::string::npos;) o.err.replace(at, path.size(), "t.gif");
    return o;
}

// Every cut of a valid file, with and without extensions and interlacing,
// either loads or ends with one of the known messages, the same from a pipe
// as from a file.
TEST(GifMalformed, EveryTruncationIsHandled) {
    std::mt19937 rng(5);
    gifw::Picture pic = tessel_test::RandomPicture(rng, 40, 30, 200);
    gifw::WriteOptions opt;
    opt.interlaced = true;
    opt.extensions = {{0xFE, "a comment", 4}, {0x13, "40x15", 255}};
    gifw::Bytes full = tessel_test::Encode(pic, opt);
    for (size_t keep = 0; keep < full.size(); keep++) {
        auto o = Load(Cut(full, keep));
        if (o.ended) {
            EXPECT_EQ(o.status, 1) << keep;
            EXPECT_NE(o.err.find("t.gif"), std::string::npos) << keep;
        } else {
            EXPECT_TRUE(o.err.empty() || o.err == "corrupt GIF file (unblock)\n") << keep << ": " << o.err;
        }
        auto piped = LoadThroughPipe(Cut(full, keep));
        EXPECT_EQ(piped.ended, o.ended) << keep;
        EXPECT_EQ(piped.status, o.status) << keep;
        EXPECT_EQ(piped.err, o.err) << keep;
        if (o.image && piped.image) {
            EXPECT_EQ(tessel_test::ImagePixels(*piped.image), tessel_test::ImagePixels(*o.image)) << keep;
        }
    }
}

// Without a hook the program really ends, with the status of each case.
TEST(GifMalformedDeathTest, TheProcessEndsWithTheStatus) {
    EXPECT_EXIT(GifImage("/nonexistent/dir/none.gif", 0), testing::ExitedWithCode(0),
                "'/nonexistent/dir/none.gif': File not found\n");
    char path[] = "/tmp/gif_malformedXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(gifw::WriteFile(path, gifw::Builder().Raw("GIF89").bytes()));
    EXPECT_EXIT(GifImage(path, 0), testing::ExitedWithCode(1), "not a GIF file");
    ASSERT_TRUE(gifw::WriteFile(path, File(2, 2, 2, gifw::PackCodes({{4, 3}, {0, 3}, {7, 3}, {6, 3}, {7, 4}}))));
    EXPECT_EXIT(GifImage(path, 0), testing::ExitedWithCode(1), "Corrupt GIF file \\(OutCount\\)!");
    unlink(path);
}
