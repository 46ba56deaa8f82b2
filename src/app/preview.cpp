/*
 * Shows the finished picture in a window of its own, fitted into a third of the screen each way.
 * The first Toggle() creates the window, its GC and a client-side image; later calls map or
 * withdraw that same window. BuildImage() samples `pm` once, and Expose events then go through
 * HandleEvent() to Paint(), which copies the damaged part of the image. A title may be set before
 * the window exists: SetTitle() stores it and Create() applies it.
 */
#include "app/preview.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/window_props.h"
#include "base/handles.h"
#include "base/settings.h"
#include "image/color_mapper.h"
#include "image/gifx_image.h"

namespace {
Atom wm_protocols_atom() { return XInternAtom(dpy, "WM_PROTOCOLS", False); }
Atom wm_delete_atom() { return XInternAtom(dpy, "WM_DELETE_WINDOW", False); }
}  // namespace

// The gaps are not scaled, so they come off the room first; the smaller ratio then keeps the
// proportions. One face of 640x720 on a 1920x1080 screen has 640x360 of room, so the scale is
// min(1.0, 0.5) and the result 320x360. A small picture is enlarged in the same way.
void preview_face_size(int face_w, int face_h, int faces, int screen_w, int screen_h, int* w, int* h) {
    faces = std::max(faces, 1);
    face_w = std::max(face_w, 1);
    face_h = std::max(face_h, 1);
    const double room_w = std::max(screen_w / 3 - kPreviewFaceGap * (faces - 1), faces);
    const double room_h = std::max(screen_h / 3, 1);
    const double scale = std::min(room_w / (double(faces) * face_w), room_h / face_h);
    *w = std::max(1, static_cast<int>(face_w * scale));
    *h = std::max(1, static_cast<int>(face_h * scale));
}

Preview::~Preview() {
    if (image) XDestroyImage(image);  // frees the pixel memory too
    if (paint_gc) XFreeGC(dpy, paint_gc);
    if (window) XDestroyWindow(dpy, window);
}

int Preview::IsOpen() const {
    // Asked of the server: the window manager may have iconified it.
    XWindowAttributes a;
    return window && XGetWindowAttributes(dpy, window, &a) && a.map_state != IsUnmapped;
}

void Preview::Toggle() {
    if (!window) Create();
    // A window that was unmapped to iconify it counts as not open, so it is brought back here
    // instead of withdrawn.
    if (IsOpen()) XWithdrawWindow(dpy, window, scr);
    else XMapRaised(dpy, window);
    XFlush(dpy);
}

void Preview::Create() {
    // The faces the tiles show: the front, and the back below it in a
    // double-sided picture. Further faces of a picture are never played
    // (and a hostile face size could ask for millions of them).
    const int faces = pm->IsTwinPixmap() ? 2 : 1;
    int fw, fh;
    preview_face_size(pm->Width(), pm->Height(), faces, DisplayWidth(dpy, scr), DisplayHeight(dpy, scr),
                      &fw, &fh);
    const int w = faces * fw + (faces - 1) * kPreviewFaceGap;
    // At the top right of the screen, clear of the play window that starts
    // at the top left (a window manager may place it elsewhere).
    const int x = std::max(DisplayWidth(dpy, scr) - w, 0);
    window = XCreateSimpleWindow(dpy, RootWindow(dpy, scr), x, 0, static_cast<unsigned>(w),
                                 static_cast<unsigned>(fh), 0, BlackPixel(dpy, scr),
                                 port->AllocNamedColor("grey50"));
    set_window_identity(window, w, fh, w, fh);
    XSizeHints* fixed = XAllocSizeHints();
    if (fixed) {  // the picture has one size: so has its window
        fixed->flags = PPosition | PSize | PMinSize | PMaxSize;
        fixed->x = x;
        fixed->y = 0;
        fixed->width = fixed->min_width = fixed->max_width = w;
        fixed->height = fixed->min_height = fixed->max_height = fh;
        XSetWMNormalHints(dpy, window, fixed);
        XFree(fixed);
    }
    set_window_icon(window, *pm, pm->Width(), pm->Height());
    if (!shapes) XSetTransientForHint(dpy, window, win);
    Atom del = wm_delete_atom();
    // With this protocol set, the close button sends a ClientMessage; without it a window manager
    // may cut the X connection, which would end the whole program.
    XSetWMProtocols(dpy, window, &del, 1);
    XSelectInput(dpy, window, ExposureMask | KeyPressMask);
    paint_gc = XCreateGC(dpy, window, 0, nullptr);
    BuildImage(fw, fh, faces);
    if (title.empty()) title = "tessel preview";
    SetTitle(title);
}

