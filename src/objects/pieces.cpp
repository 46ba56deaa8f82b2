#include "objects/pieces.h"

#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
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
#include "objects/tile_raster.h"
#include "stack/composite.h"
#include "stack/stack.h"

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

// The shared GCs belong to the connection they were made on; on another
// one (a process that opens the table on a second server) they are made
// anew, as an id of one server means nothing, or something else, on another.
Display* shared_gcs_display = nullptr;
void forget_gcs_of_other_connection() {
    if (shared_gcs_display == dpy) return;
    shared_gcs_display = dpy;
    BitmapPiece::gcb = nullptr;
    PixmapPiece::gcp = nullptr;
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

void BitmapPiece::PlaceOutline() {
    RotatedFrame::DirectionChanged();
    Vec2 tl, br;
    GetTPolyLine().GetExtent(&tl, &br);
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
}

void BitmapPiece::DirectionChanged() {
    DropBitmap();
    PlaceOutline();
    Vec2List& poly = GetTPolyLine();
    Vec2 tl, br;
    poly.GetExtent(&tl, &br);
    if (defer_images) return;

    tilemask = XCreatePixmap(dpy, RootWindow(dpy, scr), width, height, 1);
    forget_gcs_of_other_connection();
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
    forget_gcs_of_other_connection();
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

namespace {

// Large composites of groups that went (absorbed by a join, say) kept for
// the next group that grows: a fresh pixmap of that size costs the server
// more to map in than to clear. Ids belong to one connection, and the
// spares go with the last tile (before the table closes its connection).
struct SpareComposite {
    Pixmap map = 0;
    int w = 0, h = 0;
    bool clear = false;  // every pixel transparent
};
Display* spares_display = nullptr;
SpareComposite spares[4];
bool face_spares_made = false;
const long long kSpareFrom = 256 * 256;
// What the composites made in advance may cost the server at most.
const long long kFaceSpareBytes = 64LL << 20;

// A cleared composite made while the program is idle, for the next group
// that grows past its room into something of about its size: that growth
// would otherwise meet the page faults of a fresh pixmap in the server
// during its drop. It is made twice as wide and high as the last growth
// (within the face), wanted_w x wanted_h (0: none wanted).
SpareComposite growth_spare;
int wanted_w = 0, wanted_h = 0;
// Whether a spare was taken since the face spares were last made: when
// idle they are made again where they went.
bool spare_taken = false;

void forget_spares_of_other_connection() {
    if (spares_display == dpy) return;
    spares_display = dpy;
    face_spares_made = false;
    for (SpareComposite& c : spares) c = SpareComposite{};
    growth_spare = SpareComposite{};
    wanted_w = wanted_h = 0;
    spare_taken = false;
}

long long area(int w, int h) { return static_cast<long long>(w) * h; }

// Keeps the pixmap, in place of the smallest spare if it is larger, or
// frees it.
void offer_spare(Pixmap map, int w, int h) {
    forget_spares_of_other_connection();
    SpareComposite* least = &spares[0];
    for (SpareComposite& c : spares)
        if (area(c.w, c.h) < area(least->w, least->h)) least = &c;
    if (area(w, h) < kSpareFrom || area(w, h) <= area(least->w, least->h)) {
        XFreePixmap(dpy, map);
        return;
    }
    if (least->map) XFreePixmap(dpy, least->map);
    *least = SpareComposite{map, w, h, false};
}

// The smallest spare of at least w x h, taken out of the spares, or none.
// A spare more than twice as large is kept for a larger group: a small
// one would hold it long, and the large one would then grow into fresh
// memory.
SpareComposite take_spare(int w, int h) {
    forget_spares_of_other_connection();
    SpareComposite* best = nullptr;
    for (SpareComposite& c : spares)
        if (c.map && c.w >= w && c.h >= h && area(c.w, c.h) <= 2 * area(w, h) &&
            (!best || area(c.w, c.h) < area(best->w, best->h)))
            best = &c;
    if (!best) return SpareComposite{};
    const SpareComposite got = *best;
    *best = SpareComposite{};
    spare_taken = true;
    return got;
}

// The growth spare, for a growth to w x h that needs a quarter of it or
// more; else none.
SpareComposite take_growth_spare(int w, int h) {
    forget_spares_of_other_connection();
    SpareComposite& c = growth_spare;
    if (!c.map || c.w < w || c.h < h || area(c.w, c.h) > 4 * area(w, h)) return SpareComposite{};
    const SpareComposite got = c;
    c = SpareComposite{};
    return got;
}

// Frees the spares, when the connection they belong to is still the one.
void free_spares() {
    for (SpareComposite* c : {&spares[0], &spares[1], &spares[2], &spares[3], &growth_spare}) {
        if (c->map && dpy && spares_display == dpy) XFreePixmap(dpy, c->map);
        *c = SpareComposite{};
    }
    wanted_w = wanted_h = 0;
    face_spares_made = false;
}

// A composite of w x h, every pixel transparent.
SpareComposite cleared_composite(const CompositeFormats* f, int w, int h) {
    const SpareComposite c{XCreatePixmap(dpy, RootWindow(dpy, scr), w, h, 32), w, h, true};
    const XRenderColor clear = {0, 0, 0, 0};
    const Picture pic = XRenderCreatePicture(dpy, c.map, f->argb, 0, nullptr);
    XRenderFillRectangle(dpy, PictOpSrc, pic, &clear, 0, 0, w, h);
    XRenderFreePicture(dpy, pic);
    return c;
}

// Once per connection, while the tiles are built: composites of the
// picture face's size with the shadow, cleared, as the spares (within a
// budget of server memory). A group
// that comes to cover a quarter of the face grows into the whole face, and
// a fresh pixmap that large costs the server its page faults during that
// drop; made now, they cost it here.
void make_face_spares(const CompositeFormats* f, int fw, int fh) {
    forget_spares_of_other_connection();
    if (face_spares_made) return;
    face_spares_made = true;
    if (!fits_x_size(fw, fh) || area(fw, fh) < kSpareFrom) return;
    for (SpareComposite& c : spares) {
        const long long made = &c - spares;
        if (area(fw, fh) * 4 * (made + 1) > kFaceSpareBytes) break;
        if (!c.map) c = cleared_composite(f, fw, fh);
    }
}

int live_pieces = 0;

}  // namespace

void MakeSpareForGrowth() {
    if (!dpy) return;
    forget_spares_of_other_connection();
    if (live_pieces == 0) return;
    const CompositeFormats* f = composite_formats();
    if (spare_taken && face_spares_made && f && pm) {
        spare_taken = false;
        face_spares_made = false;
        const int s = shadow_size > 0 ? shadow_size : 0;
        make_face_spares(f, pm->XWidth() / std::max(1, pm->XMult()) + 1 + 2 * s, pm->XHeight() + 1 + 2 * s);
    }
    if (!wanted_w || !wanted_h) return;
    const int w = wanted_w, h = wanted_h;
    wanted_w = wanted_h = 0;
    if (!f || !fits_x_size(w, h)) return;
    SpareComposite& c = growth_spare;
    if (c.map && c.w >= w && c.h >= h) return;
    if (c.map) XFreePixmap(dpy, c.map);
    c = cleared_composite(f, w, h);
}

// ---------------------------------------------------------------------------
// ShadowedPiece

ShadowedPiece::ShadowedPiece()
    : shadowmask(0), shadowmap(0), compositemap(0), composite(0), swidth(0), sheight(0) {
    forget_gcs_of_other_connection();
    if (!gcp) gcp = create_quiet_gc(RootWindow(dpy, scr));
    ++live_pieces;
}

ShadowedPiece::~ShadowedPiece() {
    DropPixmap();
    if (--live_pieces == 0) free_spares();
}


void ShadowedPiece::DropPixmap() {
    if (composite) {
        XRenderFreePicture(dpy, composite);
        composite = 0;
        if (group.lean) {
            const int s = shadow_size > 0 ? shadow_size : 0;
            offer_spare(compositemap, group.cw + 2 * s, group.ch + 2 * s);
        } else {
            XFreePixmap(dpy, compositemap);
        }
        compositemap = 0;
    }
    if (shadowmap) {
        XFreePixmap(dpy, shadowmap);
        shadowmap = 0;
    }
    if (shadowmask) {
        XFreePixmap(dpy, shadowmask);
        shadowmask = 0;
    }
}

int ShadowedPiece::ShadowSize() { return shadow_size; }

int ShadowedPiece::SizeRelief() {
    const long long border = shadow_size > 0 ? shadow_size : 0;
    require_x_size(width + 2 * border, height + 2 * border);
    const int s = static_cast<int>(border);
    swidth = width + 2 * s;
    sheight = height + 2 * s;
    return s;
}

void ShadowedPiece::PlaceOutline() {
    BitmapPiece::PlaceOutline();
    SizeRelief();
}

void ShadowedPiece::DropImages() {
    DropPixmap();
    PixmapPiece::DropPixmap();
    DropBitmap();
}

void ShadowedPiece::DirectionChanged() {
    DropPixmap();
    if (GroupFrameApplies() && !defer_images) {
        BuildGroup();
        return;
    }
    group = GroupFrame{};
    PixmapPiece::DirectionChanged();
    const int s = SizeRelief();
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
    if (!shapes) CreateComposite();
}

// The relief inside the relief mask, transparent outside: painted over the
// table it sets exactly the pixels a copy through the mask would set.
void ShadowedPiece::CreateComposite() {
    const CompositeFormats* f = composite_formats();
    if (!f) return;
    if (pm) {
        const int s = shadow_size > 0 ? shadow_size : 0;
        make_face_spares(f, pm->XWidth() / std::max(1, pm->XMult()) + 1 + 2 * s, pm->XHeight() + 1 + 2 * s);
    }
    compositemap = XCreatePixmap(dpy, RootWindow(dpy, scr), swidth, sheight, 32);
    composite = XRenderCreatePicture(dpy, compositemap, f->argb, 0, nullptr);
    const Picture src = XRenderCreatePicture(dpy, shadowmap, f->screen, 0, nullptr);
    const Picture mask = XRenderCreatePicture(dpy, shadowmask, f->mask, 0, nullptr);
    XRenderComposite(dpy, PictOpSrc, src, mask, composite, 0, 0, 0, 0, 0, 0, swidth, sheight);
    XRenderFreePicture(dpy, mask);
    XRenderFreePicture(dpy, src);
}

bool ShadowedPiece::CanPaintOnCanvas() {
    if (shapes || defer_images || !pm || GroupFrameApplies() || !argb_converter().bytes) return false;
    XImage* image = pm->GetImage();
    if (!image || image->bits_per_pixel != 8 * argb_converter().bytes) return false;
    GetTPolyLine();  // the turned outline, current before other threads read it
    return true;
}

void ShadowedPiece::PaintOnCanvas(const TableCanvas& canvas) {
    const int s = shadow_size > 0 ? shadow_size : 0;
    if (winx >= canvas.left + canvas.width || winx + swidth <= canvas.left || winy >= canvas.row_end ||
        winy + sheight <= canvas.row_begin || !canvas_open(canvas, winx, winx + swidth, winy, winy + sheight))
        return;
    // The outline in mask pixels, as the mask's polygon fill takes it.
    thread_local std::vector<int> xs, ys;
    Vec2List& poly = GetTPolyLine();
    Vec2 tl, br;
    poly.GetExtent(&tl, &br);
    const int n = poly.Len();
    xs.resize(n);
    ys.resize(n);
    for (int i = 0; i < n; ++i) {
        xs[i] = static_cast<short>(static_cast<int>(poly[i].X() - tl.X()));
        ys[i] = static_cast<short>(static_cast<int>(poly[i].Y() - tl.Y()));
    }
    TileRaster t{};
    t.xs = xs.data();
    t.ys = ys.data();
    t.points = n;
    t.width = width;
    t.height = height;
    t.shadow = s;
    t.left = winx;
    t.top = winy;
    const XImage* image = pm->GetImage();
    t.src.data = reinterpret_cast<const unsigned char*>(image->data);
    t.src.bytes_per_line = image->bytes_per_line;
    t.src.width = image->width;
    t.src.height = image->height;
    t.src.offset_bytes = pm->OffsetBytes();
    t.copy = windir == 0.0 && !itm && page == 0;
    if (t.copy) {
        t.copy_x = static_cast<int>(center.X()) - offx;
        t.copy_y = static_cast<int>(center.Y()) - offy;
    } else {
        double cx = center.X(), cy = center.Y();
        if (page != 0 && pm->IsTwinPixmap()) cy += pm->XHeight();
        if (itm) {
            const Vec2 ex = (*itm) * Vec2(1, 0);
            const Vec2 ey = (*itm) * Vec2(0, 1);
            t.map = texture_mapping_matrix(cx, cy, offx, offy, ex.X(), ey.X(), ex.Y(), ey.Y());
        } else {
            t.map = texture_mapping_turned(cx, cy, offx, offy, windir, page);
        }
    }
    paint_tile_raster(t, argb_converter(), canvas);
}

int ShadowedPiece::IsInside(int x, int y) {
    const int px = x - winx, py = y - winy;
    if (px < 0 || py < 0 || px >= swidth || py >= sheight || !shadowmask) return 0;
    XImage* img = XGetImage(dpy, shadowmask, px + group.rx, py + group.ry, 1, 1, 1, XYPixmap);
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

bool WindowPiece::hold_windows = false;
bool WindowPiece::background_known = false;
unsigned long WindowPiece::background = 0;

void WindowPiece::HoldWindows(bool hold) {
    hold_windows = hold;
    background_known = false;
}

WindowPiece::WindowPiece() : swin(0), mapped(false) {}

WindowPiece::~WindowPiece() { DestroyWindow(); }

void WindowPiece::CreateWindow() {
    // "grey50" costs two round trips; a build of many held windows asks once.
    if (!background_known) background = port->GetMapper()->alloc_named_color("grey50");
    background_known = hold_windows;
    XSetWindowAttributes attr;
    attr.background_pixel = background;
    attr.border_pixel = WhitePixel(dpy, scr);
    attr.bit_gravity = StaticGravity;
    attr.override_redirect = True;
    attr.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | EnterWindowMask |
                      ButtonMotionMask | ExposureMask;
    swin = XCreateWindow(dpy, RootWindow(dpy, scr), winx, winy, swidth, sheight, 0, CopyFromParent,
                         InputOutput, CopyFromParent,
                         CWBackPixel | CWBorderPixel | CWBitGravity | CWOverrideRedirect | CWEventMask,
                         &attr);
}

void WindowPiece::PositionChanged() {
    BitmapPiece::PositionChanged();
    if (shapes && swin) XMoveWindow(dpy, swin, winx, winy);
}

void WindowPiece::DirectionChanged() {
    ShadowedPiece::DirectionChanged();
    if (!shapes || defer_images) return;
    // The window's background is the tile's picture: the server paints
    // what a mapping or a move uncovers at once, instead of the grey that
    // shows until the program answers the exposure.
    if (!swin) {
        CreateWindow();
        XShapeCombineMask(dpy, swin, ShapeBounding, 0, 0, shadowmask, ShapeSet);
        XSetWindowBackgroundPixmap(dpy, swin, shadowmap);
        if (hold_windows) return;  // painted by the exposure of its mapping
        XMapRaised(dpy, swin);
        mapped = true;
    } else {
        XMoveResizeWindow(dpy, swin, winx, winy, swidth, sheight);
        XShapeCombineMask(dpy, swin, ShapeBounding, 0, 0, shadowmask, ShapeSet);
        XSetWindowBackgroundPixmap(dpy, swin, shadowmap);
        if (!mapped) return;
    }
    Redraw();
}

void WindowPiece::ShowWindow(bool raise) {
    if (!swin || mapped) return;
    if (raise) XMapRaised(dpy, swin);
    else XMapWindow(dpy, swin);
    mapped = true;
}

void WindowPiece::HideWindow() {
    if (!swin || !mapped) return;
    XUnmapWindow(dpy, swin);
    mapped = false;
}

void WindowPiece::DestroyWindow() {
    if (swin) XDestroyWindow(dpy, swin);
    swin = 0;
    mapped = false;
}

void WindowPiece::Redraw() { RedrawArea(0, 0, swidth, sheight); }

void WindowPiece::RedrawArea(int x, int y, int w, int h) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, swidth), y1 = std::min(y + h, sheight);
    if (x1 <= x0 || y1 <= y0 || !shadowmap) return;
    // No clip mask: the window's shape is the relief mask, and the server
    // clips every drawing in the window to it.
    XCopyArea(dpy, shadowmap, swin, gcp, x0, y0, x1 - x0, y1 - y0, x0, y0);
}

// ---------------------------------------------------------------------------
// ShadowedPiece: groups drawn in an anchored frame

namespace {

// An outline point snapped to 1/2^20 pixel: the same image point reached
// through different centres (a tile's, a group's) rounds to the same value.
Real snapped(Real v) { return std::nearbyint(v * 1048576.0) / 1048576.0; }

// The anchor-relative pixel of image coordinate v for anchor pixel a.
int anchor_pixel(Real v, int a) {
    const Real d = std::floor(snapped(v) - a);
    if (!(d > -(1 << 30))) return -(1 << 30);  // NaN included
    if (d > (1 << 30)) return 1 << 30;
    return static_cast<int>(d);
}

// The window pixel (column or row) that shows an anchor at window
// position v. A position a hair below a whole pixel counts as that pixel:
// the anchors of groups that lie together are whole pixels apart, and a
// rounding error in one of them must not draw it a pixel away from the
// others (a join of the two would then repaint one of them whole).
int anchor_column(Real v) { return window_coord(std::floor(v + 1e-6)); }

struct PixelOutline {
    std::vector<int> x, y;
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // the box of the points
};

PixelOutline pixel_outline(const Vec2List& outline, const Vec2& centre, int ax, int ay) {
    PixelOutline o;
    const int n = outline.Len();
    o.x.resize(n);
    o.y.resize(n);
    for (int k = 0; k < n; ++k) {
        o.x[k] = anchor_pixel(centre.X() + outline[k].X(), ax);
        o.y[k] = anchor_pixel(centre.Y() + outline[k].Y(), ay);
        if (k == 0 || o.x[k] < o.x0) o.x0 = o.x[k];
        if (k == 0 || o.x[k] > o.x1) o.x1 = o.x[k];
        if (k == 0 || o.y[k] < o.y0) o.y0 = o.y[k];
        if (k == 0 || o.y[k] > o.y1) o.y1 = o.y[k];
    }
    return o;
}

// Fills the outline, moved by (-fx0, -fy0), into a depth-1 pixmap with gcb.
void fill_pixel_outline(Pixmap mask, const PixelOutline& o, int fx0, int fy0) {
    const int n = static_cast<int>(o.x.size());
    if (n == 0) return;
    std::vector<XPoint> pts(n);
    for (int k = 0; k < n; ++k) {
        pts[k].x = static_cast<short>(o.x[k] - fx0);
        pts[k].y = static_cast<short>(o.y[k] - fy0);
    }
    XSetForeground(dpy, BitmapPiece::gcb, 1);
    XFillPolygon(dpy, mask, BitmapPiece::gcb, pts.data(), n, Complex, CoordModeOrigin);
}

// r clipped to (x, y, w, h); false when nothing is left.
bool clip_rect(int* rx, int* ry, int* rw, int* rh, int x, int y, int w, int h) {
    const int x0 = std::max(*rx, x), y0 = std::max(*ry, y);
    const int x1 = std::min(*rx + *rw, x + w), y1 = std::min(*ry + *rh, y + h);
    if (x1 <= x0 || y1 <= y0) return false;
    *rx = x0;
    *ry = y0;
    *rw = x1 - x0;
    *rh = y1 - y0;
    return true;
}

}  // namespace

bool ShadowedPiece::GroupImageOrigin(int* image_x, int* image_y, int* room_x, int* room_y) const {
    if (!group.valid || !tilemask) return false;
    *image_x = group.ax + group.fx0;
    *image_y = group.ay + group.fy0;
    *room_x = group.rx;
    *room_y = group.ry;
    return true;
}

bool ShadowedPiece::GroupFrameApplies() const {
    return join_count > 1 && windir == 0.0 && page == 0 && !ftvl && !itm && pm && HasOutline();
}

void ShadowedPiece::BuildGroup() {
    RotatedFrame::DirectionChanged();  // the turned outline stays current
    PixmapPiece::DropPixmap();
    DropBitmap();
    if (!group.valid) {
        group.valid = true;
        group.ax = static_cast<int>(std::floor(center.X()));
        group.ay = static_cast<int>(std::floor(center.Y()));
        group.dx = window_coord(winpos.X()) - anchor_column(winpos.X() + (group.ax - center.X()));
        group.dy = window_coord(winpos.Y()) - anchor_column(winpos.Y() + (group.ay - center.Y()));
    }
    const PixelOutline o = pixel_outline(GetPolyLine(), center, group.ax, group.ay);
    group.fx0 = o.x0;
    group.fy0 = o.y0;
    width = o.x1 - o.x0 + 1;
    height = o.y1 - o.y0 + 1;
    group.rx = group.ry = 0;
    group.cw = width;
    group.ch = height;
    offx = group.dx - group.fx0;
    offy = group.dy - group.fy0;
    winx = window_coord(winpos.X()) - offx;
    winy = window_coord(winpos.Y()) - offy;
    const int s = shadow_size > 0 ? shadow_size : 0;
    swidth = width + 2 * s;
    sheight = height + 2 * s;

    const Window root = RootWindow(dpy, scr);
    tilemask = XCreatePixmap(dpy, root, width, height, 1);
    forget_gcs_of_other_connection();
    if (!gcb) gcb = create_quiet_gc(tilemask);
    XSetForeground(dpy, gcb, 0);
    XFillRectangle(dpy, tilemask, gcb, 0, 0, width, height);
    fill_pixel_outline(tilemask, o, group.fx0, group.fy0);
    shadowmask = XCreatePixmap(dpy, root, swidth, sheight, 1);
    // Where tiles composite, the relief is built straight into the
    // composite from the mask and the table's picture.
    const CompositeFormats* f = shapes ? nullptr : composite_formats();
    group.lean = f != nullptr;
    if (group.lean) {
        compositemap = XCreatePixmap(dpy, root, swidth, sheight, 32);
        composite = XRenderCreatePicture(dpy, compositemap, f->argb, 0, nullptr);
        RebuildLeanRelief({XRectangle{0, 0, static_cast<unsigned short>(swidth), static_cast<unsigned short>(sheight)}});
        return;
    }
    tilemap = XCreatePixmap(dpy, root, width, height, DefaultDepth(dpy, scr));
    XCopyArea(dpy, pm->GetPixmap(), tilemap, gcp, group.ax + group.fx0, group.ay + group.fy0, width, height,
              0, 0);
    shadowmap = XCreatePixmap(dpy, root, swidth, sheight, DefaultDepth(dpy, scr));
    RebuildRelief(0, 0, swidth, sheight);
}

void ShadowedPiece::RebuildRelief(int rx, int ry, int rw, int rh) {
    if (!clip_rect(&rx, &ry, &rw, &rh, 0, 0, swidth, sheight)) return;
    const int s = shadow_size > 0 ? shadow_size : 0;
    XSetForeground(dpy, gcb, 0);
    XFillRectangle(dpy, shadowmask, gcb, rx, ry, rw, rh);
    XSetFunction(dpy, gcb, GXor);
    for (int i = 0; i <= 2 * s; ++i) {
        int x = rx - i, y = ry - i, w = rw, h = rh;
        if (clip_rect(&x, &y, &w, &h, 0, 0, width, height))
            XCopyArea(dpy, tilemask, shadowmask, gcb, x, y, w, h, x + i, y + i);
    }
    XSetFunction(dpy, gcb, GXcopy);

    // The same sequence as a whole rebuild, each step cut to the rectangle:
    // every pixel ends with the value of the last step that covers it. The
    // clip mask is the part of the mask the steps can reach, so that the
    // server turns a small bitmap into a region, not the whole group's.
    const int cx = rx - 2 * s, cy = ry - 2 * s, cw = rw + 2 * s, ch = rh + 2 * s;
    const Pixmap clip = XCreatePixmap(dpy, RootWindow(dpy, scr), cw, ch, 1);
    XSetForeground(dpy, gcb, 0);
    XFillRectangle(dpy, clip, gcb, 0, 0, cw, ch);
    {
        int x = cx, y = cy, w = cw, h = ch;
        if (clip_rect(&x, &y, &w, &h, 0, 0, width, height))
            XCopyArea(dpy, tilemask, clip, gcb, x, y, w, h, x - cx, y - cy);
    }
    XSetClipMask(dpy, gc, clip);
    for (int i = 0; i <= 2 * s; ++i) {
        if (i == s) continue;
        int x = rx, y = ry, w = rw, h = rh;
        if (!clip_rect(&x, &y, &w, &h, i, i, width, height)) continue;
        XSetForeground(dpy, gc, i < s ? WhitePixel(dpy, scr) : BlackPixel(dpy, scr));
        XSetClipOrigin(dpy, gc, cx + i, cy + i);
        XFillRectangle(dpy, shadowmap, gc, x, y, w, h);
    }
    int x = rx, y = ry, w = rw, h = rh;
    if (clip_rect(&x, &y, &w, &h, s, s, width, height)) {
        XSetClipOrigin(dpy, gc, cx + s, cy + s);
        XCopyArea(dpy, tilemap, shadowmap, gc, x - s, y - s, w, h, x, y);
    }
    XSetClipMask(dpy, gc, None);
    XFreePixmap(dpy, clip);
}

namespace {

// A 1 x 1 picture of `pixel` in the screen's format, repeated over any
// area: the white and black of the relief reach the composite as the same
// pixel values that a fill of the screen's depth converts.
Picture screen_pixel_picture(const CompositeFormats* f, unsigned long pixel, Pixmap* map) {
    *map = XCreatePixmap(dpy, RootWindow(dpy, scr), 1, 1, DefaultDepth(dpy, scr));
    XSetForeground(dpy, PixmapPiece::gcp, pixel);
    XFillRectangle(dpy, *map, PixmapPiece::gcp, 0, 0, 1, 1);
    XRenderPictureAttributes a;
    a.repeat = RepeatNormal;
    return XRenderCreatePicture(dpy, *map, f->screen, CPRepeat, &a);
}

// The composite's pixel values of the screen's white and black (what a
// composite of them gives, read back once), and a GC for depth-32
// pixmaps; per connection.
struct ReliefPixels {
    Display* display = nullptr;
    GC gc = nullptr;
    unsigned long white = 0, black = 0;
};

const ReliefPixels& relief_pixels(const CompositeFormats* f, Drawable depth32) {
    static ReliefPixels px;
    if (px.display == dpy && px.gc) return px;
    px.display = dpy;
    px.gc = create_quiet_gc(depth32);
    const Pixmap probe = XCreatePixmap(dpy, RootWindow(dpy, scr), 2, 1, 32);
    const Picture to = XRenderCreatePicture(dpy, probe, f->argb, 0, nullptr);
    Pixmap white_map, black_map;
    const Picture white = screen_pixel_picture(f, WhitePixel(dpy, scr), &white_map);
    const Picture black = screen_pixel_picture(f, BlackPixel(dpy, scr), &black_map);
    XRenderComposite(dpy, PictOpSrc, white, None, to, 0, 0, 0, 0, 0, 0, 1, 1);
    XRenderComposite(dpy, PictOpSrc, black, None, to, 0, 0, 0, 0, 1, 0, 1, 1);
    XImage* img = XGetImage(dpy, probe, 0, 0, 2, 1, AllPlanes, ZPixmap);
    if (img) {
        px.white = XGetPixel(img, 0, 0);
        px.black = XGetPixel(img, 1, 0);
        XDestroyImage(img);
    }
    XRenderFreePicture(dpy, white);
    XRenderFreePicture(dpy, black);
    XFreePixmap(dpy, white_map);
    XFreePixmap(dpy, black_map);
    XRenderFreePicture(dpy, to);
    XFreePixmap(dpy, probe);
    return px;
}

}  // namespace

void ShadowedPiece::RebuildHeldRelief() {
    hold_relief = false;
    std::vector<XRectangle> rects;
    rects.swap(held_relief);
    if (!rects.empty()) RebuildLeanRelief(std::move(rects));
}

void ShadowedPiece::RebuildLeanRelief(std::vector<XRectangle> rects) {
    if (hold_relief) {
        held_relief.insert(held_relief.end(), rects.begin(), rects.end());
        return;
    }
    // To pixmap coordinates, each cut to the relief's box.
    size_t n = 0;
    int bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
    for (const XRectangle& r : rects) {
        int x = r.x, y = r.y, w = r.width, h = r.height;
        if (!clip_rect(&x, &y, &w, &h, 0, 0, swidth, sheight)) continue;
        x += group.rx;
        y += group.ry;
        if (n == 0 || x < bx1) bx1 = x;
        if (n == 0 || y < by1) by1 = y;
        if (n == 0 || x + w > bx2) bx2 = x + w;
        if (n == 0 || y + h > by2) by2 = y + h;
        rects[n++] = XRectangle{static_cast<short>(x), static_cast<short>(y), static_cast<unsigned short>(w),
                                static_cast<unsigned short>(h)};
    }
    const CompositeFormats* f = composite_formats();
    if (n == 0 || !f || !composite) return;
    rects.resize(n);
    const int s = shadow_size > 0 ? shadow_size : 0;
    const int bw = bx2 - bx1, bh = by2 - by1;
    const int cw = group.cw, ch = group.ch;

    // The relief mask: the mask moved by 0 to 2s pixels down and right,
    // or-ed, inside the rectangles (a clip of rectangles costs the server
    // no bitmap conversion).
    XSetClipRectangles(dpy, gcb, 0, 0, rects.data(), static_cast<int>(n), Unsorted);
    XSetForeground(dpy, gcb, 0);
    XFillRectangle(dpy, shadowmask, gcb, bx1, by1, bw, bh);
    XSetFunction(dpy, gcb, GXor);
    for (int i = 0; i <= 2 * s; ++i) {
        int x = bx1 - i, y = by1 - i, w = bw, h = bh;
        if (clip_rect(&x, &y, &w, &h, 0, 0, cw, ch)) XCopyArea(dpy, tilemask, shadowmask, gcb, x, y, w, h, x + i, y + i);
    }
    XSetFunction(dpy, gcb, GXcopy);
    XSetClipMask(dpy, gcb, None);

    // The relief as the clip-mask path paints it, step by step through the
    // mask moved by i: white for i < s, black for i > s, then the picture
    // at s; every pixel keeps the last step that covers it. So a pixel
    // shows the picture where the mask moved by s is set, else black where
    // a later step's mask is, else white where an earlier one's is, else
    // nothing. These parts are worked out as bitmaps of the rectangles'
    // box (cheap depth-1 copies); the picture is copied over the
    // rectangles and each other part filled through its bitmap as a
    // stipple, which costs the server far less than a composite through
    // a 1-bit mask.
    const Window root = RootWindow(dpy, scr);
    const Pixmap black_part = XCreatePixmap(dpy, root, bw, bh, 1);
    const Pixmap white_part = XCreatePixmap(dpy, root, bw, bh, 1);
    const Pixmap none_part = XCreatePixmap(dpy, root, bw, bh, 1);
    // Only their pixels inside the rectangles are filled through, and only
    // those are worked out: a seam's rectangles cover little of their box.
    XSetClipRectangles(dpy, gcb, -bx1, -by1, rects.data(), static_cast<int>(n), Unsorted);
    XSetForeground(dpy, gcb, 0);
    XFillRectangle(dpy, black_part, gcb, 0, 0, bw, bh);
    XFillRectangle(dpy, white_part, gcb, 0, 0, bw, bh);
    // The mask moved by i, or-ed (or, with GXandInverted, taken out).
    auto moved_mask = [&](Pixmap into, int i) {
        int x = bx1 - i, y = by1 - i, w = bw, h = bh;
        if (clip_rect(&x, &y, &w, &h, 0, 0, cw, ch)) XCopyArea(dpy, tilemask, into, gcb, x, y, w, h, x + i - bx1, y + i - by1);
    };
    XSetFunction(dpy, gcb, GXor);
    for (int i = 0; i < s; ++i) moved_mask(white_part, i);
    for (int i = s + 1; i <= 2 * s; ++i) moved_mask(black_part, i);
    XSetFunction(dpy, gcb, GXandInverted);
    moved_mask(black_part, s);
    moved_mask(white_part, s);
    XCopyArea(dpy, black_part, white_part, gcb, 0, 0, bw, bh, 0, 0);
    XSetFunction(dpy, gcb, GXcopyInverted);
    XCopyArea(dpy, shadowmask, none_part, gcb, bx1, by1, bw, bh, 0, 0);
    XSetFunction(dpy, gcb, GXcopy);
    XSetClipMask(dpy, gcb, None);

    XRenderSetPictureClipRectangles(dpy, composite, 0, 0, rects.data(), static_cast<int>(n));
    const Picture image = XRenderCreatePicture(dpy, pm->GetPixmap(), f->screen, 0, nullptr);
    // Relief pixmap pixel X shows image pixel ax + fx0 + X - rx - s.
    XRenderComposite(dpy, PictOpSrc, image, None, composite, group.ax + group.fx0 - group.rx - s + bx1,
                     group.ay + group.fy0 - group.ry - s + by1, 0, 0, bx1, by1, bw, bh);
    XRenderFreePicture(dpy, image);
    XRenderPictureAttributes none;
    none.clip_mask = None;
    XRenderChangePicture(dpy, composite, CPClipMask, &none);

    const ReliefPixels& px = relief_pixels(f, compositemap);
    XSetClipRectangles(dpy, px.gc, 0, 0, rects.data(), static_cast<int>(n), Unsorted);
    XSetFillStyle(dpy, px.gc, FillStippled);
    XSetTSOrigin(dpy, px.gc, bx1, by1);
    const struct {
        Pixmap part;
        unsigned long pixel;
    } fills[] = {{black_part, px.black}, {white_part, px.white}, {none_part, 0}};
    for (const auto& fill : fills) {
        XSetStipple(dpy, px.gc, fill.part);
        XSetForeground(dpy, px.gc, fill.pixel);
        XFillRectangle(dpy, compositemap, px.gc, bx1, by1, bw, bh);
    }
    XSetFillStyle(dpy, px.gc, FillSolid);
    XSetClipMask(dpy, px.gc, None);
    XFreePixmap(dpy, black_part);
    XFreePixmap(dpy, white_part);
    XFreePixmap(dpy, none_part);
}

void ShadowedPiece::GrowGroupFrame(int nfx0, int nfy0, int nw, int nh) {
    // The new box in the pixmaps when it fits them.
    const int nrx = group.rx + nfx0 - group.fx0, nry = group.ry + nfy0 - group.fy0;
    if (nrx >= 0 && nry >= 0 && nrx + nw <= group.cw && nry + nh <= group.ch) {
        PlaceGroupBox(nrx, nry, nfx0, nfy0, nw, nh);
        return;
    }
    // Room to spare: the box twice as wide and high, within the picture;
    // once it covers a quarter of the picture, the picture's whole face,
    // which no group outgrows. A few growths then make any group.
    const int pw = pm->XWidth() / std::max(1, pm->XMult()), ph = pm->XHeight();
    const int px0 = -group.ax, py0 = -group.ay, px1 = pw - group.ax + 1, py1 = ph - group.ay + 1;
    int cx0 = nfx0, cy0 = nfy0, cx1 = nfx0 + nw, cy1 = nfy0 + nh;
    if (4LL * nw * nh >= 1LL * pw * ph) {
        cx0 = px0;
        cy0 = py0;
        cx1 = px1;
        cy1 = py1;
    } else {
        cx0 = std::max(px0, cx0 - nw / 2);
        cy0 = std::max(py0, cy0 - nh / 2);
        cx1 = std::min(px1, cx1 + nw / 2);
        cy1 = std::min(py1, cy1 + nh / 2);
    }
    cx0 = std::min(cx0, nfx0);
    cy0 = std::min(cy0, nfy0);
    cx1 = std::max(cx1, nfx0 + nw);
    cy1 = std::max(cy1, nfy0 + nh);
    const long long side = std::max(cx1 - cx0, cy1 - cy0) + 2LL * (shadow_size > 0 ? shadow_size : 0);
    if (side > kMaxXSide) {  // no room beyond what the server draws
        cx0 = nfx0;
        cy0 = nfy0;
        cx1 = nfx0 + nw;
        cy1 = nfy0 + nh;
    }
    // A spare composite large enough, with all its room.
    const int s = shadow_size > 0 ? shadow_size : 0;
    SpareComposite spare = take_growth_spare(cx1 - cx0 + 2 * s, cy1 - cy0 + 2 * s);
    if (!spare.map) spare = take_spare(cx1 - cx0 + 2 * s, cy1 - cy0 + 2 * s);
    // Its room lies within the face as far as it reaches, so that a later
    // growth to the face's edge still fits; the box always.
    if (spare.map) {
        const int sw = spare.w - 2 * s, sh = spare.h - 2 * s;
        cx0 = std::max(nfx0 + nw - sw, std::min(nfx0, std::max(px0, std::min(cx0, px1 - sw))));
        cy0 = std::max(nfy0 + nh - sh, std::min(nfy0, std::max(py0, std::min(cy0, py1 - sh))));
        cx1 = cx0 + sw;
        cy1 = cy0 + sh;
    }
    const int ncw = cx1 - cx0, nch = cy1 - cy0;
    require_x_size(ncw + 2LL * (shadow_size > 0 ? shadow_size : 0), nch + 2LL * (shadow_size > 0 ? shadow_size : 0));
    // The next growth of a group this large is made ready for when idle,
    // unless it takes the face's whole size (the face spares are for that).
    if (area(ncw, nch) >= kSpareFrom && 4 * area(ncw, nch) < area(px1 - px0, py1 - py0)) {
        wanted_w = std::min(2 * ncw, px1 - px0) + 2 * s;
        wanted_h = std::min(2 * nch, py1 - py0) + 2 * s;
    }
    // Where the old box goes in the new pixmaps: only the box is copied,
    // the room around it being clear.
    const int bx = group.fx0 - cx0, by = group.fy0 - cy0;
    const int ocw = group.cw + 2 * s, och = group.ch + 2 * s;
    const int nsw = ncw + 2 * s, nsh = nch + 2 * s;
    const Window root = RootWindow(dpy, scr);

    const Pixmap m = XCreatePixmap(dpy, root, ncw, nch, 1);
    XSetForeground(dpy, gcb, 0);
    XFillRectangle(dpy, m, gcb, 0, 0, ncw, nch);
    XCopyArea(dpy, tilemask, m, gcb, group.rx, group.ry, width, height, bx, by);
    const Pixmap sm = XCreatePixmap(dpy, root, nsw, nsh, 1);
    XFillRectangle(dpy, sm, gcb, 0, 0, nsw, nsh);
    XCopyArea(dpy, shadowmask, sm, gcb, group.rx, group.ry, swidth, sheight, bx, by);
    const CompositeFormats* f = composite_formats();
    const Pixmap cm = spare.map ? spare.map : XCreatePixmap(dpy, root, nsw, nsh, 32);
    const Picture c = XRenderCreatePicture(dpy, cm, f->argb, 0, nullptr);
    // A spare made clear stays so; anything else is cleared around the
    // box, which the copy fills.
    if (!spare.clear) {
        const XRenderColor clear = {0, 0, 0, 0};
        const int bw = swidth, bh = sheight;
        XRectangle around[4] = {
            {0, 0, static_cast<unsigned short>(nsw), static_cast<unsigned short>(by)},
            {0, static_cast<short>(by + bh), static_cast<unsigned short>(nsw), static_cast<unsigned short>(nsh - by - bh)},
            {0, static_cast<short>(by), static_cast<unsigned short>(bx), static_cast<unsigned short>(bh)},
            {static_cast<short>(bx + bw), static_cast<short>(by), static_cast<unsigned short>(nsw - bx - bw),
             static_cast<unsigned short>(bh)}};
        XRectangle* end = std::remove_if(around, around + 4, [](const XRectangle& r) { return !r.width || !r.height; });
        if (end != around) XRenderFillRectangles(dpy, PictOpSrc, c, &clear, around, static_cast<int>(end - around));
    }
    XRenderComposite(dpy, PictOpSrc, composite, None, c, group.rx, group.ry, 0, 0, bx, by, swidth, sheight);
    XRenderFreePicture(dpy, composite);
    offer_spare(compositemap, ocw, och);
    XFreePixmap(dpy, tilemask);
    XFreePixmap(dpy, shadowmask);
    composite = c;
    compositemap = cm;
    tilemask = m;
    shadowmask = sm;
    group.cw = ncw;
    group.ch = nch;
    PlaceGroupBox(nfx0 - cx0, nfy0 - cy0, nfx0, nfy0, nw, nh);
}

void ShadowedPiece::PlaceGroupBox(int rx, int ry, int fx0, int fy0, int w, int h) {
    group.rx = rx;
    group.ry = ry;
    group.fx0 = fx0;
    group.fy0 = fy0;
    width = w;
    height = h;
    const int s = shadow_size > 0 ? shadow_size : 0;
    swidth = w + 2 * s;
    sheight = h + 2 * s;
}

void ShadowedPiece::AddToGroup(const Vec2List& outline, const Vec2& centre, std::vector<XRectangle>* changed) {
    changed->clear();
    const PixelOutline o = pixel_outline(outline, centre, group.ax, group.ay);
    if (o.x.empty()) return;
    const int fx1 = std::max(group.fx0 + width - 1, o.x1), fy1 = std::max(group.fy0 + height - 1, o.y1);
    const int nfx0 = std::min(group.fx0, o.x0), nfy0 = std::min(group.fy0, o.y0);
    if (nfx0 != group.fx0 || nfy0 != group.fy0 || fx1 - nfx0 + 1 != width || fy1 - nfy0 + 1 != height)
        GrowGroupFrame(nfx0, nfy0, fx1 - nfx0 + 1, fy1 - nfy0 + 1);
    fill_pixel_outline(tilemask, o, group.fx0 - group.rx, group.fy0 - group.ry);
    const int bw = o.x1 - o.x0 + 1, bh = o.y1 - o.y0 + 1;
    offx = group.dx - group.fx0;
    offy = group.dy - group.fy0;
    winx = window_coord(winpos.X()) - offx;
    winy = window_coord(winpos.Y()) - offy;
    const int s = shadow_size > 0 ? shadow_size : 0;
    const XRectangle r{static_cast<short>(o.x0 - group.fx0), static_cast<short>(o.y0 - group.fy0),
                       static_cast<unsigned short>(bw + 2 * s), static_cast<unsigned short>(bh + 2 * s)};
    RebuildLeanRelief({r});
    changed->push_back(r);
}

namespace {

// The blocks of a w x h area for which met(bx, by) holds, as rectangles
// moved by (at_x, at_y): each run of them in a row of blocks is one, and
// a run that continues one of the row above with the same columns extends
// it.
template <class Met>
void block_runs(int block, int w, int h, int at_x, int at_y, Met met, std::vector<XRectangle>* runs) {
    size_t row_above = 0, row_start = runs->size();
    for (int by = 0; by < h; by += block) {
        const int bh = std::min(block, h - by);
        row_above = row_start;
        row_start = runs->size();
        for (int bx = 0; bx < w; bx += block) {
            if (!met(bx, by)) continue;
            int ex = bx + block;
            while (ex < w && met(ex, by)) ex += block;
            ex = std::min(ex, w);
            const XRectangle r{static_cast<short>(at_x + bx), static_cast<short>(at_y + by),
                               static_cast<unsigned short>(ex - bx), static_cast<unsigned short>(bh)};
            bool extended = false;
            for (size_t k = row_above; k < row_start && !extended; ++k) {
                XRectangle& a = (*runs)[k];
                if (a.x == r.x && a.width == r.width && a.y + a.height == r.y) {
                    a.height = static_cast<unsigned short>(a.height + r.height);
                    extended = true;
                }
            }
            if (!extended) runs->push_back(r);
            bx = ex;
        }
    }
}

// Which 16 x 16 blocks of a w x h band of the bitmap read back (its rows
// from `top` on) have a bit set, worked out in one pass over the band;
// those of 32 x 32 are made of four of them. With a second band (rows from
// `and_top` on), the bits set in both. Every block is met when the bitmap
// could not be read. Whole bytes are looked at: a bit of a neighbouring
// block only takes a block in as well.
class BlockGrid {
public:
    BlockGrid(const XImage* img, int w, int h, int top, int and_top = -1)
        : cols((w + 15) / 16), rows((h + 15) / 16), met(static_cast<size_t>(cols) * rows, !img) {
        if (!img) return;
        const int bytes = (w - 1) / 8 + 1;
        std::vector<unsigned char> both(and_top >= 0 ? bytes : 0);
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = Row(img, top + y);
            if (and_top >= 0) {
                const unsigned char* other = Row(img, and_top + y);
                for (int b = 0; b < bytes; ++b) both[b] = row[b] & other[b];
                row = both.data();
            }
            char* cells = &met[static_cast<size_t>(y / 16) * cols];
            // Eight bytes (four blocks) at a time where they are all there:
            // most of a relief's rows are empty or full for long stretches.
            int b = 0;
            for (; b + 8 <= bytes; b += 8) {
                uint64_t word;
                std::memcpy(&word, row + b, 8);
                if (!word) continue;
                for (int k = 0; k < 8; k += 2)
                    if (row[b + k] | row[b + k + 1]) cells[(b + k) / 2] = 1;
            }
            for (; b < bytes; ++b)
                if (row[b]) cells[b / 2] = 1;
        }
    }
    // The block of 16 whose corner is pixel (bx, by).
    bool Met(int bx, int by) const { return met[static_cast<size_t>(by / 16) * cols + bx / 16]; }
    // The block of 32 whose corner is pixel (bx, by).
    bool Met32(int bx, int by) const {
        const int c = bx / 16, r = by / 16;
        for (int y = r; y < std::min(r + 2, rows); ++y)
            for (int x = c; x < std::min(c + 2, cols); ++x)
                if (met[static_cast<size_t>(y) * cols + x]) return true;
        return false;
    }

private:
    static const unsigned char* Row(const XImage* img, int y) {
        return reinterpret_cast<const unsigned char*>(img->data) + static_cast<size_t>(y) * img->bytes_per_line;
    }
    int cols, rows;
    std::vector<char> met;
};

}  // namespace

