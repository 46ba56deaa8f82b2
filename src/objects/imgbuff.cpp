/*
 * Keeps one client-side XImage and reuses it while requests fit, so it can be larger than the size
 * last asked for. A request that is larger in either direction frees the pixels and allocates
 * anew, without copying the old content.
 */
#include "objects/imgbuff.h"

#include <cstdint>
#include <cstdlib>

#include "base/fatal.h"
#include "base/handles.h"

ImageBuffer::ImageBuffer() : ximage(nullptr), width(0), height(0) {}

ImageBuffer::~ImageBuffer() { FreeData(); }

XImage* ImageBuffer::Init(int w, int h, int bpp8) {
    if (!ximage || width < w || height < h) {
        FreeData();
        AllocData(w, h, bpp8);
    }
    return ximage;
}

void ImageBuffer::PutImage(Display* display, Drawable drawable, GC context, int src_x, int src_y,
                           int dest_x, int dest_y, unsigned int w, unsigned int h) {
    XPutImage(display, drawable, context, ximage, src_x, src_y, dest_x, dest_y, w, h);
}

void ImageBuffer::AllocData(int w, int h, int bpp8) {
    FreeData();
    width = w;
    height = h;
    // A tile is never empty; treat a degenerate request as one pixel so that
    // the image always has memory behind it.
    const int aw = w > 0 ? w : 1;
    const int ah = h > 0 ? h : 1;
    // Multiplied in 64 bits: 40000 x 20000 at 4 bytes is 3200000000, which would overflow an int
    // and is refused below.
    const uint64_t bytes = static_cast<uint64_t>(aw) * static_cast<uint64_t>(ah) *
                           static_cast<uint64_t>(bpp8 > 0 ? bpp8 : 1);
    char* data = nullptr;
    if (bpp8 == 1 || bpp8 == 2 || bpp8 == 4) {
        if (bytes <= static_cast<uint64_t>(INT32_MAX))
            data = static_cast<char*>(malloc(static_cast<size_t>(bytes)));
    }
    if (!data) {
        fatal(-1, "not enough memory for the image buffer (%d x %d, %d bytes per pixel)\n", w, h, bpp8);
    }
    // Rows are packed without padding: 3 pixels at 2 bytes take 6.
    ximage = XCreateImage(dpy, DefaultVisual(dpy, scr), DefaultDepth(dpy, scr), ZPixmap, 0, data,
                          aw, ah, 8 * bpp8, aw * bpp8);
    if (!ximage) {
        free(data);
        fatal(0, "\n*** can't allocate ximage.\n");
    }
}

void ImageBuffer::FreeData() {
    if (ximage) {
        // XDestroyImage frees data as well, so the pointer is cleared first to avoid a double
        // free.
        free(ximage->data);
        ximage->data = nullptr;
        XDestroyImage(ximage);
        ximage = nullptr;
    }
}
