/*
 * Paints the table by tiling one small pixmap, so an area is drawn with a single fill however many
 * plates it covers. InitFillStyle() draws that plate at the current zoom and attaches it to
 * gc_tile. ExposeRegion() then fills the stack's buffer through that GC, and ZoomView() replaces
 * the plate when the zoom changes.
 */
#include "app/backdrop.h"

#include "base/handles.h"
#include "base/settings.h"
#include "image/color_mapper.h"

BackDrop::BackDrop() {
    bgpixel = port->AllocNamedColor("grey50");
    toppixel = port->AllocNamedColor("grey60");
    botpixel = port->AllocNamedColor("grey40");
    gc_tile = XCreateGC(dpy, RootWindow(dpy, scr), 0, nullptr);
    InitFillStyle();
}

BackDrop::~BackDrop() {
    XFreeGC(dpy, gc_tile);
    XFreePixmap(dpy, tilemap);
}

void BackDrop::InitFillStyle() {
    const int z = zoom_factor;
    tilemap = XCreatePixmap(dpy, RootWindow(dpy, scr), static_cast<unsigned>(z),
                            static_cast<unsigned>(z), DefaultDepth(dpy, scr));
    GC dgc = DefaultGC(dpy, scr);
    XSetForeground(dpy, dgc, bgpixel);
    XFillRectangle(dpy, tilemap, dgc, 0, 0, static_cast<unsigned>(z), static_cast<unsigned>(z));
    XSetForeground(dpy, dgc, toppixel);
    XDrawLine(dpy, tilemap, dgc, 0, 0, z - 2, 0);
    XDrawLine(dpy, tilemap, dgc, 0, 1, 0, z - 2);
    XSetForeground(dpy, dgc, botpixel);
    XDrawLine(dpy, tilemap, dgc, z - 1, 0, z - 1, z - 1);
    XDrawLine(dpy, tilemap, dgc, 0, z - 1, z - 2, z - 1);
    XSetTile(dpy, gc_tile, tilemap);
    XSetFillStyle(dpy, gc_tile, FillTiled);
}

void BackDrop::ExposeRegion(int x, int y, int w, int h) {
    // The buffer's corner stands for window point (x, y), so the tile origin moves back by that
    // much: with plates of 50 and x = 60, a plate begins at buffer column 40, which is window
    // column 100.
    XSetTSOrigin(dpy, gc_tile, -x, -y);
    XFillRectangle(dpy, mystack->dbmap, gc_tile, 0, 0, static_cast<unsigned>(w),
                   static_cast<unsigned>(h));
}

void BackDrop::ZoomView(int, int, int chg) {
    // Called before the stack changes zoom_factor: build the plate at the
    // new size.
    zoom_factor += chg;
    XFreePixmap(dpy, tilemap);
    InitFillStyle();
    zoom_factor -= chg;
}
