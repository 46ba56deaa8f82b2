// WebP pictures through libwebp's simple decoder (the first frame of the
// still-image format; animations are refused).
#include <webp/decode.h>

#include <new>

#include "image/photo.h"

namespace {

// Words for the header fault message in decode_webp; a status not listed here gives the general
// text.
const char* status_text(VP8StatusCode s) {
    switch (s) {
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "file cut short";
        default: return "decoder error";
    }
}

}  // namespace

bool decode_webp(const unsigned char* bytes, size_t size, const PhotoLimits& limits, Photo* out,
                 std::string* error) {
    // The header is read on its own first, so that animations and bad sizes are refused before
    // memory is taken for the pixels.
    WebPBitstreamFeatures f;
    VP8StatusCode s = WebPGetFeatures(bytes, size, &f);
    if (s != VP8_STATUS_OK) {
        *error = std::string("corrupt WebP file (header: ") + status_text(s) + ")";
        return false;
    }
    if (f.has_animation) {
        *error = "animated WebP files are not supported";
        return false;
    }
    if (f.width <= 0 || f.height <= 0 || static_cast<long long>(f.width) * f.height > limits.max_pixels) {
        *error = "bad WebP image size " + std::to_string(f.width) + "x" + std::to_string(f.height);
        return false;
    }
    const size_t count = size_t(f.width) * size_t(f.height);
    // The nothrow form gives null when memory runs out, which becomes an ordinary error message
    // instead of an exception.
    std::unique_ptr<RgbPixel[]> pixels(new (std::nothrow) RgbPixel[count]);
    if (!pixels) {
        *error = "not enough memory for image";
        return false;
    }
    const int stride = f.width * 4;
    // The decoder writes straight into the RgbPixel array, four bytes per pixel in the order red,
    // green, blue, alpha, so RgbPixel must keep that size and byte order.
    if (!WebPDecodeRGBAInto(bytes, size, reinterpret_cast<uint8_t*>(pixels.get()), count * 4, stride)) {
        *error = "corrupt WebP file (image data)";
        return false;
    }
    // *out is changed only from here on: a failed decode leaves it as it was.
    out->width = f.width;
    out->height = f.height;
    out->pixels = std::move(pixels);
    out->texts.clear();
    return true;
}
