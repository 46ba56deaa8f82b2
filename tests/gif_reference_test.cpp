// The decoder against a plain LZW decoder that walks the string table for
// every code, on valid streams and on streams made corrupt by flipped bits,
// overwritten spans, cuts and random bytes: the same pixels, or the same
// end with the same message. The decoder takes shortcuts for the strings of
// valid streams; whatever a stream holds, the picture must be the one the
// table gives.
#include <algorithm>
#include <random>

#include "support/gif_fixture.h"

using tessel_test::Load;

namespace {

// What the plain decoder makes of a stream: the pixels in stream order,
// or the end a string longer than the pending stack takes.
struct Plain {
    bool overflow = false;
    std::string pixels;
};

// Codes are read least significant bit first until the end code or the end
// of the data. The first code of a run (at the start and after a clear code)
// is one pixel; a code not in the table yet stands for the previous string
// plus its first pixel; an entry never defined reads as prefix 0, pixel 0.
// Literal codes and table roots give their value masked by the colour
// table's size. Pixels behind the picture's end are dropped, those missing
// stay 0.
Plain PlainDecode(const gifw::Bytes& lzw, int min_code_size, int colours, size_t total) {
    const int clear = 1 << min_code_size, eoi = clear + 1, mask_colour = colours - 1;
    std::vector<int> prefix(4096, 0);
    std::vector<unsigned char> suffix(4096, 0);
    Plain r;
    r.pixels.assign(total, '\0');
    size_t at = 0;
    int width = min_code_size + 1, free_code = clear + 2, old = -1, fin = 0;
    const long long bits_total = static_cast<long long>(lzw.size()) * 8;
    long long bit = 0;
    std::vector<unsigned char> stack;
    while (bit + width <= bits_total) {
        int code = 0;
        for (int i = 0; i < width; i++, bit++) code |= ((lzw[size_t(bit >> 3)] >> (bit & 7)) & 1) << i;
        if (code == clear) {
            width = min_code_size + 1;
            free_code = clear + 2;
            old = -1;
            continue;
        }
        if (code == eoi) break;
        stack.clear();
        if (old < 0) {
            fin = code & mask_colour;
            old = code;
        } else {
            const int in = code;
            if (code >= free_code) {
                stack.push_back(static_cast<unsigned char>(fin));
                code = old;
            }
            while (code >= clear) {
                if (stack.size() >= 4096) {
                    r.overflow = true;
                    return r;
                }
                stack.push_back(suffix[size_t(code)]);
                code = prefix[size_t(code)];
            }
            fin = code & mask_colour;
            if (free_code < 4096) {
                prefix[size_t(free_code)] = old;
                suffix[size_t(free_code)] = static_cast<unsigned char>(fin);
                if (++free_code >= (1 << width) && width < 12) width++;
            }
            old = in;
        }
        if (at < total) r.pixels[at] = static_cast<char>(fin);
        at++;
        while (!stack.empty()) {
            if (at < total) r.pixels[at] = static_cast<char>(stack.back());
            at++;
            stack.pop_back();
        }
    }
    return r;
}

std::string RowsInPlace(const std::string& stream, int w, int h) {
    std::string rows(stream.size(), '\0');
    size_t from = 0;
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++)
        for (int y = start[pass]; y < h; y += step[pass], from += size_t(w))
            std::copy_n(stream.begin() + long(from), w, rows.begin() + long(y) * w);
    return rows;
}

testing::AssertionResult SameBytes(const std::string& got, const std::string& want) {
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " pixels, expected " << want.size();
    for (size_t i = 0; i < got.size(); i++)
        if (got[i] != want[i])
            return testing::AssertionFailure() << "pixel " << i << " is " << int(static_cast<unsigned char>(got[i]))
                                               << ", expected " << int(static_cast<unsigned char>(want[i]));
    return testing::AssertionSuccess();
}

struct Stream {
    int w, h, min_code_size, colours;
    bool interlaced;
    gifw::Bytes lzw;
};

// How a valid stream is spoilt.
enum class Spoil { kNone, kFlipBits, kRandomSpan, kCut, kRandomBytes };