void Preview::BuildImage(int face_w, int face_h, int faces) {
    const int w = faces * face_w + (faces - 1) * kPreviewFaceGap;
    image = XCreateImage(dpy, DefaultVisual(dpy, scr), static_cast<unsigned>(DefaultDepth(dpy, scr)), ZPixmap,
                         0, nullptr, static_cast<unsigned>(w), static_cast<unsigned>(face_h), 32, 0);
    if (!image) return;
    // Xlib computed bytes_per_line from the 0 passed above, so the memory can be sized only now.
    // It has to come from the malloc family because XDestroyImage() releases it with free().
    image->data = static_cast<char*>(calloc(static_cast<size_t>(image->bytes_per_line) * face_h, 1));
    if (!image->data) {
        XDestroyImage(image);
        image = nullptr;
        return;
    }
    const GifImage& picture = *pm;
    const unsigned char* data = picture.Data();
    const unsigned long* cols = pm->ColorTable();
    const int ncols = std::max(picture.GetNCols(), 1);
    const int src_w = pm->Width(), src_h = pm->Height();  // one face
    const unsigned long gap = port->AllocNamedColor("grey50");
    for (int y = 0; y < face_h; y++) {
        for (int x = 0; x < w; x++) {
            const int face = x / (face_w + kPreviewFaceGap), fx = x % (face_w + kPreviewFaceGap);
            unsigned long pixel = gap;
            if (fx < face_w && data && cols) {
                // The face below the front ones, sampled at the pixel centre.
                const int sx = static_cast<int>((2L * fx + 1) * src_w / (2L * face_w));
                // Faces lie below each other in the data but side by side on screen, hence the
                // step of src_h per face. With src_h 100 and face_h 10, rows 0 and 9 read source
                // rows 5 and 95, so the sample stays inside its face.
                const int sy = face * src_h + static_cast<int>((2L * y + 1) * src_h / (2L * face_h));
                const int index = data[static_cast<size_t>(sy) * picture.Width() + sx];
                // An index beyond the colour count takes entry 0 instead of reading past the
                // table.
                pixel = cols[index < ncols ? index : 0];
            }
            XPutPixel(image, x, y, pixel);
        }
    }
}

void Preview::Paint(int x, int y, int w, int h) {
    if (!image) return;
    // The far edges are computed before x and y are clamped: x = -5 with w = 20 must end at 15,
    // not at 20.
    const int x2 = std::min(x + w, image->width), y2 = std::min(y + h, image->height);
    x = std::max(x, 0);
    y = std::max(y, 0);
    if (x2 <= x || y2 <= y) return;
    XPutImage(dpy, window, paint_gc, image, x, y, x, y, static_cast<unsigned>(x2 - x),
              static_cast<unsigned>(y2 - y));
}

// Returns 0 to leave an event to the caller, which covers other windows and also key presses in
// this one; 1 means it was dealt with here.
int Preview::HandleEvent(XEvent* ev) {
    if (!window || ev->xany.window != window) return 0;
    switch (ev->type) {
    case KeyPress:
        return 0;
    case Expose:
        Paint(ev->xexpose.x, ev->xexpose.y, ev->xexpose.width, ev->xexpose.height);
        break;
    case ClientMessage:
        if (ev->xclient.message_type == wm_protocols_atom() && ev->xclient.format == 32 &&
            static_cast<Atom>(ev->xclient.data.l[0]) == wm_delete_atom())
            XWithdrawWindow(dpy, window, scr);
        break;
    default:
        break;
    }
    return 1;
}

void Preview::SetTitle(const std::string& text) {
    title = text;
    if (window) set_window_title(window, title.c_str());
}

void Preview::ShowTilesLeft(int tiles) {
    // Once the finishing time is shown, later counts must not overwrite it.
    if (finished) return;
    char text[64];
    snprintf(text, sizeof text, "tessel preview: %d %s left", tiles, tiles == 1 ? "tile" : "tiles");
    // An unchanged title is not sent to the server again.
    if (text != title) SetTitle(text);
}

void Preview::ShowFinished(long minutes, long seconds) {
    char text[80];
    snprintf(text, sizeof text, "tessel preview: finished at %02ld:%02ld", minutes, seconds);
    finished = 1;
    if (text != title) SetTitle(text);
}
