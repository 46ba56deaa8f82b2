// A JPEG start-up in two decodes: a scaled one for the first view, and the
// full one. Beside the scaled decode the whole file is taken in, so that
// every fault of the file is known before the game starts, with the
// full-size pixels along the four edges, on which the plain-border crop is
// decided; the full picture is decoded once the game shows the scaled one,
// or when the game needs it sooner.
#ifndef IMAGE_PHOTO_START_H
#define IMAGE_PHOTO_START_H

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/photo.h"

// The pixels along the four edges of a picture, in the stored orientation:
// `rows` lines deep at the top and bottom, `cols` deep at the left and right
// (the whole picture when it is smaller than that).
struct EdgeStrips {
    int width = 0, height = 0;  // the picture's
    int rows = 0, cols = 0;
    std::vector<RgbPixel> top, bottom;  // rows x width; bottom starts at row height - rows
    std::vector<RgbPixel> left, right;  // height x cols; right starts at column width - cols
    // The outermost column of the side is not plain: it decides the side
    // alone (no column is cropped there), and the strip holds only the rows
    // read until that was seen.
    bool left_open = false, right_open = false;
};

// The pixel block of a picture decoded in bands of rows on several
// threads: made by the first band to know the picture's size.
class SharedPixels {
public:
    // The block of n pixels; null when memory runs out or another band
    // found another size.
    RgbPixel* Get(size_t n);
    // Told by each band when it ends, whether it made the block or not.
    void BandDone();
    // Maps the pages of the block in while `bands` bands decode into it:
    // the first write to each page of a fresh block costs a fault that
    // takes longer than decoding into it, which a thread that only waits
    // for the bands can take from them. Returns when every page is in or
    // every band ended.
    void Prefault(int bands);
    std::unique_ptr<RgbPixel[]> Take() { return std::move(pixels); }

private:
    std::mutex lock;
    std::condition_variable made;
    std::unique_ptr<RgbPixel[]> pixels;
    size_t count = 0;
    int bands_done = 0;
};

// Band `band` of `bands` (top down, of equal shares of the output rows) of
// the picture decode_jpeg gives, into *shared: the rows above the band are
// skipped, and only the last band reads the file past its rows. *out gets
// the size, turn and texts, and the pixels only when there is no shared
// block (decode_jpeg is band 0 of 1 so); false with a message as
// decode_jpeg gives it.
bool decode_jpeg_band(const unsigned char* bytes, size_t size, const PhotoLimits& limits, int band, int bands,
                      SharedPixels* shared, Photo* out, std::string* error);

// The picture decode_jpeg gives, decoded in bands on threads of their own
// when it is large enough for that to pay.
bool decode_jpeg_in_bands(const unsigned char* bytes, size_t size, const PhotoLimits& limits, Photo* out,
                          std::string* error);

// The parts of the edge strips, each decoded on its own: the top and
// bottom rows (the rows between are skipped, which costs the reading of
// the file only), and the left and right columns (of every row, decoded
// only as wide as the strip, and only until the outermost column shows
// more colours than a plain line has).
enum class EdgePart { kRows, kLeft, kRight };

// Fills the part `part` of *edges, `depth` lines deep, and the picture size.
// The rows part reads the file to its end; a side part stops once its
// outermost column is not plain (left_open, right_open). False with a
// message as decode_jpeg gives it.
bool decode_jpeg_edges(const unsigned char* bytes, size_t size, const PhotoLimits& limits, EdgePart part, int depth,
                       EdgeStrips* edges, std::string* error);

// The plain-border crop that GifImage::CropImage() makes of the upright
// picture (EXIF orientation `orientation` applied to the stored picture the
// strips come from), decided on the strips alone. Answers false when the
// strips do not decide it: a side is border for all its strip's depth.
// Otherwise *crop tells whether a crop is made, and of which rectangle.
struct BorderCrop {
    bool crop = false;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // of the upright picture
};
bool border_crop_from_edges(const EdgeStrips& edges, int orientation, BorderCrop* crop);

// The decodes of a start-up on their own threads: the scaled one (in bands
// of rows) and the three edge parts at once, then the full one in the
// background.
class JpegStart {
public:
    // Starts the scaled decode at `eighths` / 8, turned a quarter clockwise
    // after the EXIF orientation if `turn`, and the edge decodes.
    JpegStart(std::vector<unsigned char> bytes, const PhotoLimits& limits, int eighths, int orientation, bool turn);
    // Waits for every decode.
    ~JpegStart();
    JpegStart(const JpegStart&) = delete;
    JpegStart& operator=(const JpegStart&) = delete;

    // Waits for the scaled picture (upright, turned if asked, with the
    // file's texts) and the edges; the last band and the edge rows read the
    // whole file. False with the message of the fault found: the scaled
    // decode's when more than one found one.
    bool WaitFirst(Photo* scaled, std::string* error);
    bool FirstTurned() const { return first_turned; }
    // After WaitFirst: the upright full size, and the crop decision (false
    // when the strips do not decide it).
    int FullWidth() const { return full_w; }
    int FullHeight() const { return full_h; }
    bool Crop(BorderCrop* crop) const;
    // Starts the full decode in the background, turned if `turn`.
    void StartFull(bool turn);
    // Asks for the full decode turned if `turn` when WaitFull starts it:
    // the start-up leaves the cores to the first view until it is shown.
    void PlanFull(bool turn) { full_turn = turn; }
    // Waits for the full upright picture (starting it as planned if it was
    // not started: unturned unless PlanFull asked otherwise).
    bool WaitFull(Photo* full, std::string* error);

