// Speed of GIF decoding: GifImage against giflib on the same photo-like
// 2000 x 1500 picture with 256 colours, both reading the file from memory
// and both giving the indexed pixels in row order and the colour table, in
// the same run. giflib is used two ways, DGifSlurp and the record loop with
// one DGifGetLine for the whole image (an interlaced image decoded in stream
// order and its rows put in place after, as GifImage does it); the ratio
// is taken against the faster. Before any timing each decoder's pixels and
// colours are checked against the picture that was encoded. After the run
// a line gives the ratio GifImage time / giflib time (below 1.0: GifImage is
// faster). Pin it to one core for steady figures: taskset -c N.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "image/gif_image.h"
#include "run_times.h"
#include "support/giflib_reader.h"

namespace {

const gifw::Picture& PhotoPicture() {
    static gifw::Picture pic;
    if (!pic.pixels.empty()) return pic;
    pic.width = 2000;
    pic.height = 1500;
    for (int i = 0; i < 256; i++) {
        pic.palette.push_back(static_cast<unsigned char>(i));
        pic.palette.push_back(static_cast<unsigned char>((i * 3) & 255));
        pic.palette.push_back(static_cast<unsigned char>(255 - i));
    }
    // Smooth shading, edges and sensor-like noise, so that LZW strings stay
    // short, as in a photograph reduced to 256 colours.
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
    return pic;
}

const gifw::Bytes& PhotoGif(bool interlaced) {
    static std::map<bool, gifw::Bytes> files;
    auto it = files.find(interlaced);
    if (it != files.end()) return it->second;
    gifw::WriteOptions opt;
    opt.interlaced = interlaced;
    gifw::Bytes out;
    std::string error;
    if (!gifw::EncodeGif(PhotoPicture(), opt, &out, &error)) {
        fprintf(stderr, "cannot make the picture: %s\n", error.c_str());
        exit(1);
    }
    return files[interlaced] = out;
}

// The record loop of giflib: the image's pixels with one DGifGetLine call,
// the colour table it came with, and the extension blocks read past.
class GiflibLines {
public:
    explicit GiflibLines(const gifw::Bytes& bytes) : bytes_(bytes) {
        int error = 0;
        GifFileType* gif = DGifOpen(this, Read, &error);
        if (!gif) return;
        GifRecordType type;
        bool done = false;
        while (!done && DGifGetRecordType(gif, &type) == GIF_OK) {
            if (type == IMAGE_DESC_RECORD_TYPE) {
                if (DGifGetImageDesc(gif) != GIF_OK) break;
                const GifImageDesc& d = gif->Image;
                const size_t size = static_cast<size_t>(d.Width) * d.Height;
                pixels_.resize(size);
                if (!d.Interlace) {
                    ok_ = DGifGetLine(gif, pixels_.data(), static_cast<int>(size)) == GIF_OK;
                } else {
                    std::vector<GifPixelType> stream(size);
                    ok_ = DGifGetLine(gif, stream.data(), static_cast<int>(size)) == GIF_OK;
                    Deinterlace(stream.data(), d.Width, d.Height);
                }
                const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
                if (map) colours_.assign(map->Colors, map->Colors + map->ColorCount);
                done = true;
            } else if (type == EXTENSION_RECORD_TYPE) {
                int code;
                GifByteType* block;
                if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
                while (block && DGifGetExtensionNext(gif, &block) == GIF_OK) {
                }
            } else {
                break;
            }
        }
        DGifCloseFile(gif, &error);
    }

    bool ok() const { return ok_; }
    const std::vector<GifPixelType>& pixels() const { return pixels_; }
    const std::vector<GifColorType>& colours() const { return colours_; }

private:
    const gifw::Bytes& bytes_;
    size_t at_ = 0;
    bool ok_ = false;
    std::vector<GifPixelType> pixels_;
    std::vector<GifColorType> colours_;

    static int Read(GifFileType* gif, GifByteType* buf, int n) {
        GiflibLines* f = static_cast<GiflibLines*>(gif->UserData);
        size_t take = std::min(static_cast<size_t>(n), f->bytes_.size() - f->at_);
        memcpy(buf, f->bytes_.data() + f->at_, take);
        f->at_ += take;
        return static_cast<int>(take);
    }

    void Deinterlace(const GifPixelType* stream, int w, int h) {
        static const int start[4] = {0, 4, 2, 1};
        static const int step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; pass++)
            for (int y = start[pass]; y < h; y += step[pass], stream += w)
                memcpy(pixels_.data() + static_cast<size_t>(y) * w, stream, static_cast<size_t>(w));
    }
};

