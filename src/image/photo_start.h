// A JPEG start-up in two decodes side by side: a scaled one for the first
// view, and the full one. The full decode first takes in the whole file, so
// that every fault of the file is known before the game starts, and the
// full-size pixels along the four edges, on which the plain-border crop is
// decided; it then decodes the full picture in the background while the
// game starts with the scaled one.
#ifndef IMAGE_PHOTO_START_H
#define IMAGE_PHOTO_START_H

#include <cstddef>
#include <future>
#include <memory>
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
};

// A full-size JPEG decode in two steps on one library decoder.
class FullJpegDecode {
public:
    FullJpegDecode();
    ~FullJpegDecode();
    FullJpegDecode(const FullJpegDecode&) = delete;
    FullJpegDecode& operator=(const FullJpegDecode&) = delete;

    // Takes in the whole file and decodes the edge strips, `depth` lines
    // deep. False with a message as decode_jpeg gives it.
    bool Read(const unsigned char* bytes, size_t size, const PhotoLimits& limits, int depth, EdgeStrips* edges,
              std::string* error);
    // The EXIF orientation read by Read.
    int Orientation() const;
    // Decodes the picture, upright by its EXIF orientation (no texts).
    bool Finish(Photo* out, std::string* error);

    struct State;  // the library decoder between the steps

private:
    State* state;
};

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

// Both decodes on their own threads.
class JpegStart {
public:
    // Starts the scaled decode at `eighths` / 8 and the full decode.
    JpegStart(std::vector<unsigned char> bytes, const PhotoLimits& limits, int eighths);
    // Waits for the background decode.
    ~JpegStart();
    JpegStart(const JpegStart&) = delete;
    JpegStart& operator=(const JpegStart&) = delete;

    // Waits for the scaled picture (upright, with the file's texts) and
    // for the full decode's reading of the file. False with the message of
    // the fault found; the scaled decode's when both found one.
    bool WaitFirst(Photo* scaled, std::string* error);
    // After WaitFirst: the upright full size, and the crop decision (false
    // when the strips do not decide it).
    int FullWidth() const { return full_w; }
    int FullHeight() const { return full_h; }
    bool Crop(BorderCrop* crop) const;
    // Waits for the full upright picture.
    bool WaitFull(Photo* full, std::string* error);

    // Edge lines decoded at full size on each side for the crop decision.
    static constexpr int kEdgeDepth = 64;

private:
    std::vector<unsigned char> bytes;
    PhotoLimits limits;
    FullJpegDecode full;
    EdgeStrips edges;
    int full_w = 0, full_h = 0;
    // Results of the threads: the scaled one's after joining it, the full
    // one's reading once `read_done` is set, its picture after joining it.
    bool scaled_ok = false, read_ok = false, finish_ok = false;
    Photo scaled_photo, full_photo;
    std::string scaled_error, read_error, finish_error;
    std::promise<void> read_done;
    std::thread scaled_thread, full_thread;
};

#endif
