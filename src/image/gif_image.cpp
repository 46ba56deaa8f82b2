// Picture loading: the format by the first bytes, then for GIF87a/GIF89a
// the header checks, extension blocks, colour tables and the LZW decoder of
// the first image, for PNG, JPEG and WebP the decoders of image/photo.h.
//
// Exit statuses of a failed load: a file that cannot be opened ends the
// program with status 0; a file that is not a picture or is corrupt ends it
// with status 1 (the status of a corrupt compressed stream); exhausted memory
// ends it with -1. Every end goes through fatal_exit().
#include "image/gif_image.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/settings.h"
#include "image/photo_start.h"

namespace {

// The string table has 4096 entries; with the smallest clear code (4) the
// longest string a table without cycles can build is 4092 pixels, so a stack
// of 4096 pending pixels holds every real string. Only a corrupt table with
// a cycle overflows it.
constexpr int kTableSize = 4096;
constexpr int kMaxPending = 4096;
// Zero bytes kept behind the raster data.
constexpr size_t kRasterSlack = 8;
// Bytes behind the decoded pixels that a string copy may overrun.
constexpr size_t kCopySlack = 16;

long long max_pixels = kGifMaxPixels;
int show_width = 0, show_height = 0;
bool show_may_turn = false;

// The first bytes of the file, read to tell its format.
constexpr size_t kHeadBytes = 12;
unsigned char Head[kHeadBytes];
size_t HeadCount;

// Decoder working state: one image is decoded at a time.
long long BitOffset;   // bit position of the next code in Raster
long long RasterBits;  // number of valid bits in Raster
int CodeSize;
int ReadMask;
int Interlace;
unsigned char* Raster;  // LZW data without the sub-block length bytes
unsigned char gifheader[13];
unsigned char imageheader[9];
unsigned char colormap[768];
unsigned short Prefix[kTableSize];
unsigned char Suffix[kTableSize];
unsigned char OutCode[kMaxPending];
// Where the string of each code lies and its length; length 0 marks the
// clear and end codes, codes not in the table yet and codes whose output
// differs from their table string (only a corrupt stream makes those).
const unsigned char* StringPtr[kTableSize];
unsigned short StringLength[kTableSize];
// The pixel of each single-pixel code, with room for a 16-byte read.
unsigned char Literal[kTableSize + kCopySlack];
FILE* CurrentFile;  // closed by a failed load

void FreeRaster() {
    free(Raster);
    Raster = nullptr;
    RasterBits = 0;
}

}  // namespace

void set_gif_pixel_limit(long long pixels) { max_pixels = pixels; }

long long image_block_bytes(long long w, long long h, int bytes_per_pixel) {
    const long long guard = static_cast<long long>(std::sqrt(double(w) * w + double(h) * h) / 2) + 1;
    return (h + 2 * guard) * w * bytes_per_pixel;
}

long long gif_max_raster_bytes(long long pixels) { return 2 * pixels + 65536; }

namespace {

// Whether the display stage can build the picture at its own size, upright
// or turned (the start-up may turn it).
bool display_can_hold(long long w, long long h) {
    const int bytes = texture_mode == 1 ? 1 : texture_mode == 2 ? 2 : 4;
    return image_block_bytes(w, h, bytes) <= kMaxImageBlockBytes ||
           image_block_bytes(h, w, bytes) <= kMaxImageBlockBytes;
}

}  // namespace

void set_photo_display_size(int w, int h, bool may_turn) {
    show_width = w;
    show_height = h;
    show_may_turn = may_turn;
}

// ---------------------------------------------------------------- Extension

Extension::Extension(unsigned char c, Extension* n) : code(c), data(nullptr), len(0), next(n) {
    data = static_cast<char*>(malloc(1));
    if (!data) {
        fatal(-1, "not enough memory for image");
    }
    data[0] = 0;
}

Extension::~Extension() {
    // Destroy the rest of the list without recursion: files may hold many blocks.
    Extension* n = next;
    while (n) {
        Extension* after = n->next;
        n->next = nullptr;
        delete n;
        n = after;
    }
    free(data);
}

