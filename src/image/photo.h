// True-colour pictures read from PNG, JPEG and WebP files through the
// libraries made for them (libpng, libjpeg-turbo with libexif, libwebp).
//
// The decoders work on the whole file in memory and never end the program:
// a damaged or oversized file answers false with a message, so that the
// caller (the picture loader, the tools, the fuzz targets) decides what a
// failure means. A size beyond the pixel limit is refused from the header,
// before any pixel memory is allocated.
#ifndef IMAGE_PHOTO_H
#define IMAGE_PHOTO_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One pixel: the bytes red, green, blue and a fourth byte that is not used,
// in this order in memory, as every decoder writes them.
using RgbPixel = uint32_t;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read as little-endian words");
inline unsigned rgb_red(RgbPixel px) { return px & 0xff; }
inline unsigned rgb_green(RgbPixel px) { return (px >> 8) & 0xff; }
inline unsigned rgb_blue(RgbPixel px) { return (px >> 16) & 0xff; }
inline RgbPixel make_rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }

enum class PhotoFormat { kUnknown, kPng, kJpeg, kWebp };

// The format named by the first bytes of a file; `head` holds `n` of them
// (12 are enough: a WebP file is RIFF, a length and WEBP).
PhotoFormat photo_format(const unsigned char* head, size_t n);

// Photo files are read whole into memory; a longer one (or an endless
// stream) is refused rather than read until memory runs out.
constexpr size_t kMaxPhotoFileBytes = size_t(1) << 30;

// Appends the rest of `fp` to *bytes. False with a message in *error when
// the whole would pass kMaxPhotoFileBytes or memory runs out.
bool read_photo_rest(FILE* fp, std::vector<unsigned char>* bytes, std::string* error);

// Extension labels the settings of a puzzle file travel under.
constexpr unsigned char kOptionsLabel = 0x10;
constexpr unsigned char kMissingLabel = 0x11;
constexpr unsigned char kStraightLabel = 0x12;
constexpr unsigned char kFacesLabel = 0x13;
constexpr unsigned char kCommentLabel = 0xfe;

// PNG text keys of those settings.
constexpr const char* kOptionsKey = "tessel-options";
constexpr const char* kMissingKey = "tessel-missing";
constexpr const char* kStraightKey = "tessel-straight";
constexpr const char* kFacesKey = "tessel-faces";
constexpr const char* kCommentKey = "Comment";

// The label a PNG text key stands for, or 0 for a key the game does not read.
unsigned char label_of_text_key(const char* key);

struct Photo {
    int width = 0;
    int height = 0;
    std::unique_ptr<RgbPixel[]> pixels;  // width x height, row by row
    // Settings and comments the file carries, as (label, text), in file order.
    std::vector<std::pair<unsigned char, std::string>> texts;
    // Decoded turned a quarter clockwise after the EXIF orientation.
    bool turned = false;
};

// Reading limits and hints.
struct PhotoLimits {
    long long max_pixels;  // larger pictures are refused
    // JPEG only: the picture will be shown at least this large (0: its own
    // size); the decoder may scale it down by up to 8 while staying at or
    // above it. With `may_turn` the size is that of the upright face, as the
    // start-up turns a landscape picture.
    int show_width = 0;
    int show_height = 0;
    bool may_turn = false;
    // JPEG only: when 1 to 8, the scale in eighths, instead of the one the
    // show size gives; and a clockwise quarter turn after the EXIF
    // orientation, as the start-up turns a landscape picture.
    int eighths = 0;
    bool turn = false;
    // JPEG only: turn the picture so, if it is wider than tall once upright.
    bool turn_landscape = false;
};

// Each answers true and fills *out, or false with a message in *error
// (lower case, no file name, no line end).
bool decode_png(const unsigned char* bytes, size_t size, const PhotoLimits& limits, Photo* out,
                std::string* error);
// A JPEG with an EXIF orientation is turned upright.
bool decode_jpeg(const unsigned char* bytes, size_t size, const PhotoLimits& limits, Photo* out,
                 std::string* error);
bool decode_webp(const unsigned char* bytes, size_t size, const PhotoLimits& limits, Photo* out,
                 std::string* error);

// The EXIF orientation (1 to 8) held by an APP1 payload ("Exif\0\0" and a
// TIFF block), 1 when there is none or it is not readable.
int exif_orientation(const unsigned char* app1, size_t size);

// The colours of a line met so far, pixel by pixel: a line is plain border
// for the automatic crop while it holds at most 9 different colours.
class PlainLine {
public:
    // Takes the next pixel; answers whether the line is still plain.
    bool Add(RgbPixel px);

private:
    RgbPixel seen[9];
    int different = 0;
};

// Whether a line of `count` pixels, `stride` apart, is plain border.
bool is_plain_line(const RgbPixel* p, int count, long stride);

// Turns or mirrors a picture as EXIF orientation `o` asks, so that it shows
// upright: 3 half turn, 6 quarter turn clockwise, 8 counter-clockwise, 2, 4,
// 5 and 7 the mirrored variants. Returns false when memory runs out.
bool apply_orientation(Photo* photo, int o);

#endif