void ShadowedPiece::AddGroupImages(ShadowedPiece* from, std::vector<XRectangle>* changed, XRectangle* placed) {
    changed->clear();
    // from's frame in this anchor's pixels: the anchors are whole image
    // pixels, so both frames lie on the image's pixel grid.
    const int ox = from->group.ax + from->group.fx0 - group.ax, oy = from->group.ay + from->group.fy0 - group.ay;
    const int fx1 = std::max(group.fx0 + width, ox + from->width) - 1;
    const int fy1 = std::max(group.fy0 + height, oy + from->height) - 1;
    const int nfx0 = std::min(group.fx0, ox), nfy0 = std::min(group.fy0, oy);
    if (nfx0 != group.fx0 || nfy0 != group.fy0 || fx1 - nfx0 + 1 != width || fy1 - nfy0 + 1 != height)
        GrowGroupFrame(nfx0, nfy0, fx1 - nfx0 + 1, fy1 - nfy0 + 1);
    const int at_x = ox - group.fx0, at_y = oy - group.fy0;
    const int sw = from->swidth, sh = from->sheight;
    *placed = XRectangle{static_cast<short>(at_x), static_cast<short>(at_y), static_cast<unsigned short>(sw),
                         static_cast<unsigned short>(sh)};
    // Both in pixmap coordinates: from's relief at (fx, fy) of its own,
    // going to (tx, ty) of this one's.
    const int fx = from->group.rx, fy = from->group.ry;
    const int tx = group.rx + at_x, ty = group.ry + at_y;
    const Window root = RootWindow(dpy, scr);

    // Both reliefs read back, from's above this one's over the same place:
    // where both reach, the joined relief differs from either; elsewhere
    // it is the one that reaches there.
    const Pixmap both = XCreatePixmap(dpy, root, sw, 2 * sh, 1);
    XCopyArea(dpy, from->shadowmask, both, gcb, fx, fy, sw, sh, 0, 0);
    XCopyArea(dpy, shadowmask, both, gcb, tx, ty, sw, sh, 0, sh);
    XSetFunction(dpy, gcb, GXor);
    XCopyArea(dpy, from->tilemask, tilemask, gcb, fx, fy, from->width, from->height, tx, ty);
    XCopyArea(dpy, from->shadowmask, shadowmask, gcb, fx, fy, sw, sh, tx, ty);
    XSetFunction(dpy, gcb, GXcopy);
    XImage* img = XGetImage(dpy, both, 0, 0, sw, 2 * sh, 1, XYPixmap);
    XFreePixmap(dpy, both);
    offx = group.dx - group.fx0;
    offy = group.dy - group.fy0;
    winx = window_coord(winpos.X()) - offx;
    winy = window_coord(winpos.Y()) - offy;

    // Repainted in blocks of 32 pixels where both reached, the relief
    // rebuilt in blocks of 16, which lie in them: the relief costs by the
    // pixel, the repaint by the rectangle. In the other blocks that from's
    // relief reaches, its picture goes over this one's where it is opaque
    // (Over copies it), or is copied where this relief does not reach at
    // all (this picture is clear there, and so is from's outside its
    // relief); a rebuilt block is painted afresh.
    std::vector<XRectangle> rebuilt, over, copied;
    const BlockGrid from_reaches(img, sw, sh, 0), own_reaches(img, sw, sh, sh), met(img, sw, sh, 0, sh);
    if (img) XDestroyImage(img);
    block_runs(32, sw, sh, at_x, at_y, [&](int bx, int by) { return met.Met32(bx, by); }, changed);
    block_runs(16, sw, sh, at_x, at_y, [&](int bx, int by) { return met.Met(bx, by); }, &rebuilt);
    block_runs(
            16, sw, sh, tx, ty,
            [&](int bx, int by) { return from_reaches.Met(bx, by) && own_reaches.Met(bx, by) && !met.Met(bx, by); },
            &over);
    block_runs(
            16, sw, sh, tx, ty, [&](int bx, int by) { return from_reaches.Met(bx, by) && !own_reaches.Met(bx, by); },
            &copied);
    const struct {
        int op;
        const std::vector<XRectangle>& clip;
    } parts[] = {{PictOpSrc, copied}, {PictOpOver, over}};
    for (const auto& part : parts) {
        if (part.clip.empty()) continue;
        XRenderSetPictureClipRectangles(dpy, composite, 0, 0, part.clip.data(), static_cast<int>(part.clip.size()));
        XRenderComposite(dpy, part.op, from->composite, None, composite, fx, fy, 0, 0, tx, ty, sw, sh);
    }
    XRenderPictureAttributes none;
    none.clip_mask = None;
    XRenderChangePicture(dpy, composite, CPClipMask, &none);
    RebuildLeanRelief(rebuilt);
}