    // Edge lines decoded at full size on each side for the crop decision.
    static constexpr int kEdgeDepth = 64;
    // Bands of the scaled decode, each on a thread. Every band but the
    // first also reads the file up to its rows, which takes about half the
    // time of decoding it: with three, the last band takes little longer
    // than the edge rows, which read the whole file.
    static constexpr int kFirstBands = 3;

private:
    std::vector<unsigned char> bytes;
    PhotoLimits limits;
    int orientation;
    bool first_turned;
    bool full_turn = false;
    int full_w = 0, full_h = 0;
    EdgeStrips edges;
    // What each thread found, read after joining it.
    struct Part {
        bool ok = false;
        std::string error;
        EdgeStrips edges;
        std::thread thread;
    };
    Part parts[3];  // EdgePart order
    struct Band {
        bool ok = false;
        std::string error;
        Photo photo;  // size, turn and texts
        std::thread thread;
    };
    Band bands[kFirstBands];
    SharedPixels scaled_pixels;
    bool full_ok = false;
    Photo full_photo;
    std::string full_error;
    std::thread full_thread;
};

// Asks that the next JPEG pictures loaded come turned a quarter clockwise
// when they are wider than tall, as the start-up turns them: GifImage marks
// such a picture `loaded_turned`.
void set_photo_turned_decode(bool turn);
bool photo_turned_decode();

// Starts reading and decoding the JPEG file at `path` on a thread of its
// own, with `limits` (a guess at what the loader will ask for), while the
// program sets up its display. Only regular files are read ahead; a file
// that is not a JPEG is left alone.
void prefetch_jpeg(const char* path, const PhotoLimits& limits);
// The loader's side: the decode started for `path` with these limits,
// waited for; true with *ok, *out and *error as decode_jpeg answers them.
// False, and the decode dropped, when none was started for that.
bool take_prefetched_jpeg(const char* path, const PhotoLimits& limits, Photo* out, std::string* error, bool* ok);
// Whether no first view is asked for (set_photo_first_view).
bool first_view_off();

// A JPEG header's stored size, EXIF orientation and whether its scans are
// progressive (each decoder of such a file keeps all of it in memory).
struct JpegHeader {
    int width = 0, height = 0, orientation = 1;
    bool progressive = false;
};
// False when the header does not read.
bool jpeg_header(const unsigned char* bytes, size_t size, JpegHeader* header);

// Asks for a first view of the next JPEG picture loaded, for a start-up on
// a screen of sw x sh pixels that may turn the picture upright (0 x 0: no
// first view, the picture is decoded whole as usual).
void set_photo_first_view(int sw, int sh, bool may_turn);

// The scale in eighths of a first view of an upright picture of w x h on
// a screen of sw x sh, 8 for none: a picture wider than half the screen or
// taller than it starts with every tile in view, smaller than its size.
int first_view_eighths(int w, int h, int sw, int sh);

// A picture loaded with a first view: until the full decode is in, the
// picture holds the scaled decode, cropped and turned as the start-up did;
// then the full picture, and the first view is kept for every image it is
// large enough for, so that an image of a given size is always built from
// the same decode, however the threads ran.
struct PhotoLater {
    std::unique_ptr<JpegStart> decode;  // until the full picture is in
    // The crop of the full picture as it is decoded (upright and turned as
    // the start-up turned the first view).
    BorderCrop crop;
    // The first view once the full picture is in.
    std::unique_ptr<RgbPixel[]> first;
    int first_w = 0, first_h = 0;
};

// The loader's JPEG decode when a first view is asked for and worth it:
// starts both decodes of `bytes` (taking them), waits for the first view and
// answers it with the decode still going; *ok and *error as decode_jpeg's.
// Null, with `bytes` left alone, when no first view is made.
std::shared_ptr<PhotoLater> start_jpeg(std::vector<unsigned char>* bytes, const PhotoLimits& limits, Photo* out,
                                       std::string* error, bool* ok);

// Begins the decodes start_jpeg makes of the JPEG file at `path` for a
// first view on a screen of sw x sh (may_turn: as set_photo_first_view
// takes it), so that they run while the program sets up its display. Only
// a regular file holding a JPEG that makes a first view is begun.
void begin_first_view(const char* path, const PhotoLimits& limits, int sw, int sh, bool may_turn);
// The loader's side: start_jpeg's answer for the decodes begun for `path`
// with these limits and the first view asked for now. Null, and the
// decodes dropped, when none were begun for that.
std::shared_ptr<PhotoLater> take_first_view(const char* path, const PhotoLimits& limits, Photo* out,
                                            std::string* error, bool* ok);

class GifImage;

// Waits for the full picture of `picture`, when it has one coming, and puts
// it in place; a fault ends the program as a failed load does.
void finish_photo(GifImage* picture);

// Whether an image of w x h pixels is built from the first view of
// `picture`: it has one and it is at least that large. When it is not, the
// full picture is put in place first (finish_photo).
bool image_from_first_view(GifImage* picture, int w, int h);

// Puts the first view in place of the full picture and back, around the
// building of an image from it.
void swap_first_view(GifImage* picture);

#endif
