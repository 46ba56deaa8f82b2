// The one client-side image that every texture-mapper run paints into
// before it is sent to a tile's pixmap. It grows on demand and is reused
// by all tiles.
#ifndef OBJECTS_IMGBUFF_H
#define OBJECTS_IMGBUFF_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>

class ImageBuffer {
public:
    ImageBuffer();
    ~ImageBuffer();
    ImageBuffer(const ImageBuffer&) = delete;
    ImageBuffer& operator=(const ImageBuffer&) = delete;

    // Makes sure the buffer holds at least w x h pixels of bpp8 bytes each
    // (1, 2 or 4). A request wider or taller than the allocation replaces it
    // by one of exactly w x h. Returns the buffer image; its rows are
    // `bytes_per_line` apart, which can exceed w * bpp8 when a smaller
    // request reuses a larger buffer.
    XImage* Init(int w, int h, int bpp8);
    XImage* GetXImage() { return ximage; }
    void PutImage(Display* display, Drawable drawable, GC context, int src_x, int src_y, int dest_x,
                  int dest_y, unsigned int w, unsigned int h);

    int Width() const { return width; }
    int Height() const { return height; }

private:
    void AllocData(int w, int h, int bpp8);
    void FreeData();

    XImage* ximage;
    int width;
    int height;
};

#endif
