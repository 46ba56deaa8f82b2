// Speed of tile rendering.
//
// 1. The texture mapper in 1, 2 and 4 bytes per pixel against pixman doing
//    the same nearest-neighbour affine transform of the same source into a
//    tile of the same size, for small, typical and large tiles at several
//    angles. After the run a table gives the ratio mapper time / pixman time
//    (below 1.0: the mapper is faster).
// 2. The full cost of one DirectionChanged (mask, picture, relief) of a
//    typical tile on a private Xvfb started by the benchmark.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/handles.h"
#include "base/settings.h"
#include "geom/vec2.h"
#include "gif_writer.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "objects/frames.h"
#include "objects/imgbuff.h"
#include "objects/pieces.h"
#include "objects/rotate.h"
#include "run_times.h"
#include "support/render_screen.h"

namespace {

constexpr int kPictureW = 1200;
constexpr int kPictureH = 1200;

// A picture block as the display image lays it out: black guard rows above
// and below the picture rows, no row padding.
template <class Pixel>
struct Picture {
    int guard_rows;
    std::vector<Pixel> block;
    Picture() {
        guard_rows = int(std::sqrt(double(kPictureW) * kPictureW + double(kPictureH) * kPictureH) / 2) + 1;
        block.assign(size_t(kPictureW) * (kPictureH + 2 * guard_rows), 0);
        uint32_t seed = 7;
        for (int y = 0; y < kPictureH; ++y)
            for (int x = 0; x < kPictureW; ++x) {
                seed = seed * 1103515245u + 12345u;
                block[size_t(y + guard_rows) * kPictureW + x] = Pixel(seed >> 8);
            }
    }
    Pixel* rows() { return block.data() + size_t(guard_rows) * kPictureW; }
    TextureSource source() {
        return TextureSource{reinterpret_cast<const unsigned char*>(rows()),
                             long(kPictureW * sizeof(Pixel)), kPictureW, kPictureH,
                             long(guard_rows) * kPictureW * long(sizeof(Pixel))};
    }
};

template <class Pixel>
Picture<Pixel>& picture() {
    static Picture<Pixel> pic;
    return pic;
}

TextureMapping tile_mapping(int size, double angle) {
    return texture_mapping_turned(kPictureW / 2 + 0.37, kPictureH / 2 + 0.61, size / 2, size / 2,
                                  angle, 0);
}

template <class Pixel>
void BM_Mapper(benchmark::State& state) {
    const int size = int(state.range(0));
    const double angle = double(state.range(1));
    Picture<Pixel>& pic = picture<Pixel>();
    std::vector<Pixel> out(size_t(size) * size);
    const TextureTarget dst{reinterpret_cast<unsigned char*>(out.data()), long(size * sizeof(Pixel)),
                            size, size};
    const TextureMapping m = tile_mapping(size, angle);
    for (auto _ : state) {
        map_texture<Pixel>(pic.source(), dst, m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}

template <class Pixel>
pixman_format_code_t pixman_format() {
    if (sizeof(Pixel) == 1) return PIXMAN_a8;
    if (sizeof(Pixel) == 2) return PIXMAN_r5g6b5;
    return PIXMAN_x8r8g8b8;
}

template <class Pixel>
void BM_Pixman(benchmark::State& state) {
    const int size = int(state.range(0));
    const double angle = double(state.range(1));
    Picture<Pixel>& pic = picture<Pixel>();
    const pixman_format_code_t fmt = pixman_format<Pixel>();
    pixman_image_t* src = pixman_image_create_bits(fmt, kPictureW, kPictureH,
                                                   reinterpret_cast<uint32_t*>(pic.rows()),
                                                   int(kPictureW * sizeof(Pixel)));
    std::vector<uint32_t> out((size_t(size) * size * sizeof(Pixel) + 3) / 4 + size);
    const int stride = (size * int(sizeof(Pixel)) + 3) / 4 * 4;
    pixman_image_t* dst = pixman_image_create_bits(fmt, size, size, out.data(), stride);
    // pixman samples destination pixel centres: map (x + 0.5, y + 0.5) to
    // edge + x * dirx + y * diry, i.e. the same source position the mapper
    // samples for tile pixel (x, y).
    const TextureMapping m = tile_mapping(size, angle);
    const double tx = m.edge_x - 0.5 * (m.dirx_x + m.diry_x) + 1e-4;
    const double ty = m.edge_y - 0.5 * (m.dirx_y + m.diry_y) + 1e-4;
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(m.dirx_x);
    t.matrix[0][1] = pixman_double_to_fixed(m.diry_x);
    t.matrix[0][2] = pixman_double_to_fixed(tx);
    t.matrix[1][0] = pixman_double_to_fixed(m.dirx_y);
    t.matrix[1][1] = pixman_double_to_fixed(m.diry_y);
    t.matrix[1][2] = pixman_double_to_fixed(ty);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, size, size);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * size * size);
    pixman_image_unref(dst);
    pixman_image_unref(src);
}

void TileArgs(benchmark::internal::Benchmark* b) {
    for (int size : {60, 150, 600})
        for (int angle : {10, 33, 45, 100, 251}) b->Args({size, angle});
}

BENCHMARK(BM_Mapper<uint8_t>)->Name("mapper/8")->Apply(TileArgs);
BENCHMARK(BM_Pixman<uint8_t>)->Name("pixman/8")->Apply(TileArgs);
BENCHMARK(BM_Mapper<uint16_t>)->Name("mapper/16")->Apply(TileArgs);
BENCHMARK(BM_Pixman<uint16_t>)->Name("pixman/16")->Apply(TileArgs);
BENCHMARK(BM_Mapper<uint32_t>)->Name("mapper/32")->Apply(TileArgs);
BENCHMARK(BM_Pixman<uint32_t>)->Name("pixman/32")->Apply(TileArgs);

// The ratio table printed at the end: each mapper run against the pixman
// run of the same case.
void PrintRatios(const std::map<std::string, double>& times) {
    bool header = false;
    for (const auto& [name, t] : times) {
        if (name.rfind("mapper/", 0) != 0) continue;
        const std::string other = "pixman/" + name.substr(7);
        auto it = times.find(other);
        if (it == times.end() || it->second <= 0) continue;
        if (!header) {
            printf("\n%-24s %12s %12s %8s\n", "case (bits/size/angle)", "mapper", "pixman",
                   "ratio");
            header = true;
        }
        printf("%-24s %12.1f %12.1f %8.2f\n", name.substr(7).c_str(), t, it->second,
               t / it->second);
    }
    fflush(stdout);
}

}  // namespace