void Apply(Spoil spoil, std::mt19937& rng, gifw::Bytes* lzw) {
    if (lzw->empty()) return;
    std::uniform_int_distribution<size_t> pos(0, lzw->size() - 1);
    switch (spoil) {
        case Spoil::kNone: break;
        case Spoil::kFlipBits:
            for (int k = 1 + int(rng() % 4); k > 0; k--) (*lzw)[pos(rng)] ^= static_cast<unsigned char>(1 << (rng() % 8));
            break;
        case Spoil::kRandomSpan: {
            const size_t at = pos(rng), n = std::min<size_t>(lzw->size() - at, 1 + rng() % 64);
            for (size_t i = 0; i < n; i++) (*lzw)[at + i] = static_cast<unsigned char>(rng());
            break;
        }
        case Spoil::kCut: lzw->resize(pos(rng)); break;
        case Spoil::kRandomBytes:
            for (auto& b : *lzw) b = static_cast<unsigned char>(rng());
            break;
    }
}

// A picture of runs and noise of w x h pixels (long strings and short ones)
// coded with the given minimum code size.
Stream ValidStream(std::mt19937& rng, int w, int h, int colours, int min_code_size, bool interlaced) {
    gifw::Picture pic = tessel_test::RandomPicture(rng, w, h, colours);
    Stream s{w, h, min_code_size, 1 << gifw::TableBits(colours), interlaced, {}};
    const gifw::Bytes order = interlaced ? gifw::InterlacedRows(pic) : gifw::Bytes(pic.pixels);
    EXPECT_TRUE(gifw::LzwEncode(order.data(), order.size(), min_code_size, rng() % 4 != 0, &s.lzw));
    return s;
}

gifw::Bytes FileOf(const Stream& s) {
    gifw::Builder b;
    const int bits = gifw::TableBits(s.colours);
    b.Header("GIF89a", s.w, s.h, bits).ColorTable(tessel_test::GreyPalette(s.colours), bits);
    return b.Descriptor(s.w, s.h, s.interlaced, 0).ImageData(s.min_code_size, s.lzw, 200).Trailer().bytes();
}

}  // namespace

TEST(GifReference, SpoiltStreamsDecodeAsTheTableGives) {
    std::mt19937 rng(20261224);
    struct Shape {
        int w, h, colours, extra_code_bits;  // code size: the table's bits plus extra_code_bits
    };
    // Above 4,096 pixels, so that most of each picture is decoded before the
    // last strings; small colour tables and code sizes larger than the
    // table, where literal codes above the table's colours occur.
    const std::vector<Shape> shapes = {{120, 90, 256, 0}, {301, 47, 2, 0}, {64, 200, 5, 1},
                                       {77, 77, 16, 3},  {500, 20, 100, 0}, {90, 90, 3, 8}};
    const Spoil spoils[] = {Spoil::kNone, Spoil::kFlipBits, Spoil::kRandomSpan, Spoil::kCut, Spoil::kRandomBytes};
    int overflows = 0, loads = 0;
    for (int round = 0; round < 12; round++)
        for (const Shape& shape : shapes)
            for (Spoil spoil : spoils) {
                const int min_code_size = std::min(11, std::max(2, gifw::TableBits(shape.colours)) + shape.extra_code_bits);
                Stream s = ValidStream(rng, shape.w, shape.h, shape.colours, min_code_size, round % 3 == 1);
                Apply(spoil, rng, &s.lzw);
                SCOPED_TRACE(testing::Message() << shape.w << "x" << shape.h << " code size " << min_code_size
                                                << " spoilt " << int(spoil) << " round " << round);
                const Plain want = PlainDecode(s.lzw, min_code_size, s.colours, size_t(s.w) * s.h);
                const tessel_test::Outcome got = Load(FileOf(s));
                if (want.overflow) {
                    overflows++;
                    EXPECT_TRUE(got.ended);
                    EXPECT_EQ(got.status, 1);
                    EXPECT_EQ(got.err, "\nCorrupt GIF file (OutCount)!\n");
                    continue;
                }
                loads++;
                ASSERT_FALSE(got.ended) << got.err;
                EXPECT_EQ(got.err, "");
                const std::string pixels = s.interlaced ? RowsInPlace(want.pixels, s.w, s.h) : want.pixels;
                ASSERT_TRUE(SameBytes(tessel_test::ImagePixels(*got.image), pixels));
            }
    // The spoilt streams reach both ends: pictures, and strings too long for
    // the pending stack.
    EXPECT_GT(overflows, 0);
    EXPECT_GT(loads, 0);
}
