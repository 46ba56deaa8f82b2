/*
 * Hands out pixels from the default colormap. With a PseudoColor default visual the constructor
 * builds a table of cells on which it holds a shared reference; alloc_color searches and extends
 * that table, and the destructor releases the references recorded there. With another visual the
 * table stays null with zero cells, which turns the release loop into a no-op.
 */
#include "image/color_mapper.h"

#include <vector>

#include "base/fatal.h"

namespace {
constexpr char kAllChannels = DoRed | DoGreen | DoBlue;
}

ColorMapper::ColorMapper(Display* dpy_in)
    : dpy(dpy_in), mymap(DefaultColormap(dpy_in, DefaultScreen(dpy_in))), cells(0), colors(nullptr) {
    Visual* vis = DefaultVisual(dpy, DefaultScreen(dpy));
    if (vis->c_class == PseudoColor) {
        cells = vis->map_entries;
        colors = new XColor[cells]();
        setup_usage();
    }
}

ColorMapper::~ColorMapper() {
    free_usage();
    delete[] colors;
}

void ColorMapper::setup_usage() {
    for (int i = 0; i < cells; i++) colors[i].pixel = static_cast<unsigned long>(i);
    XQueryColors(dpy, mymap, colors, cells);
    for (int i = 0; i < cells; i++) colors[i].flags = kAllChannels;

    // Every cell that is still free holds nothing worth sharing: grab the
    // free cells one at a time to find them, then give them back at once.
    std::vector<unsigned long> grabbed;
    grabbed.reserve(static_cast<size_t>(cells));
    unsigned long pix;
    while (static_cast<int>(grabbed.size()) < cells &&
           XAllocColorCells(dpy, mymap, False, nullptr, 0, &pix, 1)) {
        grabbed.push_back(pix);
        if (pix < static_cast<unsigned long>(cells)) colors[pix].flags = 0;
    }
    if (!grabbed.empty()) XFreeColors(dpy, mymap, grabbed.data(), static_cast<int>(grabbed.size()), 0);
    XSync(dpy, False);

    // A cell is shareable when asking for its own colour answers that very
    // cell; another client's writable cell answers a different one.
    for (int i = 0; i < cells; i++) {
        if (!colors[i].flags) continue;
        // XAllocColor overwrites its argument, so the request goes through a copy. When the same
        // pixel comes back, the reference just gained is kept until free_usage.
        XColor def = colors[i];
        if (XAllocColor(dpy, mymap, &def)) {
            if (def.pixel != colors[i].pixel) {
                XFreeColors(dpy, mymap, &def.pixel, 1, 0);
                colors[i].flags = 0;
            }
        } else {
            colors[i].flags = 0;
        }
    }
}

void ColorMapper::free_usage() {
    for (int i = 0; i < cells; i++) {
        if (colors[i].flags) XFreeColors(dpy, mymap, &colors[i].pixel, 1, 0);
    }
}

unsigned long ColorMapper::alloc_color(XColor* def) {
    if (!colors) {
        def->flags = kAllChannels;
        if (!XAllocColor(dpy, mymap, def)) {
            fatal(0, "\n*** failed to allocated color on '%s'\n\n", DisplayString(dpy));
        }
        return def->pixel;
    }

    int best = -1;
    long best_dist = 0;
    for (int i = 0; i < cells; i++) {
        if (!colors[i].flags) continue;
        // Quartering the 16-bit differences keeps each within 16383, so the sum of three squares
        // stays below 2^31 even where long has 32 bits.
        long dr = (static_cast<int>(colors[i].red) - static_cast<int>(def->red)) / 4;
        long dg = (static_cast<int>(colors[i].green) - static_cast<int>(def->green)) / 4;
        long db = (static_cast<int>(colors[i].blue) - static_cast<int>(def->blue)) / 4;
        long dist = dr * dr + dg * dg + db * db;
        if (best < 0 || dist < best_dist) {
            best = i;
            best_dist = dist;
        }
    }
    // A difference of 399 in red alone gives 99 * 99 = 9801 and shares the cell; 400 gives 10000
    // and asks for a new one. If that fails, the nearest held cell serves, however far off.
    if (best < 0 || best_dist > 9999) {
        def->flags = kAllChannels;
        if (XAllocColor(dpy, mymap, def)) {
            // Recorded so that later requests can share the cell and free_usage releases it.
            if (def->pixel < static_cast<unsigned long>(cells)) colors[def->pixel] = *def;
            return def->pixel;
        }
        if (best < 0) {
            fatal(0, "can't handle colormap overflow ...\n");
        }
    }
    return colors[best].pixel;
}

unsigned long ColorMapper::alloc_named_color(const char* name) {
    XColor def;
    if (!XLookupColor(dpy, mymap, name, &def, &def)) {
        fatal(0, "\n*** failed to query color '%s'\n\n", name);
    }
    def.flags = kAllChannels;
    return alloc_color(&def);
}

Port::Port(Display* dpy_in) : dpy(dpy_in), mapper(new ColorMapper(dpy_in)) {}

// The mapper frees its cells through dpy, so the display must still be open here; Port does not
// close it.
Port::~Port() { delete mapper; }