void Extension::AddData(char* ndata, int nlen) {
    if (nlen <= 0) return;
    // The payload grows by doubling so that a block of many small sub-blocks
    // costs linear time; one zero byte always stays behind it.
    size_t need = static_cast<size_t>(len) + static_cast<size_t>(nlen) + 1;
    size_t cap = 1;
    while (cap < static_cast<size_t>(len) + 1) cap <<= 1;  // capacity in use
    if (need > cap) {
        while (cap < need) cap <<= 1;
        if (cap > static_cast<size_t>(INT_MAX)) {
            fatal(-1, "not enough memory for image");
        }
        char* grown = static_cast<char*>(realloc(data, cap));
        if (!grown) {
            fatal(-1, "not enough memory for image");
        }
        data = grown;
    }
    memcpy(data + len, ndata, static_cast<size_t>(nlen));
    len += nlen;
    data[len] = 0;
}

// ---------------------------------------------------------------- GifImage

static void clear_fields(GifImage* g) {
    g->name = nullptr;
    g->width = 0;
    g->height = 0;
    g->data = nullptr;
    memset(g->Red, 0, sizeof g->Red);
    memset(g->Green, 0, sizeof g->Green);
    memset(g->Blue, 0, sizeof g->Blue);
    g->HasColormap = 0;
    g->ColorMapSize = 0;
    g->Background = 0;
    g->lockcount = 0;
    g->first = nullptr;
}

GifImage::GifImage(const char* path, int crop) {
    clear_fields(this);
    if (LoadGIF(path) != 0) FailLoad(1);
    Finish(path, crop);
}

GifImage::GifImage(const unsigned char* bytes, size_t size, const char* path, int crop) {
    clear_fields(this);
    // fmemopen refuses an empty buffer; an empty file is read from /dev/null.
    FILE* fp = size ? fmemopen(const_cast<unsigned char*>(bytes), size, "rb") : fopen("/dev/null", "rb");
    if (LoadOpened(fp, path) != 0) FailLoad(1);
    Finish(path, crop);
}

GifImage::GifImage() {
    clear_fields(this);
    SetName("dummy");
    ColorMapSize = 128;
    HasColormap = 1;
    for (int i = 0; i < 128; i++) {
        Red[i] = static_cast<unsigned char>(((i >> 5) & 3) * 85);
        Green[i] = static_cast<unsigned char>(((i >> 2) & 7) * 255 / 7);
        Blue[i] = static_cast<unsigned char>((i & 3) * 85);
    }
    width = height = 1;
    data = static_cast<unsigned char*>(calloc(1, 1));
    if (!data) {
        FailLoad(-1, "not enough memory for image");
    }
}

GifImage::~GifImage() {
    if (lockcount != 0) fprintf(stderr, "ERROR: GifImage::~GifImage: image still locked\n");
    delete first;
    first = nullptr;
    free(name);
    name = nullptr;
    CloseGif();
}

void GifImage::CloseGif() {
    free(data);
    data = nullptr;
}

void GifImage::SetName(const char* path) {
    const char* base = strrchr(path, '/');
    base = base ? base + 1 : path;
    size_t n = strlen(base);
    name = static_cast<char*>(malloc(n + 1));
    if (!name) {
        FailLoad(-1, "not enough memory for image");
    }
    memcpy(name, base, n + 1);
}

void GifImage::Finish(const char* path, int crop) {
    SetName(path);
    if (crop) CropImage();
}

void GifImage::FailLoad(int status) {
    if (CurrentFile) fclose(CurrentFile);
    CurrentFile = nullptr;
    FreeRaster();
    delete first;
    first = nullptr;
    free(name);
    name = nullptr;
    CloseGif();
    rgb.reset();
    later.reset();
    width = height = 0;
    fatal_exit(status);
}

void GifImage::FailLoad(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    FailLoad(status);
}

int GifImage::LoadGIF(const char* fname) { return LoadOpened(fopen(fname, "rb"), fname); }

// Reads the picture from fp, a stream that could not be opened when null,
// and closes it.
int GifImage::LoadOpened(FILE* fp, const char* fname) {
    if (!fp) {
        FailLoad(0, "'%s': File not found\n", fname);
    }
    CurrentFile = fp;
    HeadCount = fread(Head, 1, kHeadBytes, fp);
    const PhotoFormat format = photo_format(Head, HeadCount);
    int result = format == PhotoFormat::kUnknown ? LoadGIFStream(fp, fname)
                                                 : LoadPhotoStream(fp, fname, Head, HeadCount, format);
    if (CurrentFile) fclose(CurrentFile);
    CurrentFile = nullptr;
    return result;
}

