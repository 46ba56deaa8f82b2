// Speed of GIF decoding: GifImage against giflib on the same photo-like
// 2000 x 1500 picture with 256 colours, both reading the file from memory,
// in the same run. After the run a line gives the ratio GifImage time /
// giflib time (below 1.0: GifImage is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "gif_writer.h"
#include "image/gif_image.h"
#include "run_times.h"
#include "support/giflib_reader.h"

namespace {

// Smooth shading, edges and sensor-like noise, so that LZW strings stay
// short, as in a photograph reduced to 256 colours.
const gifw::Bytes& PhotoGif(bool interlaced) {
    static std::map<bool, gifw::Bytes> files;
    auto it = files.find(interlaced);
    if (it != files.end()) return it->second;
    gifw::Picture pic;
    pic.width = 2000;
    pic.height = 1500;
    for (int i = 0; i < 256; i++) {
        pic.palette.push_back(static_cast<unsigned char>(i));
        pic.palette.push_back(static_cast<unsigned char>((i * 3) & 255));
        pic.palette.push_back(static_cast<unsigned char>(255 - i));
    }
    std::mt19937 rng(99);
    std::normal_distribution<double> noise(0.0, 4.0);
    pic.pixels.resize(static_cast<size_t>(pic.width) * pic.height);
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            double v = 128 + 70 * std::sin(x / 97.0) * std::cos(y / 131.0) + 40 * std::sin((x + 2 * y) / 23.0);
            if ((x / 250 + y / 250) % 2) v = 255 - v;  // edges
            v += noise(rng);
            pic.pixels[static_cast<size_t>(y) * pic.width + x] =
                static_cast<unsigned char>(std::min(255.0, std::max(0.0, v)));
        }
    gifw::WriteOptions opt;
    opt.interlaced = interlaced;
    gifw::Bytes out;
    std::string error;
    if (!gifw::EncodeGif(pic, opt, &out, &error)) {
        fprintf(stderr, "cannot make the picture: %s\n", error.c_str());
        exit(1);
    }
    return files[interlaced] = out;
}

void BM_GifImage(benchmark::State& state) {
    const gifw::Bytes& file = PhotoGif(state.range(0) != 0);
    for (auto _ : state) {
        GifImage g(file.data(), file.size(), "photo.gif", 0);
        benchmark::DoNotOptimize(g.data[g.width * g.height - 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2000 * 1500);
}

void BM_Giflib(benchmark::State& state) {
    const gifw::Bytes& file = PhotoGif(state.range(0) != 0);
    for (auto _ : state) {
        tessel_test::GiflibFile giflib(file);
        if (!giflib.gif()) {
            state.SkipWithError("giflib failed");
            break;
        }
        benchmark::DoNotOptimize(giflib.gif()->SavedImages[0].RasterBits[2000 * 1500 - 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2000 * 1500);
}

BENCHMARK(BM_GifImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Giflib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* arg : {"0", "1"}) {
        auto ours = reporter.times.find(std::string("BM_GifImage/") + arg);
        auto theirs = reporter.times.find(std::string("BM_Giflib/") + arg);
        if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0)
            printf("GifImage / giflib time ratio (%s): %.3f\n", arg[0] == '1' ? "interlaced" : "not interlaced",
                   ours->second / theirs->second);
    }
    benchmark::Shutdown();
    return 0;
}
