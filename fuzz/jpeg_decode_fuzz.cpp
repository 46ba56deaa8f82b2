// Fuzz target for the JPEG decoder, its comments and EXIF orientation, and
// the decodes of a start-up: straight into the turned layout, in bands of
// rows, the header alone and the edge strips with the crop decided on them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "image/photo_start.h"
#include "photo_fuzz_common.h"

namespace {

bool decode_turned(const unsigned char* bytes, size_t size, const PhotoLimits& limits, Photo* out,
                   std::string* error) {
    PhotoLimits turned = limits;
    turned.turn = true;
    return decode_jpeg(bytes, size, turned, out, error);
}

void fuzz_edges(const uint8_t* bytes, size_t size) {
    PhotoLimits limits;
    limits.max_pixels = kFuzzPixels;
    EdgeStrips edges, left, right;
    std::string error;
    const bool ok = decode_jpeg_edges(bytes, size, limits, EdgePart::kRows, JpegStart::kEdgeDepth, &edges, &error) &&
                    decode_jpeg_edges(bytes, size, limits, EdgePart::kLeft, JpegStart::kEdgeDepth, &left, &error) &&
                    decode_jpeg_edges(bytes, size, limits, EdgePart::kRight, JpegStart::kEdgeDepth, &right, &error);
    if (!ok) {
        if (error.empty()) abort();
        return;
    }
    edges.cols = left.cols;
    edges.left = left.left;
    edges.right = right.right;
    edges.left_open = left.left_open;
    edges.right_open = right.right_open;
    JpegHeader header;
    if (!jpeg_header(bytes, size, &header)) abort();  // the edges read it
    BorderCrop crop;
    if (border_crop_from_edges(edges, header.orientation, &crop) && crop.crop) {
        const bool turned = header.orientation >= 5;
        const int w = turned ? edges.height : edges.width, h = turned ? edges.width : edges.height;
        if (crop.x1 < 0 || crop.y1 < 0 || crop.x2 > w || crop.y2 > h || crop.x2 - crop.x1 < 2 || crop.y2 - crop.y1 < 2)
            abort();
    }
}

// The scaled picture in two bands of rows is the one-pass picture, and a
// file fails in its last band exactly when and as it fails in one pass.
void fuzz_bands(const uint8_t* bytes, size_t size) {
    PhotoLimits limits;
    limits.max_pixels = kFuzzPixels;
    limits.eighths = 4;
    limits.turn = true;
    Photo whole;
    std::string whole_error;
    const bool whole_ok = decode_jpeg(bytes, size, limits, &whole, &whole_error);
    SharedPixels shared;
    for (int b = 0; b < 2; b++) {
        Photo band;
        std::string error;
        const bool ok = decode_jpeg_band(bytes, size, limits, b, 2, &shared, &band, &error);
        if (whole_ok && !ok) abort();
        if (!ok && error != whole_error) abort();
        if (b == 1 && ok != whole_ok) abort();
    }
    if (!whole_ok) return;
    const std::unique_ptr<RgbPixel[]> pixels = shared.Take();
    if (!pixels || memcmp(pixels.get(), whole.pixels.get(), size_t(whole.width) * size_t(whole.height) * 4) != 0)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    fuzz_photo(decode_jpeg, bytes, size);
    // The scaled decoding path: the picture will be shown 16 pixels wide.
    fuzz_photo(decode_jpeg, bytes, size, 16);
    fuzz_photo(decode_turned, bytes, size, 16);
    fuzz_edges(bytes, size);
    fuzz_bands(bytes, size);
    // The input as an APP1 payload of its own.
    exif_orientation(bytes, size);
    return 0;
}