int GifImage::LoadGIFStream(FILE* fp, const char* fname) {
    BitOffset = 0;
    ColorMapSize = 0;
    data = nullptr;
    memset(colormap, 0, sizeof colormap);

    // The first bytes were read already to tell the format.
    memcpy(gifheader, Head, HeadCount);
    if (HeadCount + fread(gifheader + HeadCount, 1, 13 - HeadCount, fp) != 13 ||
        (memcmp(gifheader, "GIF", 3) != 0 && memcmp(gifheader, "FIG", 3) != 0)) {
        fprintf(stderr, "'%s' not a GIF file\n", fname);
        return 1;
    }
    if (memcmp(gifheader + 3, "87a", 3) != 0 && memcmp(gifheader + 3, "89a", 3) != 0)
        fprintf(stderr, "Warning: %s contains unknown version %c%c%c", fname, gifheader[3], gifheader[4],
                gifheader[5]);

    HasColormap = (gifheader[10] & 0x80) ? 1 : 0;
    ColorMapSize = 1 << ((gifheader[10] & 7) + 1);
    Background = gifheader[11];
    if (HasColormap) ReadColormap(fp);

    int c = getc(fp);
    int blocks = 0;
    long long payload = 0;
    while (c == 0x21) {
        int label = getc(fp);
        if (label == EOF) {
            fprintf(stderr, "'%s': corrupt GIF file (end of file in extension)\n", fname);
            return 1;
        }
        if (++blocks > kGifMaxExtensions) {
            fprintf(stderr, "'%s': corrupt GIF file (more than %d extension blocks)\n", fname, kGifMaxExtensions);
            return 1;
        }
        first = new Extension(static_cast<unsigned char>(label), first);
        char buf[256];
        int n = getc(fp);
        while (n != 0) {
            if (n == EOF || fread(buf, 1, static_cast<size_t>(n), fp) != static_cast<size_t>(n)) {
                fprintf(stderr, "'%s': corrupt GIF file (end of file in extension)\n", fname);
                return 1;
            }
            payload += n;
            if (payload > kGifMaxExtensionBytes) {
                fprintf(stderr, "'%s': corrupt GIF file (more than %lld bytes of extension data)\n", fname,
                        kGifMaxExtensionBytes);
                return 1;
            }
            first->AddData(buf, n);
            n = getc(fp);
        }
        c = getc(fp);
    }
    if (c != 0x2C) {
        fprintf(stderr, "'%s': corrupt GIF file (no image separator) '%x'\n", fname, c == EOF ? 0xff : c);
        return 1;
    }

    memset(imageheader, 0, sizeof imageheader);
    size_t got = fread(imageheader, 1, 9, fp);
    width = imageheader[4] + 256 * imageheader[5];
    height = imageheader[6] + 256 * imageheader[7];
    Interlace = (imageheader[8] & 0x40) ? 1 : 0;
    if (got == 9 && (imageheader[8] & 0x80)) {
        HasColormap = 1;
        ColorMapSize = 1 << ((imageheader[8] & 7) + 1);
        ReadColormap(fp);
    }
    int min_code_size = got == 9 ? getc(fp) : EOF;
    if (min_code_size == EOF) {
        fprintf(stderr, "'%s': corrupt GIF file (no image data)\n", fname);
        return 1;
    }
    // The size is checked before anything of the picture's size is allocated:
    // one the display stage cannot build is refused here, not after decoding.
    if (width <= 0 || height <= 0 || static_cast<long long>(width) * height > max_pixels ||
        !display_can_hold(width, height)) {
        fprintf(stderr, "'%s': bad GIF image size %dx%d\n", fname, width, height);
        return 1;
    }
    // Code sizes of 12 and more leave no room in a 4096-entry table. Below 2
    // the first free code does not fit the first code width (GIF requires 2
    // even for two-colour pictures).
    if (min_code_size < 2 || min_code_size > 11) {
        fprintf(stderr, "'%s': corrupt GIF file (LZW minimum code size %d)\n", fname, min_code_size);
        return 1;
    }
    CodeSize = min_code_size;

    if (!HasColormap) {
        // No colour table at all: a grey ramp, so the picture stays visible.
        for (int i = 0; i < ColorMapSize; i++) {
            unsigned char v = static_cast<unsigned char>(i * 255 / (ColorMapSize - 1));
            Red[i] = Green[i] = Blue[i] = v;
        }
    }

    if (ReadImageData(fp) != 0) {
        fprintf(stderr, "'%s': corrupt GIF file (more image data than %dx%d pixels take)\n", fname, width, height);
        return 1;
    }
    fclose(fp);
    CurrentFile = nullptr;
    DecodeImage();
    return 0;
}

