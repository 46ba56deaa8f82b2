#include "image/gifx_image.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/fatal.h"
#include "base/settings.h"
#include "base/x_limits.h"
#include "image/color_mapper.h"
#include "image/shm_attach.h"
#include "image/photo_start.h"

namespace {

// Blocks below this size go through the connection: a shared segment and
// its round trip would cost more than they save.
constexpr size_t kSharedBlockBytes = size_t(1) << 20;

// Once the server refused a segment, later blocks do not try again.
bool shm_unusable = false;

// Whether the server reads shared images of this width with the rows as
// the block lays them out (its scanline pad divides the row length).
bool server_row_layout(Display* dpy, int depth, int bits_per_pixel, int w) {
    int n = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(dpy, &n);
    bool same = false;
    for (int i = 0; i < n; ++i)
        if (formats[i].depth == depth && formats[i].bits_per_pixel == bits_per_pixel && formats[i].scanline_pad > 0)
            same = (int64_t(w) * bits_per_pixel) % formats[i].scanline_pad == 0;
    if (formats) XFree(formats);
    return same;
}

int guard_rows_for(int w, int h) {
    return static_cast<int>(std::sqrt(double(w) * w + double(h) * h) / 2) + 1;
}

// Parses an optionally signed decimal number as sscanf's "%d" would, within
// [pos, end). Returns 0 when there are no digits or the value does not fit.
int scan_number(const char*& pos, const char* end, long* value) {
    while (pos < end && (*pos == ' ' || *pos == '\t' || *pos == '\n' || *pos == '\r' ||
                         *pos == '\f' || *pos == '\v'))
        ++pos;
    int sign = 1;
    if (pos < end && (*pos == '+' || *pos == '-')) {
        if (*pos == '-') sign = -1;
        ++pos;
    }
    if (pos >= end || *pos < '0' || *pos > '9') return 0;
    long v = 0;
    while (pos < end && *pos >= '0' && *pos <= '9') {
        v = v * 10 + (*pos - '0');
        if (v > 1000000000L) return 0;
        ++pos;
    }
    *value = sign * v;
    return 1;
}

}  // namespace

int parse_face_size(const char* text, int len, int* w, int* h) {
    if (!text || len <= 0) return 0;
    const char* end = static_cast<const char*>(memchr(text, 0, size_t(len)));
    if (!end) end = text + len;
    const char* pos = text;
    long fw = 0, fh = 0;
    if (!scan_number(pos, end, &fw)) return 0;
    if (pos >= end || *pos != 'x') return 0;
    ++pos;
    if (!scan_number(pos, end, &fh)) return 0;
    if (fw <= 0 || fh <= 0) return 0;
    *w = static_cast<int>(fw);
    *h = static_cast<int>(fh);
    return 1;
}

// ---------------------------------------------------------------------------
// GifXImage

GifXImage::GifXImage(Port* port, const char* file, int crop)
    : GifImage(file, crop) {
    p = port;
    xwidth = width;
    xheight = height;
    dpy = port->GetDisplay();
    scr = DefaultScreen(dpy);
    ximage = nullptr;
    gif_cols = nullptr;
    offset_bytes = 0;
    ClearSharedState();
    // Only a TrueColor visual shows a true-colour picture as it is; on any
    // other the picture is reduced to a colour table first and goes through
    // the colour allocator like a GIF picture.
    if (IsTrueColor() && DefaultVisual(dpy, scr)->c_class != TrueColor) ReduceToIndexed();
    SetupMapper();
    offset_rows = guard_rows_for(xwidth, xheight);
}

GifXImage::~GifXImage() {
    DropData();
    delete[] gif_cols;
    gif_cols = nullptr;
}

void GifXImage::SetupMapper() {
    delete[] gif_cols;
    gif_cols = nullptr;
    SetupTrueMapper();
}

void GifXImage::SetupTrueMapper() {
    const int n = ColorMapSize > 0 ? ColorMapSize : 1;
    gif_cols = new unsigned long[n];
    for (int i = 0; i < n; ++i) gif_cols[i] = 0;
    for (int i = 0; i < ColorMapSize; ++i) {
        XColor c;
        memset(&c, 0, sizeof c);
        GetColor(i, &c.red, &c.green, &c.blue);
        c.flags = DoRed | DoGreen | DoBlue;
        gif_cols[i] = p->GetMapper()->alloc_color(&c);
    }
}

void GifXImage::TraceMapper() {
    for (int i = 0; i < ColorMapSize; ++i)
        printf("%3d: %02x %02x %02x - %ld\n", i, Red[i], Green[i], Blue[i], long(gif_cols[i]));
}