// ---------------------------------------------------------------------------
// 2. One DirectionChanged of a typical tile (mask, picture, relief) on a
//    private Xvfb, including the server's work (XSync after each rebuild).

namespace {

// A typical tile: about 150 pixels across with a knob or socket on every side.
class BenchTile : public WindowPiece {
public:
    BenchTile(double cx, double cy, double size) {
        PieceFrameSetup s;
        const double h = size / 2;
        s.Init(Vec2(cx - h, cy - h), Vec2(cx + h, cy - h), Vec2(cx + h, cy + h), Vec2(cx - h, cy + h));
        for (int i = 0; i < 4; ++i) s.SetPin(i, i & 1, 0.5);
        Init(s);
    }
};

struct Scene {
    Port* port_obj = nullptr;
    GifPixmap* picture = nullptr;
    ImageBuffer* buffer = nullptr;
};

Scene* scene_for(int depth) {
    static std::map<int, Scene*> scenes;
    if (scenes.count(depth)) return scenes[depth];
    tessel_test::XServer* s = tessel_test::ServerForDepth(depth);
    if (!s) return nullptr;
    tessel_test::Bind(s);
    texture_mode = tessel_test::ModeForDepth(depth);
    Scene* sc = new Scene;
    sc->port_obj = new Port(dpy);
    port = sc->port_obj;
    gifw::Picture pic;
    pic.width = 800;
    pic.height = 600;
    uint32_t seed = 5;
    for (int i = 0; i < 256 * 3; ++i) {
        seed = seed * 1103515245u + 12345u;
        pic.palette.push_back(static_cast<unsigned char>(seed >> 16));
    }
    pic.pixels.resize(size_t(pic.width) * pic.height);
    for (auto& v : pic.pixels) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<unsigned char>(seed >> 16);
    }
    const std::string path = tessel_test::WriteGifOrExit(pic);
    sc->picture = new GifPixmap(port, path.c_str(), 0);
    unlink(path.c_str());
    sc->picture->CreateData(800, 600);
    sc->buffer = new ImageBuffer;
    scenes[depth] = sc;
    return sc;
}

// Arguments: screen depth, 1 for a turned tile (texture mapper) or 0 for an
// unturned front tile (server copy).
void BM_DirectionChanged(benchmark::State& state) {
    const int depth = int(state.range(0));
    const bool turned = state.range(1) != 0;
    Scene* sc = scene_for(depth);
    if (!sc) {
        state.SkipWithError("no X server");
        return;
    }
    dpy = tessel_test::ServerForDepth(depth)->display();
    scr = DefaultScreen(dpy);
    port = sc->port_obj;
    pm = sc->picture;
    img_buf = sc->buffer;
    texture_mode = tessel_test::ModeForDepth(depth);
    shapes = 0;
    shadow_size = 1;
    BenchTile t(400.5, 300.5, 150);
    t.SetPos(Vec2(400, 300));
    t.SetDir(turned ? 33.0 : 0.0);
    XSync(dpy, False);
    double angle = 33.0;
    for (auto _ : state) {
        if (turned) {
            angle += 7.3;
            if (angle >= 360) angle -= 360;
        }
        t.SetDir(turned ? angle : 0.0);
        XSync(dpy, False);
    }
}
BENCHMARK(BM_DirectionChanged)
    ->Name("direction_changed")
    ->ArgNames({"depth", "turned"})
    ->Args({24, 1})
    ->Args({24, 0})
    ->Args({16, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter.times);
    benchmark::Shutdown();
    return 0;
}