int GifImage::LoadPhotoStream(FILE* fp, const char* fname, const unsigned char* head, size_t n,
                              PhotoFormat format) {
    PhotoLimits limits;
    limits.max_pixels = max_pixels;
    limits.show_width = show_width;
    limits.show_height = show_height;
    limits.may_turn = show_may_turn;
    limits.turn_landscape = photo_turned_decode();
    Photo photo;
    std::string error;
    bool ok = false;
    // A JPEG the start-up began to decode while it set up its display.
    if (format == PhotoFormat::kJpeg && first_view_off() && take_prefetched_jpeg(fname, limits, &photo, &error, &ok)) {
        fclose(fp);
        CurrentFile = nullptr;
        loaded_turned = ok && photo.turned;
        format = PhotoFormat::kUnknown;
    }
    // A JPEG whose first view the start-up began to decode.
    if (format == PhotoFormat::kJpeg && (later = take_first_view(fname, limits, &photo, &error, &ok))) {
        fclose(fp);
        CurrentFile = nullptr;
        format = PhotoFormat::kUnknown;
    }
    std::vector<unsigned char> bytes(head, head + n);
    if (format != PhotoFormat::kUnknown) {
        const bool read = read_photo_rest(fp, &bytes, &error);
        fclose(fp);
        CurrentFile = nullptr;
        if (!read) {
            fprintf(stderr, "'%s': %s\n", fname, error.c_str());
            return 1;
        }
    }
    switch (format) {
        case PhotoFormat::kPng: ok = decode_png(bytes.data(), bytes.size(), limits, &photo, &error); break;
        case PhotoFormat::kJpeg:
            later = start_jpeg(&bytes, limits, &photo, &error, &ok);
            if (!later) {
                ok = decode_jpeg(bytes.data(), bytes.size(), limits, &photo, &error);
                loaded_turned = ok && photo.turned;
            }
            break;
        case PhotoFormat::kWebp: ok = decode_webp(bytes.data(), bytes.size(), limits, &photo, &error); break;
        case PhotoFormat::kUnknown: break;
    }
    if (!ok) {
        fprintf(stderr, "'%s': %s\n", fname, error.c_str());
        return 1;
    }
    width = photo.width;
    height = photo.height;
    rgb = std::move(photo.pixels);
    // The list is newest first, as for GIF blocks: a key given twice yields
    // its last text.
    for (auto& t : photo.texts) {
        first = new Extension(t.first, first);
        first->AddData(&t.second[0], static_cast<int>(t.second.size()));
    }
    return 0;
}

void GifImage::ReadColormap(FILE* fp) {
    size_t got = fread(colormap, 3, static_cast<size_t>(ColorMapSize), fp);
    (void)got;  // a short table keeps zero entries behind what arrived
    for (int i = 0; i < ColorMapSize; i++) {
        Red[i] = colormap[3 * i];
        Green[i] = colormap[3 * i + 1];
        Blue[i] = colormap[3 * i + 2];
    }
    memset(colormap, 0, sizeof colormap);
}