void GifXImage::CreateData(int w, int h) {
    ReleaseImage();
    xwidth = w;
    xheight = h;
    offset_rows = guard_rows_for(w, h);
    // A JPEG started from a first view builds each size from the decode
    // that is large enough for it.
    const bool first_view = image_from_first_view(this, w, h);
    if (first_view) swap_first_view(this);
    switch (texture_mode) {
        case 1: Reset8(); break;
        case 2: Reset16(); break;
        case 3: Reset32(); break;
        default:
            fatal(0, "depth not supported\n");
    }
    if (first_view) swap_first_view(this);
}

void* GifXImage::AllocBlock(size_t bytes, int bits_per_pixel) {
    if (void* kept = ReuseSharedBlock(bytes, bits_per_pixel)) return kept;
    int major = 0, minor = 0;
    Bool pixmaps = False;
    if (bytes >= kSharedBlockBytes && !shm_unusable && XShmQueryVersion(dpy, &major, &minor, &pixmaps) &&
        server_row_layout(dpy, DefaultDepth(dpy, scr), bits_per_pixel, xwidth)) {
        // Room for a few zoom steps in: pages nobody touches cost nothing.
        size_t room = bytes + bytes / 4;
        int id = shmget(IPC_PRIVATE, room, IPC_CREAT | 0600);
        if (id < 0) id = shmget(IPC_PRIVATE, room = bytes, IPC_CREAT | 0600);
        if (id >= 0) {
            void* at = shmat(id, nullptr, 0);
            // Marked for removal at once (Linux still lets the server attach
            // it), so that no end of the program leaves the segment behind.
            shmctl(id, IPC_RMID, nullptr);
            if (at != reinterpret_cast<void*>(-1)) {
                shm.shmid = id;
                shm.shmaddr = static_cast<char*>(at);
                shm.readOnly = True;
                shm_block = true;
                shm_attached = false;
                shm_put = false;
                shm_bytes = room;
                dirty_begin = dirty_end = 0;
                return at;  // fresh segments are zeroed
            }
        }
    }
    return calloc(1, bytes);
}

void* GifXImage::ReuseSharedBlock(size_t bytes, int bits_per_pixel) {
    if (!shm_block || ximage) return nullptr;
    // Kept while the new size needs at least half of it.
    if (bytes > shm_bytes || bytes < shm_bytes / 2 ||
        (!shm_unusable && !server_row_layout(dpy, DefaultDepth(dpy, scr), bits_per_pixel, xwidth))) {
        FreeSharedBlock();
        return nullptr;
    }
    // The pixels are rewritten below: the server must have read the last put.
    if (shm_put) XSync(dpy, False);
    shm_put = false;
    // Zero what the old picture left outside the new picture rows.
    const size_t pixel = size_t(bits_per_pixel / 8);
    const size_t band = size_t(offset_rows) * size_t(xwidth) * pixel;
    const size_t picture_end = band + size_t(xheight) * size_t(xwidth) * pixel;
    auto zero = [&](size_t from, size_t to) {
        from = std::max(from, dirty_begin);
        to = std::min(to, dirty_end);
        if (to > from) memset(shm.shmaddr + from, 0, to - from);
    };
    zero(0, band);
    zero(picture_end, shm_bytes);
    dirty_begin = dirty_end = 0;
    return shm.shmaddr;
}

void GifXImage::ReleaseImage() {
    if (!ximage) return;
    if (!shm_block) {
        DropData();
        return;
    }
    const size_t picture = size_t(ximage->bytes_per_line) * size_t(ximage->height);
    if (BlackPixel(dpy, scr) == 0) {
        dirty_begin = size_t(offset_bytes);
        dirty_end = dirty_begin + picture;
    } else {  // the guard rows are black as well
        dirty_begin = 0;
        dirty_end = 2 * size_t(offset_bytes) + picture;
    }
    ximage->data = nullptr;
    XDestroyImage(ximage);
    ximage = nullptr;
}

void GifXImage::FreeSharedBlock() {
    if (!shm_block) return;
    if (shm_attached) XShmDetach(dpy, &shm);
    shmdt(shm.shmaddr);
    ClearSharedState();
}

void GifXImage::ClearSharedState() {
    memset(&shm, 0, sizeof shm);
    shm_block = false;
    shm_attached = false;
    shm_put = false;
    shm_bytes = 0;
    dirty_begin = dirty_end = 0;
}

bool GifXImage::PutShared(Drawable target) {
    if (!shm_block || shm_unusable || !ximage) return false;
    if (!shm_attached) {
        // A server that cannot reach the segment (another machine) answers
        // with an error: caught here, and the image goes the usual way.
        if (!attach_shared_segment(dpy, &shm)) {
            shm_unusable = true;  // the block stays ours to read until DropData
            return false;
        }
        shm_attached = true;
    }
    ximage->obdata = reinterpret_cast<char*>(&shm);
    XShmPutImage(dpy, target, DefaultGC(dpy, scr), ximage, 0, 0, 0, 0, static_cast<unsigned>(xwidth),
                 static_cast<unsigned>(xheight), False);
    ximage->obdata = nullptr;  // XDestroyImage would free it
    shm_put = true;
    return true;
}