void ShadowedPiece::BlockRuns(Pixmap bits, int w, int h, int at_x, int at_y, std::vector<XRectangle>* runs) {
    XImage* img = XGetImage(dpy, bits, 0, 0, w, h, 1, XYPixmap);
    const BlockGrid met(img, w, h, 0);
    if (img) XDestroyImage(img);
    block_runs(32, w, h, at_x, at_y, [&](int bx, int by) { return met.Met32(bx, by); }, runs);
}

void ShadowedPiece::MoveGroupAnchor(const Vec2& old_winpos, const Vec2& old_center, bool* stays) {
    const Vec2 a(group.ax, group.ay);
    const Vec2 was = old_winpos + (a - old_center);
    const Vec2 now = winpos + (a - center);
    *stays = std::fabs(now.X() - was.X()) < 1e-6 && std::fabs(now.Y() - was.Y()) < 1e-6;
    const int col = *stays ? window_coord(old_winpos.X()) - group.dx : anchor_column(now.X());
    const int row = *stays ? window_coord(old_winpos.Y()) - group.dy : anchor_column(now.Y());
    group.dx = window_coord(winpos.X()) - col;
    group.dy = window_coord(winpos.Y()) - row;
}

void ShadowedPiece::TakeGroupImages(ShadowedPiece* from) {
    std::swap(tilemask, from->tilemask);
    std::swap(tilemap, from->tilemap);
    std::swap(shadowmask, from->shadowmask);
    std::swap(shadowmap, from->shadowmap);
    std::swap(compositemap, from->compositemap);
    std::swap(composite, from->composite);
    std::swap(width, from->width);
    std::swap(height, from->height);
    std::swap(swidth, from->swidth);
    std::swap(sheight, from->sheight);
    std::swap(group, from->group);
}