// Collects the sub-blocks of the raster data into one buffer. The rest of a
// file is read at once and the length bytes are squeezed out in place.
// Answers 1 when the data goes on beyond what the picture can take
// (gif_max_raster_bytes), else 0.
int GifImage::ReadImageData(FILE* fp) {
    FreeRaster();
    const size_t limit = static_cast<size_t>(gif_max_raster_bytes(static_cast<long long>(width) * height));
    // The data of at most `limit` bytes with its length bytes and terminator.
    const size_t span = limit + limit / 255 + 2;
    size_t size = 0;
    long here = ftell(fp);
    bool measured = false;
    if (here >= 0 && fseek(fp, 0, SEEK_END) == 0) {
        long end = ftell(fp);
        if (end >= here) size = static_cast<size_t>(end - here);
        measured = fseek(fp, here, SEEK_SET) == 0;
    }
    // A longer rest of the file is not read beyond what the limit allows.
    const bool cut = measured && size > span;
    if (cut) size = span;
    // Eight zero bytes behind the data let a code be read with one 64-bit load.
    size_t cap = measured ? size + kRasterSlack : 65536;
    Raster = static_cast<unsigned char*>(malloc(cap));
    if (!Raster) {
        FailLoad(-1, "Not enough memory to store gif data");
    }
    size_t out = 0;
    if (measured) {
        const size_t avail = fread(Raster, 1, size, fp);
        size_t in = 0;
        bool terminated = false;
        while (in < avail) {
            size_t n = Raster[in++];
            if (n == 0) {
                terminated = true;
                break;
            }
            if (n > avail - in) {
                if (cut) return 1;
                fprintf(stderr, "corrupt GIF file (unblock)\n");
                n = avail - in;
            }
            memmove(Raster + out, Raster + in, n);
            out += n;
            in += n;
        }
        if (out > limit || (cut && !terminated)) return 1;
    } else {
        // A pipe cannot be measured: its sub-blocks are read one by one up to
        // the terminator, so a writer that keeps the pipe open does not stall
        // the load and nothing behind the image is stored.
        for (int n = getc(fp); n != EOF && n != 0; n = getc(fp)) {
            if (out > limit) return 1;
            if (cap - out < 255 + kRasterSlack) {
                unsigned char* grown = static_cast<unsigned char*>(realloc(Raster, cap * 2));
                if (!grown) {
                    FailLoad(-1, "Not enough memory to store gif data");
                }
                Raster = grown;
                cap *= 2;
            }
            size_t got = fread(Raster + out, 1, static_cast<size_t>(n), fp);
            if (got < static_cast<size_t>(n)) fprintf(stderr, "corrupt GIF file (unblock)\n");
            out += got;
        }
        if (out > limit) return 1;
    }
    memset(Raster + out, 0, kRasterSlack);
    RasterBits = static_cast<long long>(out) * 8;
    return 0;
}

int GifImage::ReadCode() {
    const long long byte = BitOffset >> 3;
    const int shift = static_cast<int>(BitOffset & 7);
    BitOffset += CodeSize;
    uint64_t v;
    memcpy(&v, Raster + byte, sizeof v);  // little-endian, as the codes are packed
    return static_cast<int>(v >> shift) & ReadMask;
}

namespace {

// Copies n bytes forward from `from` to `to` (to > from, to - from >= n) in
// 16-byte steps: up to 15 bytes behind to + n are overwritten.
inline void copy_string(unsigned char* to, const unsigned char* from, size_t n) {
    for (size_t i = 0; i < n; i += 16) memmove(to + i, from + i, 16);
}

// Copies 16 bytes as one load and one store; the two may overlap.
inline void copy16(unsigned char* to, const unsigned char* from) { memmove(to, from, 16); }

}  // namespace

// Puts the rows of an interlaced picture, decoded in stream order into
// `stream`, in their places: pass 0 every 8th row from row 0, pass 1 every
// 8th from row 4, pass 2 every 4th from row 2, pass 3 every 2nd from row 1.
// A pass whose first row lies below the picture holds no rows.
void GifImage::Deinterlace(const unsigned char* stream) {
    static const int start[4] = {0, 4, 2, 1};
    static const int step[4] = {8, 8, 4, 2};
    const size_t row = static_cast<size_t>(width);
    for (int pass = 0; pass < 4; pass++)
        for (int y = start[pass]; y < height; y += step[pass], stream += row)
            memcpy(data + static_cast<size_t>(y) * row, stream, row);
}