void GifXImage::DropData() {
    if (ximage) {
        if (!shm_block) free(ximage->data - offset_bytes);
        ximage->data = nullptr;
        XDestroyImage(ximage);
        ximage = nullptr;
    }
    FreeSharedBlock();
}

XImage* GifXImage::GetImage() {
    if (!ximage) GifXImage::CreateData(xwidth, xheight);
    return ximage;
}

unsigned long GifXImage::GetPixel(int x, int y) {
    if (x < 0 || x >= xwidth || y < 0 || y >= xheight || !ximage) return 0;
    return XGetPixel(ximage, x, y);
}

// ---------------------------------------------------------------------------
// GifPixmap

GifPixmap::GifPixmap(Port* port, const char* file, int crop)
    : GifXImage(port, file, crop) {
    pixmap = 0;
    xmult = 1;
    ymult = 1;
    // Face size of a multi-face picture. A size that is not positive or
    // larger than the picture would give a multiplier of 0: such a record
    // counts as absent.
    const char* face = GetExtensionData(0x13);
    int fw = 0, fh = 0;
    if (face && parse_face_size(face, static_cast<int>(strlen(face)), &fw, &fh) && width / fw >= 1 &&
        height / fh >= 1) {
        xmult = width / fw;
        ymult = height / fh;
    }
}

GifPixmap::~GifPixmap() {
    if (pixmap) XFreePixmap(dpy, pixmap);
    pixmap = 0;
}

void GifPixmap::CreateData(int w, int h) {
    if (pixmap) {
        XFreePixmap(dpy, pixmap);
        pixmap = 0;
    }
    const long long all_w = static_cast<long long>(w) * xmult, all_h = static_cast<long long>(h) * ymult;
    if (all_w > INT32_MAX || all_h > INT32_MAX) {
        fprintf(stderr, "not enough memory for XImage-data");
        fatal_exit(-1);
    }
    GifXImage::CreateData(static_cast<int>(all_w), static_cast<int>(all_h));
}

void GifPixmap::SizeData(int w, int h) {
    if (pixmap) {
        XFreePixmap(dpy, pixmap);
        pixmap = 0;
    }
    DropData();
    xwidth = w * xmult;
    xheight = h * ymult;
}

Pixmap GifPixmap::GetPixmap() {
    if (!pixmap) {
        if (!ximage) GifXImage::CreateData(xwidth, xheight);
        require_x_size(xwidth, xheight);
        pixmap = XCreatePixmap(dpy, RootWindow(dpy, scr), xwidth, xheight, DefaultDepth(dpy, scr));
        if (!PutShared(pixmap)) XPutImage(dpy, pixmap, DefaultGC(dpy, scr), ximage, 0, 0, 0, 0, xwidth, xheight);
    }
    return pixmap;
}

void GifPixmap::Rotate90() {
    if (xmult == 1 && ymult == 1) {
        GifImage::Rotate90();
        return;
    }
    const int fw = width / xmult, fh = height / ymult;
    const int nw = xmult * fh, nh = ymult * fw;
    const size_t n = size_t(nw) * size_t(nh) + 1;
    if (rgb) {
        std::unique_ptr<RgbPixel[]> turned(new (std::nothrow) RgbPixel[n]);
        if (!turned) {
            fatal(-1, "not enough memory to flip image");
        }
        turn_faces(rgb.get(), turned.get(), fw, fh, nw);
        rgb = std::move(turned);
    } else {
        unsigned char* turned = static_cast<unsigned char*>(malloc(n));
        if (!turned) {
            fatal(-1, "not enough memory to flip image");
        }
        turn_faces(data, turned, fw, fh, nw);
        free(data);
        data = turned;
    }
    width = nw;
    height = nh;
}

template <class T>
void GifPixmap::turn_faces(const T* block, T* turned, int fw, int fh, int nw) const {
    // Face (i, j) of fw x fh pixels becomes face (i, j) of fh x fw pixels;
    // inside it pixel (x, y) goes to (fh - 1 - y, x), the clockwise turn.
    for (int j = 0; j < ymult; ++j)
        for (int i = 0; i < xmult; ++i)
            for (int y = 0; y < fh; ++y) {
                const T* srow = block + size_t(j * fh + y) * size_t(width) + size_t(i) * fw;
                for (int x = 0; x < fw; ++x) {
                    const size_t nx = size_t(i) * fh + size_t(fh - 1 - y);
                    const size_t ny = size_t(j) * fw + size_t(x);
                    turned[ny * size_t(nw) + nx] = srow[x];
                }
            }
}
