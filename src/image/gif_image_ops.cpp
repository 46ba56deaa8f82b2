// Operations on a loaded GifImage: extension lookup, colours, cropping,
// automatic border crop, quarter turn, recolouring and pasting. Cropping and
// turning work on indexed and true-colour pictures alike; recolouring and
// pasting concern indexed pictures only.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fatal.h"
#include "image/gif_image.h"
#include "image/quantize.h"

namespace {

template <class T>
void crop_block(T* block, int width, int x1, int y1, int w, int h) {
    for (int i = 0; i < h; i++)
        memmove(block + static_cast<size_t>(i) * w, block + static_cast<size_t>(y1 + i) * width + x1,
                static_cast<size_t>(w) * sizeof(T));
}

// Column x, row y goes to column height-1-y, row x: the old top row
// becomes the new right column. Done in squares of 64 pixels, so that the
// rows written stay in the cache while a square is read (a plain walk of a
// large picture misses it on every pixel).
template <class T>
void turn_block(const T* src_block, T* turned, int width, int height) {
    constexpr int kSquare = 64;
    for (int y0 = 0; y0 < height; y0 += kSquare)
        for (int x0 = 0; x0 < width; x0 += kSquare) {
            const int y1 = std::min(height, y0 + kSquare), x1 = std::min(width, x0 + kSquare);
            for (int y = y0; y < y1; y++) {
                const T* src = src_block + static_cast<size_t>(y) * width;
                T* dst = turned + static_cast<size_t>(x0) * height + (height - 1 - y);
                for (int x = x0; x < x1; x++, dst += height) *dst = src[x];
            }
        }
}

}  // namespace

char* GifImage::GetExtensionData(unsigned char code) const {
    for (Extension* e = first; e; e = e->next)
        if (e->code == code) return e->data;
    return nullptr;
}

int GifImage::GetColor(int id, unsigned short* red, unsigned short* green, unsigned short* blue) const {
    *red = static_cast<unsigned short>(Red[id] * 257);
    *green = static_cast<unsigned short>(Green[id] * 257);
    *blue = static_cast<unsigned short>(Blue[id] * 257);
    return 0;
}

int GifImage::CropImage(int x1, int y1, int x2, int y2) {
    // The limits are compared before w and h are formed, so that no
    // difference can overflow.
    if (x1 < 0 || x2 > width || x2 < x1 || y1 < 0 || y2 > height || y2 < y1) {
        fatal(-1, "unable to crop (%d,%d)-(%d,%d)\nimage size: %dx%d\n", x1, y1, x2, y2, width, height);
    }
    const int w = x2 - x1;
    const int h = y2 - y1;
    if (rgb)
        crop_block(rgb.get(), width, x1, y1, w, h);
    else
        crop_block(data, width, x1, y1, w, h);
    width = w;
    height = h;
    return 0;
}

namespace {

// A line is border when it holds at most 9 different colour indices (or
// colours, in a true-colour picture). `stride` is the distance between
// successive pixels of the line.
bool is_border(const unsigned char* p, int count, long stride) {
    unsigned char seen[256];
    memset(seen, 0, sizeof seen);
    int different = 0;
    for (int i = 0; i < count; i++, p += stride) {
        if (!seen[*p]) {
            seen[*p] = 1;
            if (++different >= 10) return false;
        }
    }
    return true;
}

bool is_border(const RgbPixel* p, int count, long stride) { return is_plain_line(p, count, stride); }

template <class T>
void border_scan(const T* block, int width, int height, int* x1, int* y1, int* x2, int* y2) {
    for (int y = 0; y < height && is_border(block + static_cast<size_t>(y) * width, width, 1); y++) *y1 = y;
    for (int y = height - 1; y >= 0 && is_border(block + static_cast<size_t>(y) * width, width, 1); y--)
        *y2 = y;
    for (int x = 0; x < width && is_border(block + x, height, width); x++) *x1 = x;
    for (int x = width - 1; x >= 0 && is_border(block + x, height, width); x--) *x2 = x;
}

}  // namespace

int GifImage::CropImage() {
    int x1 = -1, x2 = width, y1 = -1, y2 = height;
    if (rgb)
        border_scan(rgb.get(), width, height, &x1, &y1, &x2, &y2);
    else
        border_scan(data, width, height, &x1, &y1, &x2, &y2);
    x1++;
    y1++;
    if (x2 - x1 >= 2 && y2 - y1 >= 2) {
        CropImage(x1, y1, x2, y2);
        return 0;
    }
    return 1;
}