int GifImage::DecodeImage() {
    const int BitMask = ColorMapSize - 1;
    const int ClearCode = 1 << CodeSize;
    const int EOFCode = ClearCode + 1;
    CodeSize++;
    const int InitCodeSize = CodeSize;
    int MaxCode = 1 << CodeSize;
    ReadMask = MaxCode - 1;

    // Entries never defined read as the empty prefix 0 with pixel 0, so even
    // a corrupt stream decodes to the same picture every time.
    memset(Prefix, 0, sizeof Prefix);
    memset(Suffix, 0, sizeof Suffix);

    const long long total = static_cast<long long>(width) * height;
    // An interlaced picture is decoded in stream order first and its rows
    // are put in place at the end, every one of them.
    // The stream-order block has room for the overrun of a string copy.
    data = static_cast<unsigned char*>(Interlace ? malloc(static_cast<size_t>(total))
                                                 : calloc(static_cast<size_t>(total) + kCopySlack, 1));
    unsigned char* out =
        Interlace ? static_cast<unsigned char*>(calloc(static_cast<size_t>(total) + kCopySlack, 1)) : data;
    if (!data || !out) {
        if (out != data) free(out);
        FailLoad(-1, "not enough memory for image");
    }
    // While every string fits before the end of the picture, a code's
    // string is copied from where it lies: a single-pixel code's from
    // Literal, any other from where it was written before. The new table
    // entry (the previous string and this one's first pixel) starts where
    // the previous string was written. Codes of length 0 take the slow
    // path: the clear and end codes, codes not in the table yet, and codes
    // whose string was not written that way (a corrupt stream's), which go
    // through the table as the decoder below does it. Prefix and Suffix are
    // kept for those in any case.
    for (int c = 0; c < ClearCode; c++) {
        Literal[c] = static_cast<unsigned char>(c & BitMask);
        StringPtr[c] = Literal + c;
        StringLength[c] = 1;
    }
    memset(StringLength + ClearCode, 0, sizeof StringLength - ClearCode * sizeof StringLength[0]);

    // The first code of a run (at the start and after a clear code) adds no
    // entry: free_code holds kRunStart until it has been read.
    constexpr int kRunStart = INT_MAX;
    const int FirstFree = ClearCode + 2;
    int free_code = kRunStart;
    int code_size = CodeSize, mask = ReadMask;
    unsigned char* dst = out;
    unsigned char* const dst_stop = out + std::max<long long>(total - kMaxPending, 0);
    const unsigned char* old_at = out;  // where the previous code's string was written
    int old_len = 0;                    // its length; 0 when it is not its table string
    int old_code = -1;

    // The reading state in locals: the pixel stores below could otherwise
    // alias it and force a reload on every code. A code of any width read
    // before bits_stop lies inside the data.
    long long bits = BitOffset;
    const long long bits_stop = RasterBits - 12;
    const unsigned char* const raster = Raster;
    bool ended = false;  // the end code was read
    while (dst < dst_stop && bits <= bits_stop) {
        uint64_t word;
        memcpy(&word, raster + (bits >> 3), sizeof word);  // little-endian, as the codes are packed
        const int code = static_cast<int>(word >> (bits & 7)) & mask;
        bits += code_size;
        int n = StringLength[code];
        bool known = true;  // the pixels written are the code's table string
        int lead;           // the first of them
        if (n != 0) {
            const unsigned char* from = StringPtr[code];
            lead = *from;
            copy16(dst, from);
            if (n > 16) copy_string(dst + 16, from + 16, size_t(n - 16));
        } else if (code == ClearCode) {
            if (free_code != kRunStart)
                memset(StringLength + FirstFree, 0, size_t(free_code - FirstFree) * sizeof StringLength[0]);
            code_size = InitCodeSize;
            mask = (1 << code_size) - 1;
            MaxCode = 1 << code_size;
            free_code = kRunStart;
            continue;
        } else if (code == EOFCode) {
            ended = true;
            break;
        } else if (free_code == kRunStart) {
            // A run that starts with a code above the single pixels (only a
            // corrupt stream's): one pixel, as the decoder below writes it.
            lead = code & BitMask;
            *dst = static_cast<unsigned char>(lead);
            n = 1;
            known = false;
        } else if (code >= free_code && old_len > 0) {
            // Not in the table yet: the previous string plus its first
            // pixel. The copy overlaps: the previous string ends at dst.
            lead = *old_at;
            copy_string(dst, old_at, size_t(old_len));
            dst[old_len] = static_cast<unsigned char>(lead);
            n = old_len + 1;
            known = code == free_code;
        } else {
            // Through the table, as the decoder below does it.
            int sp = 0, c = code;
            if (c >= free_code) {
                OutCode[sp++] = *old_at;
                c = old_code;
            }
            while (c >= ClearCode) {
                if (sp >= kMaxPending) {
                    if (out != data) free(out);
                    FailLoad(1, "\nCorrupt GIF file (OutCount)!\n");
                }
                OutCode[sp++] = Suffix[c];
                c = Prefix[c];
            }
            lead = c & BitMask;
            n = sp + 1;
            known = false;
            *dst = static_cast<unsigned char>(lead);
            for (int i = 1; i < n; ++i) dst[i] = OutCode[sp - i];
        }
        if (free_code < kTableSize) {
            StringPtr[free_code] = old_at;
            StringLength[free_code] = static_cast<unsigned short>(old_len > 0 ? old_len + 1 : 0);
            Prefix[free_code] = static_cast<unsigned short>(old_code);
            Suffix[free_code] = static_cast<unsigned char>(lead);
            if (++free_code >= MaxCode && code_size < 12) {
                code_size++;
                MaxCode <<= 1;
                mask = MaxCode - 1;
            }
        } else if (free_code == kRunStart) {
            free_code = FirstFree;
        }
        // A full table adds no strings until the next clear code.
        old_code = code;
        old_at = dst;
        old_len = known ? n : 0;
        dst += n;
    }
    long long Offset = dst - out;  // next pixel in stream order
    int OldCode = free_code == kRunStart ? -1 : old_code;
    int FreeCode = free_code == kRunStart ? FirstFree : free_code;
    int FinChar = OldCode < 0 ? 0 : *old_at;
    BitOffset = bits;
    CodeSize = code_size;
    ReadMask = mask;

    // The last strings: pixels behind the last row are dropped.
    while (!ended && BitOffset + CodeSize <= RasterBits) {
        int CurCode = ReadCode();
        if (CurCode == ClearCode) {
            CodeSize = InitCodeSize;
            MaxCode = 1 << CodeSize;
            ReadMask = MaxCode - 1;
            FreeCode = ClearCode + 2;
            OldCode = -1;
            continue;
        }
        if (CurCode == EOFCode) break;

        int sp = 0;
        int InCode = CurCode;
        if (OldCode < 0) {
            // The first code of a run is a single pixel.
            FinChar = CurCode & BitMask;
            OldCode = CurCode;
        } else {
            if (CurCode >= FreeCode) {
                // Not in the table yet: the previous string plus its first pixel.
                OutCode[sp++] = static_cast<unsigned char>(FinChar);
                CurCode = OldCode;
            }
            while (CurCode >= ClearCode) {
                if (sp >= kMaxPending) {
                    if (out != data) free(out);
                    FailLoad(1, "\nCorrupt GIF file (OutCount)!\n");
                }
                OutCode[sp++] = Suffix[CurCode];
                CurCode = Prefix[CurCode];
            }
            FinChar = CurCode & BitMask;
            if (FreeCode < kTableSize) {
                Prefix[FreeCode] = static_cast<unsigned short>(OldCode);
                Suffix[FreeCode] = static_cast<unsigned char>(FinChar);
                FreeCode++;
                if (FreeCode >= MaxCode && CodeSize < 12) {
                    CodeSize++;
                    MaxCode <<= 1;
                    ReadMask = MaxCode - 1;
                }
            }
            // A full table adds no strings until the next clear code.
            OldCode = InCode;
        }

        long long n = sp + 1;
        if (Offset + n <= total) {
            unsigned char* o = out + Offset;
            *o++ = static_cast<unsigned char>(FinChar);
            while (sp > 0) *o++ = OutCode[--sp];
        } else {
            // Pixels behind the last row are dropped.
            long long o = Offset;
            if (o < total) out[o] = static_cast<unsigned char>(FinChar);
            while (sp > 0) {
                ++o;
                --sp;
                if (o < total) out[o] = OutCode[sp];
            }
        }
        Offset += n;
    }
    // A stream that ends early leaves the rest of the picture 0, also where
    // the last string copy ran over.
    if (Offset < total) memset(out + Offset, 0, size_t(std::min<long long>(total - Offset, kCopySlack)));
    if (out != data) {
        Deinterlace(out);
        free(out);
    }
    FreeRaster();
    return 0;
}
