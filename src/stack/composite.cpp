#include "stack/composite.h"

#include <string>

#include "base/handles.h"

namespace {

// Keyed by the connection, the server's name and its depth: a connection
// opened after another one closed may get the same address, and a server
// started after another one stopped the same name.
struct Cache {
    Display* display = nullptr;
    std::string name;
    int depth = 0;
    bool usable = false;
    CompositeFormats formats{};
};

bool lossless_visual(Display* d, int screen) {
    Visual* v = DefaultVisual(d, screen);
    const int depth = DefaultDepth(d, screen);
    return v->c_class == TrueColor && (depth == 16 || depth == 24 || depth == 32);
}

}  // namespace

const CompositeFormats* composite_formats() {
    static Cache cache;
    if (cache.display != dpy || (dpy && (cache.name != DisplayString(dpy) || cache.depth != DefaultDepth(dpy, scr)))) {
        cache = Cache{};
        cache.display = dpy;
        if (dpy) cache.name = DisplayString(dpy);
        if (dpy) cache.depth = DefaultDepth(dpy, scr);
        int event_base = 0, error_base = 0;
        if (dpy && lossless_visual(dpy, scr) && XRenderQueryExtension(dpy, &event_base, &error_base)) {
            cache.formats.screen = XRenderFindVisualFormat(dpy, DefaultVisual(dpy, scr));
            cache.formats.argb = XRenderFindStandardFormat(dpy, PictStandardARGB32);
            cache.formats.mask = XRenderFindStandardFormat(dpy, PictStandardA1);
            cache.usable = cache.formats.screen && cache.formats.argb && cache.formats.mask;
        }
    }
    return cache.usable ? &cache.formats : nullptr;
}