bool SameColours(const GifColorType* colours, int count, const gifw::Picture& pic) {
    if (count < pic.colours()) return false;
    for (int i = 0; i < pic.colours(); i++)
        if (colours[i].Red != pic.palette[3 * i] || colours[i].Green != pic.palette[3 * i + 1] ||
            colours[i].Blue != pic.palette[3 * i + 2])
            return false;
    return true;
}

// Whether every decoder gives the encoded picture; a benchmark whose
// decoder does not is reported as an error instead of timed.
bool GifImageDecodes(bool interlaced) {
    const gifw::Picture& pic = PhotoPicture();
    const gifw::Bytes& file = PhotoGif(interlaced);
    GifImage g(file.data(), file.size(), "photo.gif", 0);
    if (g.width != pic.width || g.height != pic.height || g.ColorMapSize < pic.colours()) return false;
    for (int i = 0; i < pic.colours(); i++)
        if (g.Red[i] != pic.palette[3 * i] || g.Green[i] != pic.palette[3 * i + 1] ||
            g.Blue[i] != pic.palette[3 * i + 2])
            return false;
    return memcmp(g.data, pic.pixels.data(), pic.pixels.size()) == 0;
}

bool GiflibSlurpDecodes(bool interlaced) {
    const gifw::Picture& pic = PhotoPicture();
    tessel_test::GiflibFile giflib(PhotoGif(interlaced));
    const GifFileType* gif = giflib.gif();
    if (!gif || gif->ImageCount < 1 || !gif->SColorMap) return false;
    const SavedImage& im = gif->SavedImages[0];
    if (im.ImageDesc.Width != pic.width || im.ImageDesc.Height != pic.height) return false;
    return SameColours(gif->SColorMap->Colors, gif->SColorMap->ColorCount, pic) &&
           memcmp(im.RasterBits, pic.pixels.data(), pic.pixels.size()) == 0;
}

bool GiflibLinesDecodes(bool interlaced) {
    const gifw::Picture& pic = PhotoPicture();
    GiflibLines giflib(PhotoGif(interlaced));
    return giflib.ok() && SameColours(giflib.colours().data(), static_cast<int>(giflib.colours().size()), pic) &&
           giflib.pixels() == pic.pixels;
}

void BM_GifImage(benchmark::State& state) {
    const bool interlaced = state.range(0) != 0;
    if (!GifImageDecodes(interlaced)) {
        state.SkipWithError("GifImage decodes other pixels");
        return;
    }
    const gifw::Bytes& file = PhotoGif(interlaced);
    for (auto _ : state) {
        GifImage g(file.data(), file.size(), "photo.gif", 0);
        benchmark::DoNotOptimize(g.data[g.width * g.height - 1]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2000 * 1500);
}

void BM_GiflibSlurp(benchmark::State& state) {
    const bool interlaced = state.range(0) != 0;
    if (!GiflibSlurpDecodes(interlaced)) {
        state.SkipWithError("giflib (DGifSlurp) failed");
        return;
    }
    const gifw::Bytes& file = PhotoGif(interlaced);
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

void BM_GiflibLines(benchmark::State& state) {
    const bool interlaced = state.range(0) != 0;
    if (!GiflibLinesDecodes(interlaced)) {
        state.SkipWithError("giflib (DGifGetLine) failed");
        return;
    }
    const gifw::Bytes& file = PhotoGif(interlaced);
    for (auto _ : state) {
        GiflibLines giflib(file);
        benchmark::DoNotOptimize(giflib.pixels().back());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2000 * 1500);
}

BENCHMARK(BM_GifImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibSlurp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GiflibLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* arg : {"0", "1"}) {
        auto time = [&](const char* name) {
            auto it = reporter.times.find(std::string(name) + "/" + arg);
            return it == reporter.times.end() ? 0.0 : it->second;
        };
        const double ours = time("BM_GifImage");
        const double slurp = time("BM_GiflibSlurp"), lines = time("BM_GiflibLines");
        // The faster of the giflib ways that ran.
        const double theirs = slurp > 0 && lines > 0 ? std::min(slurp, lines) : std::max(slurp, lines);
        if (ours > 0 && theirs > 0)
            printf("GifImage / giflib time ratio (%s): %.3f (giflib's faster way: %s)\n",
                   arg[0] == '1' ? "interlaced" : "not interlaced", ours / theirs,
                   theirs == lines ? "DGifGetLine" : "DGifSlurp");
    }
    benchmark::Shutdown();
    return 0;
}
