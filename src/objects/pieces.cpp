#include "objects/pieces.h"

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/fatal.h"
#include "base/handles.h"
#include "base/settings.h"
#include "base/x_limits.h"
#include "geom/mat2.h"
#include "geom/vec2.h"
#include "geom/vec2list.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"
#include "objects/imgbuff.h"
#include "objects/rotate.h"

GC BitmapPiece::gcb = nullptr;
int BitmapPiece::defer_images = 0;
GC PixmapPiece::gcp = nullptr;

namespace {

// A GC with the default values except that copies between pixmaps send no
// NoExpose events: every rebuild copies several times, and nothing in the
// program waits for those events.
GC create_quiet_gc(Drawable d) {
    XGCValues values;
    values.graphics_exposures = False;
    return XCreateGC(dpy, d, GCGraphicsExposures, &values);
}

// Window coordinate of a table position, truncated toward zero. A position
// far off any screen (a huge straight-setup gap, say) is held at a bound
// that X's 16-bit coordinates never come near, so the conversion and the
// arithmetic after it stay defined.
int window_coord(Real v) {
    const Real bound = 1 << 30;
    if (v > bound) return 1 << 30;
    if (!(v > -bound)) return -(1 << 30);  // NaN included
    return static_cast<int>(v);
}

// Pixels from the column (or row) of `lo` to that of `hi`, both truncated
// toward zero, or one more than any pixmap holds when the span is larger
// than that (an outline of absurd size, or not a number).
long long pixel_span(Real lo, Real hi) {
    const Real bound = kMaxXSide;
    if (!(lo > -bound && hi < bound && hi - lo < bound)) return kMaxXSide + 1LL;
    return static_cast<long long>(static_cast<int>(hi)) - static_cast<int>(lo) + 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// BitmapPiece

BitmapPiece::BitmapPiece()
    : winx(0), winy(0), offx(0), offy(0), width(1), height(1), tilemask(0) {}

BitmapPiece::~BitmapPiece() { DropBitmap(); }

void BitmapPiece::DropBitmap() {
    if (tilemask) {
        XFreePixmap(dpy, tilemask);
        tilemask = 0;
    }
}

void BitmapPiece::PositionChanged() {
    winx = window_coord(winpos.X()) - offx;
    winy = window_coord(winpos.Y()) - offy;
}

void BitmapPiece::DirectionChanged() {
    DropBitmap();
    RotatedFrame::DirectionChanged();
    Vec2List& poly = GetTPolyLine();
    Vec2 tl, br;
    poly.GetExtent(&tl, &br);
    require_x_size(pixel_span(tl.X(), br.X()), pixel_span(tl.Y(), br.Y()));
    const int x1 = static_cast<int>(tl.X());
    const int y1 = static_cast<int>(tl.Y());
    const int x2 = static_cast<int>(br.X());
    const int y2 = static_cast<int>(br.Y());
    offx = -x1;
    offy = -y1;
    winx = window_coord(winpos.X()) - offx;
    winy = window_coord(winpos.Y()) - offy;
    width = x2 - x1 + 1;
    height = y2 - y1 + 1;
    if (defer_images) return;

    tilemask = XCreatePixmap(dpy, RootWindow(dpy, scr), width, height, 1);
    if (!gcb) gcb = create_quiet_gc(tilemask);
    XSetForeground(dpy, gcb, 0);
    XFillRectangle(dpy, tilemask, gcb, 0, 0, width, height);
    XSetForeground(dpy, gcb, 1);

    const int n = poly.Len();
    XPoint fixed[85];
    std::vector<XPoint> heap;
    XPoint* pts = fixed;
    if (n > 85) {
        heap.resize(n);
        pts = heap.data();
    }
    for (int i = 0; i < n; ++i) {
        pts[i].x = static_cast<short>(static_cast<int>(poly[i].X() - tl.X()));
        pts[i].y = static_cast<short>(static_cast<int>(poly[i].Y() - tl.Y()));
    }
    if (n > 0) XFillPolygon(dpy, tilemask, gcb, pts, n, Complex, CoordModeOrigin);
}

void BitmapPiece::Redraw() {
    XSetClipMask(dpy, gc, tilemask);
    XSetClipOrigin(dpy, gc, winx, winy);
    XFillRectangle(dpy, win, gc, winx, winy, width, height);
}

// ---------------------------------------------------------------------------
// PixmapPiece

PixmapPiece::PixmapPiece() : tilemap(0) {
    if (!gcp) gcp = create_quiet_gc(RootWindow(dpy, scr));
}

PixmapPiece::~PixmapPiece() { DropPixmap(); }

void PixmapPiece::DropPixmap() {
    if (tilemap) {
        XFreePixmap(dpy, tilemap);
        tilemap = 0;
    }
}

void PixmapPiece::DirectionChanged() {
    DropPixmap();
    BitmapPiece::DirectionChanged();
    if (defer_images) return;
    tilemap = XCreatePixmap(dpy, RootWindow(dpy, scr), width, height, DefaultDepth(dpy, scr));
    if (windir == 0.0 && !itm && page == 0) {
        XCopyArea(dpy, pm->GetPixmap(), tilemap, gcp, static_cast<int>(center.X()) - offx,
                  static_cast<int>(center.Y()) - offy, width, height, 0, 0);
        return;
    }
    switch (texture_mode) {
        case 1: CreateTilemap8(); break;
        case 2: CreateTilemap16(); break;
        default: CreateTilemap32(); break;
    }
}

void PixmapPiece::CreateTilemap8() { CreateTilemap<uint8_t>(); }
void PixmapPiece::CreateTilemap16() { CreateTilemap<uint16_t>(); }
void PixmapPiece::CreateTilemap32() { CreateTilemap<uint32_t>(); }

template <class Pixel>
void PixmapPiece::CreateTilemap() {
    double cx = center.X(), cy = center.Y();
    if (page != 0 && pm->IsTwinPixmap()) cy += pm->XHeight();
    XImage* out = img_buf->Init(width, height, sizeof(Pixel));

    TextureMapping map;
    if (itm) {
        // The flip transform is linear: its columns are the step vectors.
        const Vec2 ex = (*itm) * Vec2(1, 0);
        const Vec2 ey = (*itm) * Vec2(0, 1);
        map = texture_mapping_matrix(cx, cy, offx, offy, ex.X(), ey.X(), ex.Y(), ey.Y());
    } else {
        map = texture_mapping_turned(cx, cy, offx, offy, windir, page);
    }

    XImage* src_image = pm->GetImage();
    TextureSource src;
    src.data = reinterpret_cast<const unsigned char*>(src_image->data);
    src.bytes_per_line = src_image->bytes_per_line;
    src.width = src_image->width;
    src.height = src_image->height;
    src.offset_bytes = pm->OffsetBytes();
    TextureTarget dst;
    dst.data = reinterpret_cast<unsigned char*>(out->data);
    dst.bytes_per_line = out->bytes_per_line;
    dst.width = width;
    dst.height = height;
    map_texture<Pixel>(src, dst, map);

    img_buf->PutImage(dpy, tilemap, DefaultGC(dpy, scr), 0, 0, 0, 0, width, height);
}

void PixmapPiece::Redraw() {
    XSetClipMask(dpy, gc, tilemask);
    XSetClipOrigin(dpy, gc, winx, winy);
    XCopyArea(dpy, tilemap, win, gc, 0, 0, width, height, winx, winy);
}

// ---------------------------------------------------------------------------
// ShadowedPiece

ShadowedPiece::ShadowedPiece() : shadowmask(0), shadowmap(0), swidth(0), sheight(0) {
    if (!gcp) gcp = create_quiet_gc(RootWindow(dpy, scr));
}

ShadowedPiece::~ShadowedPiece() { DropPixmap(); }

void ShadowedPiece::DropPixmap() {
    if (shadowmap) {
        XFreePixmap(dpy, shadowmap);
        shadowmap = 0;
        XFreePixmap(dpy, shadowmask);
        shadowmask = 0;
    }
}

int ShadowedPiece::ShadowSize() { return shadow_size; }

void ShadowedPiece::DirectionChanged() {
    DropPixmap();
    PixmapPiece::DirectionChanged();
    const long long border = shadow_size > 0 ? shadow_size : 0;
    require_x_size(width + 2 * border, height + 2 * border);
    const int s = static_cast<int>(border);
    swidth = width + 2 * s;
    sheight = height + 2 * s;
    if (defer_images) return;
    const Window root = RootWindow(dpy, scr);

    shadowmask = XCreatePixmap(dpy, root, swidth, sheight, 1);
    XSetForeground(dpy, gcb, 0);
    XFillRectangle(dpy, shadowmask, gcb, 0, 0, swidth, sheight);
    XSetFunction(dpy, gcb, GXor);
    for (int i = 0; i <= 2 * s; ++i)
        XCopyArea(dpy, tilemask, shadowmask, gcb, 0, 0, width, height, i, i);
    XSetFunction(dpy, gcb, GXcopy);

    shadowmap = XCreatePixmap(dpy, root, swidth, sheight, DefaultDepth(dpy, scr));
    XSetClipMask(dpy, gc, tilemask);
    XSetForeground(dpy, gc, WhitePixel(dpy, scr));
    for (int i = 0; i < s; ++i) {
        XSetClipOrigin(dpy, gc, i, i);
        XFillRectangle(dpy, shadowmap, gc, i, i, width, height);
    }
    XSetForeground(dpy, gc, BlackPixel(dpy, scr));
    for (int i = s + 1; i <= 2 * s; ++i) {
        XSetClipOrigin(dpy, gc, i, i);
        XFillRectangle(dpy, shadowmap, gc, i, i, width, height);
    }
    XSetClipOrigin(dpy, gc, s, s);
    XCopyArea(dpy, tilemap, shadowmap, gc, 0, 0, width, height, s, s);
}

int ShadowedPiece::IsInside(int x, int y) {
    const int px = x - winx, py = y - winy;
    if (px < 0 || py < 0 || px >= swidth || py >= sheight || !shadowmask) return 0;
    XImage* img = XGetImage(dpy, shadowmask, px, py, 1, 1, 1, XYPixmap);
    if (!img) return 0;
    const int bit = XGetPixel(img, 0, 0) ? 1 : 0;
    XDestroyImage(img);
    return bit;
}

void ShadowedPiece::Redraw() {
    XSetClipMask(dpy, gc, shadowmask);
    XSetClipOrigin(dpy, gc, winx, winy);
    XCopyArea(dpy, shadowmap, win, gc, 0, 0, swidth, sheight, winx, winy);
}

// ---------------------------------------------------------------------------
// WindowPiece

WindowPiece::WindowPiece() : swin(0) {}

WindowPiece::~WindowPiece() {
    if (swin) XDestroyWindow(dpy, swin);
    swin = 0;
}

void WindowPiece::CreateWindow() {
    const unsigned long background = port->GetMapper()->alloc_named_color("grey50");
    swin = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), winx, winy, swidth, sheight, 0,
                               WhitePixel(dpy, scr), background);
    XSetWindowAttributes attr;
    attr.bit_gravity = StaticGravity;
    attr.override_redirect = True;
    XChangeWindowAttributes(dpy, swin, CWBitGravity | CWOverrideRedirect, &attr);
    XSelectInput(dpy, swin,
                 KeyPressMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                     ButtonMotionMask | ExposureMask);
}

void WindowPiece::PositionChanged() {
    BitmapPiece::PositionChanged();
    if (shapes && swin) XMoveWindow(dpy, swin, winx, winy);
}

void WindowPiece::DirectionChanged() {
    ShadowedPiece::DirectionChanged();
    if (!shapes || defer_images) return;
    if (!swin) {
        CreateWindow();
        XShapeCombineMask(dpy, swin, ShapeBounding, 0, 0, shadowmask, ShapeSet);
        XMapRaised(dpy, swin);
    } else {
        XMoveResizeWindow(dpy, swin, winx, winy, swidth, sheight);
        XShapeCombineMask(dpy, swin, ShapeBounding, 0, 0, shadowmask, ShapeSet);
    }
    Redraw();
}

void WindowPiece::Redraw() {
    XSetClipMask(dpy, gc, shadowmask);
    XSetClipOrigin(dpy, gc, 0, 0);
    XCopyArea(dpy, shadowmap, swin, gc, 0, 0, swidth, sheight, 0, 0);
}
