// The picture on the X server: the X pixel of every colour index, the
// picture scaled into a server-format image whose pixel block carries black
// guard rows above and below (read directly by the texture mapper), and a
// server pixmap with the face layout of a multi-face picture.
//
// On a local server with the MIT-SHM extension a large pixel block lives
// in shared memory, so that the pixmap is filled by the server reading it
// rather than by sending every byte through the connection.
#ifndef IMAGE_GIFX_IMAGE_H
#define IMAGE_GIFX_IMAGE_H

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "image/gif_image.h"

class Port;

class GifXImage : public GifImage {
public:
    GifXImage(Port* port, const char* file, int crop);
    ~GifXImage();
    GifXImage(const GifXImage&) = delete;
    GifXImage& operator=(const GifXImage&) = delete;

    void SetupMapper();
    void SetupTrueMapper();
    void TraceMapper();

    // Builds the server-format image at w x h pixels from the picture:
    // nearest-neighbour scaling for an indexed picture and for enlarging;
    // a true-colour picture shown smaller averages the picture pixels each
    // image pixel covers (a box filter).
    void CreateData(int w, int h);
    void DropData();

    // The image, rebuilt at its current size when it does not exist.
    XImage* GetImage();
    // Pixel at (x, y) of the image, 0 outside it. The image must exist.
    unsigned long GetPixel(int x, int y);

    void Reset8();
    void Reset16();
    void Reset32();

    int XHeight() { return xheight; }
    int XWidth() { return xwidth; }
    int OffsetRows() const { return offset_rows; }
    int OffsetBytes() const { return offset_bytes; }
    const unsigned long* ColorTable() const { return gif_cols; }

protected:
    template <class Pixel>
    void ResetPixels();
    template <class Pixel>
    void FillTrueColor(Pixel* first_row);

    // The pixel block of `bytes` bytes for the image at xwidth x xheight
    // with offset_rows guard rows: in shared memory where that can serve the
    // server, else from the heap. nullptr when memory runs out. All of it is
    // zero except maybe the picture rows, which the caller writes in full:
    // a shared block kept from the last size keeps its old pixels there.
    void* AllocBlock(size_t bytes, int bits_per_pixel);
    // Sends the image to `target` through the shared block when there is
    // one and the server took it; answers false where nothing was sent.
    bool PutShared(Drawable target);
    // Lets go of the image; a shared block stays for the next size.
    void ReleaseImage();
    // The kept shared block when it fits `bytes` without holding far more
    // memory than that, else nullptr (and it is given back).
    void* ReuseSharedBlock(size_t bytes, int bits_per_pixel);
    void FreeSharedBlock();
    // No shared block: the state before the first and after the last one.
    void ClearSharedState();

    Display* dpy;
    int scr;
    XImage* ximage;
    int xwidth;
    int xheight;
    int offset_rows;
    int offset_bytes;
    unsigned long* gif_cols;
    Port* p;
    XShmSegmentInfo shm;
    bool shm_block;     // the block is shm.shmaddr, not from the heap
    bool shm_attached;  // the server has attached it
    bool shm_put;       // a put from the block that the server may not have read yet
    size_t shm_bytes;   // the size of the shared segment
    // Bytes of the segment that may be other than zero: the picture rows
    // of the last size (everything used, where black is not pixel 0).
    size_t dirty_begin, dirty_end;
};

class GifPixmap : public GifXImage {
public:
    GifPixmap(Port* port, const char* file, int crop);
    ~GifPixmap();

    // w x h is the size of one face on the screen.
    void CreateData(int w, int h);
    // Sets that size without building anything: GetImage and GetPixmap
    // build the image when first asked.
    void SizeData(int w, int h);
    Pixmap GetPixmap();

    // Size of one face in the indexed picture and in the image.
    int Width() { return width / xmult; }
    int Height() { return height / ymult; }
    int XHeight() { return xheight / ymult; }
    int IsTwinPixmap() { return ymult == 2; }
    int XMult() const { return xmult; }
    int YMult() const { return ymult; }

    // Clockwise quarter turn of every face in place: the faces keep their
    // layout (front above back), so the face multipliers stay true. A
    // single-face picture turns as a whole.
    void Rotate90();

protected:
    template <class T>
    void turn_faces(const T* block, T* turned, int fw, int fh, int nw) const;

    Pixmap pixmap;
    int xmult;
    int ymult;
};

// Parses the face size text of extension 0x13 ("WxH", two decimal numbers).
// Returns 1 and the size for a well-formed text of positive numbers, else 0.
// Reads at most `len` bytes and stops at the first zero byte.
int parse_face_size(const char* text, int len, int* w, int* h);

#endif
