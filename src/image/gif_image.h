// A picture loaded from a file: from a GIF87a/GIF89a file an 8-bit indexed
// picture (one byte per pixel, a colour map of up to 256 entries and the
// extension blocks that stood in front of the first image; only the first
// image of a file is read); from a PNG, JPEG or WebP file a true-colour
// picture (`rgb`, no colour map) whose text chunks or comments stand in the
// same extension list. The format is told by the first bytes of the file.
#ifndef IMAGE_GIF_IMAGE_H
#define IMAGE_GIF_IMAGE_H

#include <cstddef>
#include <cstdio>
#include <memory>

#include "image/photo.h"

class GifXImage;
struct PhotoLater;

// Pictures of more pixels are refused as a bad size: the pixel block, its
// turned copy and the images made from it must stay addressable with int.
constexpr long long kGifMaxPixels = 1LL << 28;
// Lowers the limit (a fuzz harness keeps allocations small with it).
void set_gif_pixel_limit(long long pixels);
// The size the next true-colour picture will be shown at (0 for its own
// size) and whether the start-up may turn it upright: a JPEG is then
// decoded scaled down as far as that allows.
void set_photo_display_size(int width, int height, bool may_turn);

// Bytes of the pixel block the display stage builds for a w x h picture at
// `bytes_per_pixel`: the picture and the black guard rows above and below
// it (half its diagonal plus one row each).
long long image_block_bytes(long long w, long long h, int bytes_per_pixel);
// The display stage addresses that block with int offsets, so it holds at
// most this many bytes.
constexpr long long kMaxImageBlockBytes = 0x7fffffff;

// The extension blocks in front of the image are kept in memory: a file
// with more blocks, or more payload bytes in all, is refused as corrupt.
constexpr int kGifMaxExtensions = 1024;
constexpr long long kGifMaxExtensionBytes = 1 << 24;
// The LZW data of a picture of n pixels takes at most 12 bits per pixel and
// a few clear codes; a stream longer than this is refused as corrupt
// instead of being collected without end.
long long gif_max_raster_bytes(long long pixels);

// One extension block of the file. The payload is the concatenation of its
// data sub-blocks; a zero byte is kept behind it (not counted in `len`) so a
// payload used as text always ends, whatever the file held.
class Extension {
public:
    Extension(unsigned char code, Extension* next);
    ~Extension();
    Extension(const Extension&) = delete;
    Extension& operator=(const Extension&) = delete;

    void AddData(char* ndata, int nlen);

    unsigned char code;
    char* data;
    int len;
    Extension* next;
};

class GifImage {
public:
    // Loads `filename`. A file that cannot be opened, is not a GIF file or
    // is corrupt ends the program after its message (see gif_image.cpp).
    GifImage(const char* filename, int autocrop);
    // Loads a GIF file held in memory; `filename` names it in messages.
    GifImage(const unsigned char* bytes, size_t size, const char* filename, int autocrop);
    // A 1 x 1 picture named "dummy" with a 128-entry colour cube.
    GifImage();
    ~GifImage();
    GifImage(const GifImage&) = delete;
    GifImage& operator=(const GifImage&) = delete;

    const char* Name() const { return name; }
    int Width() const { return width; }
    int Height() const { return height; }
    unsigned char* Data() const { return data; }
    int GetNCols() const { return ColorMapSize; }
    // True colour: `rgb` holds the pixels and `data` is null.
    bool IsTrueColor() const { return rgb != nullptr; }
    const RgbPixel* Rgb() const { return rgb.get(); }
    // Reduces a true-colour picture to an indexed one of at most 256
    // colours (median cut); an indexed picture stays as it is.
    void ReduceToIndexed();

    // Image operations (reset_image.cpp).
    char* GetExtensionData(unsigned char code) const;
    int GetColor(int id, unsigned short* red, unsigned short* green, unsigned short* blue) const;
    int CropImage(int x1, int y1, int x2, int y2);
    int CropImage();
    void Rotate90();
    void GetSize(int* w, int* h) const;
    void AddLock(GifXImage* holder);
    void RemoveLock(GifXImage* holder);
    void Recolor(GifImage* gif_p);
    void AddAt(int x21, int y21, GifImage* gif_p);
    long GetAverageColor() const;

    char* name;
    int width;
    int height;
    unsigned char* data;
    unsigned char Red[256];
    unsigned char Green[256];
    unsigned char Blue[256];
    int HasColormap;
    int ColorMapSize;
    int Background;
    int lockcount;
    Extension* first;
    std::unique_ptr<RgbPixel[]> rgb;
    // A JPEG started from a first view (image/photo_start.h), else null.
    std::shared_ptr<PhotoLater> later;
    // A JPEG decoded turned a quarter clockwise (set_photo_turned_decode).
    bool loaded_turned = false;

protected:
    int LoadGIF(const char* fname);
    int LoadOpened(FILE* fp, const char* fname);
    int LoadGIFStream(FILE* fp, const char* fname);
    // Reads a PNG, JPEG or WebP file whose first `n` bytes are `head`.
    int LoadPhotoStream(FILE* fp, const char* fname, const unsigned char* head, size_t n,
                        PhotoFormat format);
    void ReadColormap(FILE* fp);
    int ReadImageData(FILE* fp);
    int DecodeImage();
    static int ReadCode();
    void Deinterlace(const unsigned char* stream);
    void CloseGif();

private:
    void Finish(const char* filename, int autocrop);
    void SetName(const char* filename);
    // Release everything the image holds, then end the program; the second
    // form prints its message (as fatal() does) first.
    [[noreturn]] void FailLoad(int status);
    [[noreturn]] void FailLoad(int status, const char* format, ...) __attribute__((format(printf, 3, 4)));
};

#endif
