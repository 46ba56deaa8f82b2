// Fuzz target for the picture loader (GIF, and the photo formats it tells
// by their first bytes) and the operations the start-up runs on a
// loaded picture. A fatal end of the program unwinds back here.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/gif_image.h"
#include "support/fatal_catch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Pictures above 256 Ki pixels only differ in the size of one allocation.
    set_gif_pixel_limit(1 << 18);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    try {
        tessel_test::FatalTrap trap;
        GifImage g(bytes, size, "fuzz.gif", 0);
        // Every payload keeps a zero byte behind it, so text readers stop
        // inside their block.
        for (const Extension* e = g.first; e; e = e->next)
            if (!e->data || e->len < 0 || e->data[e->len] != 0) abort();
        long long n = static_cast<long long>(g.width) * g.height;
        if (g.IsTrueColor()) {
            // A PNG, JPEG or WebP picture that the mutations made.
            if (g.width < 1 || g.height < 1 || g.Data() != nullptr) abort();
            g.CropImage();
            if (g.width > g.height) g.Rotate90();
            g.ReduceToIndexed();
            if (g.ColorMapSize < 1 || g.ColorMapSize > 256) abort();
            return 0;
        }
        if (g.width < 1 || g.height < 1 || g.ColorMapSize < 2 || g.ColorMapSize > 256) abort();
        // Every stored index lies inside the colour map.
        for (long long i = 0; i < n; i++)
            if (g.data[i] >= g.ColorMapSize) abort();
        g.CropImage();
        if (g.width > g.height) g.Rotate90();
        unsigned short r, gr, b;
        for (int i = 0; i < g.GetNCols(); i++) g.GetColor(i, &r, &gr, &b);
    } catch (const tessel_test::FatalEnd&) {
    }
    return 0;
}