void GifImage::Rotate90() {
    size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (rgb) {
        std::unique_ptr<RgbPixel[]> turned(new (std::nothrow) RgbPixel[n ? n : 1]);
        if (!turned) {
            fatal(-1, "not enough memory to flip image");
        }
        turn_block(rgb.get(), turned.get(), width, height);
        rgb = std::move(turned);
    } else {
        unsigned char* turned = static_cast<unsigned char*>(malloc(n ? n : 1));
        if (!turned) {
            fatal(-1, "not enough memory to flip image");
        }
        turn_block(data, turned, width, height);
        free(data);
        data = turned;
    }
    int t = width;
    width = height;
    height = t;
}

void GifImage::GetSize(int* w, int* h) const {
    *w = width;
    *h = height;
}

void GifImage::AddLock(GifXImage*) { lockcount++; }

// The last holder destroys the image: only for images made with new GifImage.
void GifImage::RemoveLock(GifXImage*) {
    if (--lockcount == 0) delete this;
}

void GifImage::ReduceToIndexed() {
    if (!rgb) return;
    IndexedColours q = quantize_colours(reinterpret_cast<const unsigned char*>(rgb.get()), 4, width, height,
                                        256, false);
    size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    unsigned char* indexed = static_cast<unsigned char*>(malloc(n ? n : 1));
    if (!indexed) {
        fatal(-1, "not enough memory for image");
    }
    std::copy(q.pixels.begin(), q.pixels.end(), indexed);
    free(data);
    data = indexed;
    rgb.reset();
    ColorMapSize = static_cast<int>(q.palette.size() / 3);
    HasColormap = 1;
    for (int i = 0; i < ColorMapSize; i++) {
        Red[i] = q.palette[3 * i];
        Green[i] = q.palette[3 * i + 1];
        Blue[i] = q.palette[3 * i + 2];
    }
}

void GifImage::Recolor(GifImage* gif_p) {
    if (rgb || gif_p->rgb) return;
    // Indices beyond the own map (left by a paste) have no colour: entry 0.
    unsigned char map[256] = {};
    for (int i = 0; i < ColorMapSize; i++) {
        long best = 2147483647;
        int best_j = 0;
        for (int j = 0; j < gif_p->ColorMapSize; j++) {
            long dr = Red[i] - gif_p->Red[j];
            long dg = Green[i] - gif_p->Green[j];
            long db = Blue[i] - gif_p->Blue[j];
            long d = dr * dr + dg * dg + db * db;
            if (d < best) {
                best = d;
                best_j = j;
            }
        }
        map[i] = static_cast<unsigned char>(best_j);
    }
    size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t k = 0; k < n; k++) data[k] = map[data[k]];
    memcpy(Red, gif_p->Red, static_cast<size_t>(gif_p->ColorMapSize));
    memcpy(Green, gif_p->Green, static_cast<size_t>(gif_p->ColorMapSize));
    memcpy(Blue, gif_p->Blue, static_cast<size_t>(gif_p->ColorMapSize));
    ColorMapSize = gif_p->ColorMapSize;
}

void GifImage::AddAt(int x21, int y21, GifImage* gif_p) {
    if (rgb || gif_p->rgb) return;
    int nw = x21 < 0 ? std::max(gif_p->width, width - x21) : std::max(width, x21 + gif_p->width);
    int nh = y21 < 0 ? std::max(gif_p->height, height - y21) : std::max(height, y21 + gif_p->height);
    unsigned char* block = data;
    if (nw > width || nh > height) {
        size_t n = static_cast<size_t>(nw) * static_cast<size_t>(nh);
        block = static_cast<unsigned char*>(calloc(n ? n : 1, 1));
        if (!block) {
            fatal(-1, "not enough memory for image");
        }
        int ox = std::max(0, -x21), oy = std::max(0, -y21);
        for (int y = 0; y < height; y++)
            memcpy(block + static_cast<size_t>(y + oy) * nw + ox, data + static_cast<size_t>(y) * width,
                   static_cast<size_t>(width));
    } else {
        nw = width;
        nh = height;
    }
    int px = std::max(0, x21), py = std::max(0, y21);
    for (int y = 0; y < gif_p->height; y++)
        memcpy(block + static_cast<size_t>(y + py) * nw + px, gif_p->data + static_cast<size_t>(y) * gif_p->width,
               static_cast<size_t>(gif_p->width));
    if (block != data) {
        free(data);
        data = block;
        width = nw;
        height = nh;
    }
}

long GifImage::GetAverageColor() const {
    // 64-bit sum: the weighted colour total of a large picture exceeds 32 bits.
    int64_t sum = 0;
    size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (rgb) {
        for (size_t k = 0; k < n; k++)
            sum += 10 * rgb_red(rgb[k]) + 5 * rgb_green(rgb[k]) + rgb_blue(rgb[k]);
        return static_cast<long>(sum);
    }
    for (size_t k = 0; k < n; k++) {
        unsigned char p = data[k];
        sum += 10 * Red[p] + 5 * Green[p] + Blue[p];
    }
    return static_cast<long>(sum);
}
