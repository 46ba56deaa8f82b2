// Shared helpers of the GIF tests: loading a file held in memory while
// catching the program's fatal end, and making pictures.
#ifndef TESTS_SUPPORT_GIF_FIXTURE_H
#define TESTS_SUPPORT_GIF_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "support/fatal_catch.h"
#include "gif_writer.h"
#include "image/gif_image.h"

namespace tessel_test {

// What loading a file did: the image, or the exit status it ended with,
// and everything written to standard error.
struct Outcome {
    std::unique_ptr<GifImage> image;
    bool ended = false;
    int status = 0;
    std::string err;
};

// Runs `make` (which loads an image) with the fatal end caught.
template <typename Make>
Outcome LoadWith(Make make) {
    Outcome o;
    const FatalResult r = CatchFatal([&] { o.image.reset(make()); });
    o.ended = r.ended;
    o.status = r.status;
    o.err = r.err;
    return o;
}

inline Outcome Load(const gifw::Bytes& bytes, const char* name = "t.gif") {
    return LoadWith([&] { return new GifImage(bytes.data(), bytes.size(), name, 0); });
}

inline gifw::Bytes Encode(const gifw::Picture& pic, const gifw::WriteOptions& opt = {}) {
    gifw::Bytes out;
    std::string error;
    EXPECT_TRUE(gifw::EncodeGif(pic, opt, &out, &error)) << error;
    return out;
}

inline gifw::Bytes GreyPalette(int colours) {
    gifw::Bytes pal;
    for (int i = 0; i < colours; i++) {
        int v = colours > 1 ? i * 255 / (colours - 1) : 0;
        pal.push_back(static_cast<unsigned char>(v));
        pal.push_back(static_cast<unsigned char>(255 - v));
        pal.push_back(static_cast<unsigned char>((v * 7) & 255));
    }
    return pal;
}

// A picture of runs and noise, so that the encoder builds long strings as
// well as short ones.
inline gifw::Picture RandomPicture(std::mt19937& rng, int w, int h, int colours) {
    gifw::Picture pic;
    pic.width = w;
    pic.height = h;
    pic.palette.resize(static_cast<size_t>(colours) * 3);
    for (auto& c : pic.palette) c = static_cast<unsigned char>(rng() & 255);
    pic.pixels.resize(static_cast<size_t>(w) * h);
    std::uniform_int_distribution<int> colour(0, colours - 1);
    std::uniform_int_distribution<int> run(1, 64);
    size_t i = 0;
    while (i < pic.pixels.size()) {
        int c = colour(rng);
        int n = (rng() % 3 == 0) ? run(rng) : 1;
        for (int k = 0; k < n && i < pic.pixels.size(); k++) pic.pixels[i++] = static_cast<unsigned char>(c);
    }
    return pic;
}

inline gifw::Picture FlatPicture(int w, int h, int colours, int fill) {
    gifw::Picture pic;
    pic.width = w;
    pic.height = h;
    pic.palette = GreyPalette(colours);
    pic.pixels.assign(static_cast<size_t>(w) * h, static_cast<unsigned char>(fill));
    return pic;
}

inline std::string ImagePixels(const GifImage& g) {
    return std::string(reinterpret_cast<const char*>(g.data), static_cast<size_t>(g.width) * g.height);
}

// Pixel-for-pixel comparison that reports the first difference only.
inline testing::AssertionResult SamePixels(const GifImage& g, const gifw::Picture& p) {
    if (g.width != p.width || g.height != p.height)
        return testing::AssertionFailure() << "size " << g.width << "x" << g.height << ", expected " << p.width << "x"
                                           << p.height;
    for (size_t i = 0; i < p.pixels.size(); i++)
        if (g.data[i] != p.pixels[i])
            return testing::AssertionFailure() << "pixel (" << i % p.width << "," << i / p.width << ") is "
                                               << int(g.data[i]) << ", expected " << int(p.pixels[i]);
    return testing::AssertionSuccess();
}

inline std::string PicturePixels(const gifw::Picture& p) { return std::string(p.pixels.begin(), p.pixels.end()); }

}  // namespace tessel_test

#endif
