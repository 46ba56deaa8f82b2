// Speed of photos, each against a peer doing the same work in the same run:
//
// 1. PNG decoding: the game's decoder (libpng) against libspng, on the same
//    file, both to 8-bit RGB with a fourth byte.
// 2. One zoom step (to 18/20 of the size, as the minus key does) of a
//    12-megapixel photo: the display image built with the box filter,
//    against pixman scaling the same picture with a box filter.
// 3. Start-up of a 24-megapixel JPEG, the real binary on Xvfb, until the
//    picture is on the screen, against libjpeg decoding the same file alone
//    in this process: laid out in place at a screen's size (-wh) and at its
//    own size, and with nothing but the file named, as a new user starts
//    it (tiles scattered, shown in the view of the End key).
// After the run a table gives the ratios.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <spng.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>  // needs size_t and FILE declared first

#include "base/handles.h"
#include "base/settings.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "image/photo.h"
#include "photo_writer.h"
#include "scenes.h"
#include "support/photo_fixture.h"
#include "support/xserver.h"

namespace {

using phototest::write_temp;

// ---------------------------------------------------------------- PNG

const gifw::Bytes& png_file() {
    static gifw::Bytes file;
    if (file.empty()) {
        std::string error;
        gifw::EncodePng(phototest::smooth_photo(2000, 1500), {}, &file, &error);
    }
    return file;
}

// The game's decoder (libpng, with the game's checks and transforms).
void BM_PngLibpng(benchmark::State& state) {
    const gifw::Bytes& f = png_file();
    PhotoLimits limits;
    limits.max_pixels = kGifMaxPixels;
    for (auto _ : state) {
        Photo p;
        std::string error;
        if (!decode_png(f.data(), f.size(), limits, &p, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(p.pixels.get());
    }
}

struct SpngFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// libspng decoding the same file to the same format, with its checks.
void BM_PngSpng(benchmark::State& state) {
    const gifw::Bytes& f = png_file();
    for (auto _ : state) {
        std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
        spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
        spng_set_png_buffer(ctx.get(), f.data(), f.size());
        size_t len = 0;
        if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &len)) state.SkipWithError("spng header");
        std::unique_ptr<unsigned char[]> px(new unsigned char[len]);
        if (spng_decode_image(ctx.get(), px.get(), len, SPNG_FMT_RGBA8, 0)) state.SkipWithError("spng data");
        if (spng_decode_chunks(ctx.get())) state.SkipWithError("spng chunks");
        benchmark::DoNotOptimize(px.get());
    }
}

// ---------------------------------------------------------------- zoom

struct ZoomScene {
    std::unique_ptr<tessel_test::XServer> server;
    GifPixmap* picture = nullptr;
    gifw::RgbPicture rgb;
};

ZoomScene* zoom_scene() {
    static ZoomScene* s = nullptr;
    if (s) return s;
    s = new ZoomScene;
    s->server.reset(new tessel_test::XServer(24, 1280, 1024));
    if (!s->server->ok()) return s;
    dpy = s->server->display();
    scr = DefaultScreen(dpy);
    texture_mode = 3;
    port = new Port(dpy);
    s->rgb = phototest::smooth_photo(4000, 3000);
    gifw::Bytes png;
    std::string error;
    gifw::EncodePng(s->rgb, {}, &png, &error);
    const std::string name = write_temp(png, "png");
    s->picture = new GifPixmap(port, name.c_str(), 0);
    unlink(name.c_str());
    return s;
}

void BM_ZoomStepBoxFilter(benchmark::State& state) {
    ZoomScene* s = zoom_scene();
    if (!s->picture) return state.SkipWithError("no X server");
    for (auto _ : state) {
        s->picture->CreateData(3600, 2700);
        benchmark::DoNotOptimize(s->picture->GetImage()->data);
    }
}

void BM_ZoomStepPixman(benchmark::State& state) {
    ZoomScene* s = zoom_scene();
    if (!s->picture) return state.SkipWithError("no X server");
    const int w = s->rgb.width, h = s->rgb.height;
    std::vector<uint32_t> src(size_t(w) * h), dst(size_t(3600) * 2700);
    for (size_t i = 0; i < src.size(); i++)
        src[i] = (uint32_t(s->rgb.rgb[3 * i]) << 16) | (uint32_t(s->rgb.rgb[3 * i + 1]) << 8) | s->rgb.rgb[3 * i + 2];
    pixman_image_t* si = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, src.data(), w * 4);
    pixman_image_t* di = pixman_image_create_bits(PIXMAN_x8r8g8b8, 3600, 2700, dst.data(), 3600 * 4);
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(w) / 3600), pixman_double_to_fixed(double(h) / 2700));
    pixman_image_set_transform(si, &t);
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(double(w) / 3600), pixman_double_to_fixed(double(h) / 2700), PIXMAN_KERNEL_IMPULSE,
        PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 1, 1);
    pixman_image_set_filter(si, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    free(params);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, si, nullptr, di, 0, 0, 0, 0, 0, 0, 3600, 2700);
        benchmark::DoNotOptimize(dst.data());
    }
    pixman_image_unref(si);
    pixman_image_unref(di);
}

// ---------------------------------------------------------------- start-up

const gifw::Bytes& jpeg_file() {
    static gifw::Bytes file;
    if (file.empty()) {
        std::string error;
        gifw::JpegOptions jo;
        jo.quality = 90;
        gifw::EncodeJpeg(phototest::smooth_photo(6000, 4000), jo, &file, &error);
    }
    return file;
}

