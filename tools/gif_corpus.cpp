// Writes a seed corpus for the GIF decoder's fuzz target: small files that
// reach every part of the format (and a few broken ones) into DIR.
#include <cstdio>
#include <random>
#include <string>

#include "base/fatal.h"
#include "gif_writer.h"

namespace {

// Fills the picture with runs of one random colour, each 1 to `runs` pixels long, that go on
// across row ends; the last is cut off at w * h, as EncodeGif refuses any other pixel count.
// `colours` may be at most 256, since an index is one byte.
gifw::Picture Noise(std::mt19937& rng, int w, int h, int colours, int runs) {
    gifw::Picture pic;
    pic.width = w;
    pic.height = h;
    for (int i = 0; i < colours * 3; i++) pic.palette.push_back(static_cast<unsigned char>(rng()));
    for (int i = 0; i < w * h;) {
        unsigned char c = static_cast<unsigned char>(rng() % colours);
        int n = 1 + static_cast<int>(rng() % runs);
        for (int k = 0; k < n && i < w * h; k++, i++) pic.pixels.push_back(c);
    }
    return pic;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: gif_corpus DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    // The fixed seed yields the same corpus on each run. All pictures draw from this one
    // generator, so a picture put in or taken out changes the noise of those after it.
    std::mt19937 rng(1234);
    int count = 0;
    auto save = [&](const gifw::Bytes& bytes) {
        char name[64];
        snprintf(name, sizeof name, "/seed-%03d.gif", count++);
        if (!gifw::WriteFile(dir + name, bytes)) {
            fatal(1, "gif_corpus: cannot write %s%s\n", dir.c_str(), name);
        }
    };
    auto encode_and_save = [&](const gifw::Picture& pic, const gifw::WriteOptions& opt) {
        gifw::Bytes out;
        std::string error;
        if (!gifw::EncodeGif(pic, opt, &out, &error)) fatal(1, "gif_corpus: %s\n", error.c_str());
        save(out);
    };
    const int sizes[][2] = {{1, 1}, {2, 3}, {5, 1}, {1, 9}, {16, 16}, {33, 7}, {40, 30}, {64, 48}};
    const int colours[] = {2, 3, 16, 100, 256};
    // 8 sizes and 5 colour counts share no factor, so 40 rounds meet each pairing exactly once.
    for (int k = 0; k < 40; k++) {
        const int* s = sizes[k % 8];
        int c = colours[k % 5];
        gifw::Picture pic = Noise(rng, s[0], s[1], c, 1 + k % 40);
        gifw::WriteOptions opt;
        opt.interlaced = (k / 2) % 2;
        opt.local_table = (k / 3) % 2;
        opt.gif89a = k % 4 != 0;
        opt.clear_when_full = k % 5 != 0;
        opt.max_sub = k % 6 == 0 ? 7 : 255;
        // The largest code size LzwEncode takes: clear is 2048 and codes are 12 bits wide from the
        // start.
        if (k % 7 == 3) opt.min_code_size = 11;
        if (k % 3 == 0) {
            opt.extensions = {{0xFE, "seed comment", 255},
                              {0x10, "-w 2 -h 3", 255},
                              {0x11, "00000101", 255},
                              {0x12, "000120", 255},
                              {0x13, "16x8", 255}};
        }
        encode_and_save(pic, opt);
    }
    // Pictures past 4,097 pixels, where the decoder leaves its careful
    // table walk for the fast copy loop.
    const int large[][2] = {{100, 50}, {64, 96}, {150, 40}};
    for (int k = 0; k < 6; k++) {
        gifw::Picture pic = Noise(rng, large[k % 3][0], large[k % 3][1], colours[(k + 1) % 5], 1 + 7 * k);
        gifw::WriteOptions opt;
        opt.interlaced = k % 2;
        opt.clear_when_full = k != 4;
        encode_and_save(pic, opt);
    }
    // Hand-made streams: a table cycle, a code beyond the next free one, no end code.
    const gifw::Bytes pal = {0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255};
    // Pairs are code and width. For minimum code size 2, clear is 4, end is 5 and the first free
    // code is 6. So 7 right after the first pixel code lies past the table, the third list stops
    // without a 5, and the fourth holds no pixel at all.
    const std::vector<std::vector<std::pair<int, int>>> streams = {
        {{4, 3}, {0, 3}, {7, 3}, {6, 3}, {7, 4}, {5, 4}},
        {{4, 3}, {1, 3}, {7, 3}, {5, 3}},
        {{4, 3}, {1, 3}, {2, 3}, {6, 3}},
        {{4, 3}, {4, 3}, {5, 3}},
    };
    for (const auto& codes : streams) {
        gifw::Builder b;
        // Builder checks nothing, so these streams pass as they are; the files also end without a
        // trailer.
        b.Header("GIF89a", 3, 2, 2).ColorTable(pal, 2).Descriptor(3, 2, false, 0).ImageData(2, gifw::PackCodes(codes));
        save(b.bytes());
    }
    return 0;
}
