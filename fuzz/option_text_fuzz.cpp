// The option text of a puzzle file (extension 0x10) as whoever made the file
// wrote it: split into words, parsed by scan_args, then the start-up sizes
// derived from it for a face and a screen size taken from the input. Aborts
// when a text that the parser accepts leaves a setting outside the range in
// which the program can run, or sizes the display stage cannot build; the
// sanitizers catch any overflow on the way.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/setup_sizes.h"
#include "base/settings.h"
#include "base/x_limits.h"
#include "support/fatal_catch.h"

namespace {

bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

void check_settings() {
    if (!within(width, 0, kMaxXSide) || !within(height, 0, kMaxXSide)) abort();
    if (!within(distortion, -100, 100) || !within(shadow_size, 0, 255)) abort();
    for (double t : {fliptimebase, fliptimedelta, turntimebase, turntimedelta})
        if (!within(t, -10, 10)) abort();
    if (!within(flipsave, 0, 1) || !within(maxang, -360, 360)) abort();
    if (maxsnapretries > 1024 || dx > kMaxTiles || dy > kMaxTiles) abort();
}

void check_sizes() {
    if (!within(width, 1, kMaxXSide) || !within(height, 1, kMaxXSide)) abort();
    if (dx < 1 || dy < 1 || dx > width || dy > height) abort();
    if (static_cast<long long>(dx) * dy > kMaxTiles) abort();
    if (tile_size != width / dx || win_size_x < 1) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The usage text and the verbose lines would flood the fuzzer's output.
    if (!freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const int face_w = 1 + (data[0] | data[1] << 8) % kMaxXSide;
    const int face_h = 1 + (data[2] | data[3] << 8) % kMaxXSide;
    const int display_w = 200 + data[4] * 16, display_h = 200 + data[5] * 16;
    std::string text(reinterpret_cast<const char*>(data + 6), size - 6);
    text = text.substr(0, text.find('\0'));

    reset_settings();
    // The words stay alive after the call, as the program's do.
    static std::vector<char> buffer;
    static std::vector<char*> args;
    split_option_text(text.c_str(), "tessel", &buffer, &args);
    try {
        tessel_test::FatalTrap trap;
        scan_args(static_cast<int>(args.size()), args.data());
    } catch (const tessel_test::FatalEnd& end) {
        if (end.status != 0) abort();  // usage and range messages end with 0
        return 0;
    }
    check_settings();
    try {
        tessel_test::FatalTrap trap;
        compute_image_size(face_w, face_h);
        compute_layout(display_w, display_h);
    } catch (const tessel_test::FatalEnd& end) {
        if (end.status != 0) abort();  // too many tiles
        return 0;
    }
    check_sizes();
    return 0;
}