void BM_JpegDecodeAlone(benchmark::State& state) {
    const gifw::Bytes& f = jpeg_file();
    std::vector<unsigned char> px;
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, f.data(), f.size());
        jpeg_read_header(&cinfo, TRUE);
        cinfo.out_color_space = JCS_EXT_RGBX;
        jpeg_start_decompress(&cinfo);
        px.resize(size_t(cinfo.output_width) * cinfo.output_height * 4);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = &px[size_t(cinfo.output_scanline) * cinfo.output_width * 4];
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(px.data());
    }
}

// The photo file the start-up runs read, removed when the benchmark ends.
struct TempPhoto {
    std::string path;
    ~TempPhoto() { unlink(path.c_str()); }
};

// A colour of the picture, not of the table: its plates and the tiles'
// relief are greys, the valley photo's colours are not.
bool picture_colour(uint32_t c) {
    const int r = (c >> 16) & 0xff, g = (c >> 8) & 0xff, b = c & 0xff;
    return std::max({r, g, b}) - std::min({r, g, b}) > 40;
}

// Whether the window shows the picture yet.
using ShownTest = bool (*)(Display* d, Window w);

// Laid out in place: the turned picture's top-left area is a dark sky.
bool corner_shown(Display* d, Window w) {
    tessel_test::Image img = tessel_test::read_window(d, w, 40, 40, 1, 1);
    return img.width == 1 && picture_colour(img.at(0, 0));
}

// Scattered over the table: the middle row of the window crosses tiles.
bool middle_row_shown(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return false;
    tessel_test::Image img = tessel_test::read_window(d, w, 0, a.height / 2, a.width, 1);
    int coloured = 0;
    for (uint32_t c : img.rgb) coloured += picture_colour(c);
    return coloured >= 20;
}

// The real binary, from its start until the picture shows in its window.
// The window is learnt from the server's map event rather than by polling,
// so the figure is the program's own.
void startup(benchmark::State& state, const std::vector<std::string>& options, ShownTest shown_test) {
    static std::unique_ptr<tessel_test::XServer> server(new tessel_test::XServer(24, 1280, 1024));
    if (!server->ok()) return state.SkipWithError("no X server");
    static const TempPhoto photo{write_temp(jpeg_file(), "jpg")};
    Display* d = server->display();
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
    std::vector<std::string> args = {TESSEL_BINARY, "-file", photo.path};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // The program's environment with the server's display; its output
    // goes nowhere.
    std::vector<std::string> env = {"DISPLAY=" + server->name()};
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "DISPLAY=", 8) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        // Spawned, not forked: a fork copies the page tables of this
        // process, which holds the pictures of the other benchmarks, and
        // would charge the program tens of milliseconds that are not its own.
        const auto t0 = std::chrono::steady_clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), envp.data()) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        Window w = 0;
        while (!w) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == MapNotify) w = ev.xmap.window;
        }
        while (!shown_test(d, w)) {
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        kill(pid, SIGKILL);  // an interrupt would wait for the program's next event
        waitpid(pid, nullptr, 0);
        XSync(d, True);  // the unmap and destroy events of this run
    }
    posix_spawn_file_actions_destroy(&quiet);
}

// Laid out in place, unturned, so that the first picture pixel is known.
const std::vector<std::string> kInPlace = {"-w", "4", "-h", "6", "-setup", "0", "-dist", "0", "-a", "0", "-side", "0"};

std::vector<std::string> in_place(std::vector<std::string> extra) {
    extra.insert(extra.begin(), kInPlace.begin(), kInPlace.end());
    return extra;
}

void BM_StartupShownAtScreenSize(benchmark::State& state) { startup(state, in_place({"-wh", "1000"}), corner_shown); }
void BM_StartupShownAtOwnSize(benchmark::State& state) { startup(state, in_place({}), corner_shown); }
// What a new user types: the picture alone, its tiles scattered; being
// wider than half the screen it starts with the view of the End key.
void BM_StartupEndView(benchmark::State& state) { startup(state, {}, middle_row_shown); }

}  // namespace

BENCHMARK(BM_PngLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngSpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStepBoxFilter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZoomStepPixman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecodeAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupShownAtScreenSize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_StartupShownAtOwnSize)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_StartupEndView)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Ratios of the times measured above, printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred) seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / 1e3;
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ratio = [&](const char* what, const char* a, const char* b) {
            if (seconds.count(a) && seconds.count(b))
                printf("%-52s %8.2f\n", what, seconds[a] / seconds[b]);
        };
        printf("\nratios (time / peer's time)\n");
        ratio("PNG decode, libpng (the game's) / libspng", "BM_PngLibpng", "BM_PngSpng");
        ratio("zoom step 12 MP, box filter / pixman box filter", "BM_ZoomStepBoxFilter", "BM_ZoomStepPixman");
        ratio("start-up 24 MP JPEG at -wh 1000 / bare decode", "BM_StartupShownAtScreenSize/iterations:5/manual_time",
              "BM_JpegDecodeAlone");
        ratio("start-up 24 MP JPEG at own size / bare decode", "BM_StartupShownAtOwnSize/iterations:3/manual_time",
              "BM_JpegDecodeAlone");
        ratio("start-up 24 MP JPEG, End view of the scattered tiles / bare decode",
              "BM_StartupEndView/iterations:5/manual_time", "BM_JpegDecodeAlone");
    }

private:
    std::map<std::string, double> seconds;
};

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
