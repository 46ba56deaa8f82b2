// PNG pictures through libpng: every colour type and bit depth is read as
// 8-bit RGB with a fourth byte; the tEXt, zTXt and iTXt chunks with the
// game's keys become the picture's settings and comment. libpng reports
// errors through its error callback, which jumps back here; a file cut
// short is an error of the reading callback.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "image/photo.h"

namespace {

// Text chunks are small; these bounds keep a file of huge or countless
// chunks (or a compressed text that inflates without end) from taking the
// memory.
constexpr png_alloc_size_t kChunkLimit = 1 << 20;
constexpr png_uint_32 kCacheLimit = 64;

// Everything that must survive a jump back from the library lives here, not
// in objects of the jumping function.
struct Reading {
    const unsigned char* bytes = nullptr;
    size_t size = 0, pos = 0;
    std::string message;
    bool refused = false;  // the size is beyond the limit: no error of the file
    std::unique_ptr<RgbPixel[]> pixels;
    std::vector<png_bytep> rows;
    png_uint_32 width = 0, height = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    Reading* r = static_cast<Reading*>(png_get_error_ptr(png));
    if (r->message.empty()) r->message = message;
    png_longjmp(png, 1);
}

// Warnings concern chunks the picture does without (a damaged ancillary
// chunk is dropped): not an error.
void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, size_t n) {
    Reading* r = static_cast<Reading*>(png_get_io_ptr(png));
    if (n > r->size - r->pos) png_error(png, "file cut short");
    memcpy(out, r->bytes + r->pos, n);
    r->pos += n;
}

// Returns false with r->message set; the pixels are in r->pixels otherwise.
bool run_reading(Reading* r, const PhotoLimits& limits) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_set_read_fn(r->png, r, on_read);
    png_set_chunk_malloc_max(r->png, kChunkLimit);
    png_set_chunk_cache_max(r->png, kCacheLimit);
    png_read_info(r->png, r->info);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(r->png, r->info, &r->width, &r->height, &depth, &colour, &interlace, nullptr, nullptr);
    const long long count = static_cast<long long>(r->width) * r->height;
    if (r->width == 0 || r->height == 0 || count > limits.max_pixels) {
        r->refused = true;
        return false;
    }
    // Deflate packs at most 1032 bytes into one: a file too short for the
    // rows its header claims (at least one byte per row, one bit per pixel)
    // is refused before the picture's memory is taken.
    const size_t least_raw = size_t(r->height) * (1 + (size_t(r->width) + 7) / 8);
    if (least_raw / 1032 > r->size) {
        r->message = "too short for a " + std::to_string(r->width) + "x" + std::to_string(r->height) + " picture";
        return false;
    }
    png_set_expand(r->png);  // palette to RGB, small grey levels to 8 bits, transparency to alpha
    png_set_scale_16(r->png);
    png_set_gray_to_rgb(r->png);
    png_set_filler(r->png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    if (png_get_rowbytes(r->png, r->info) != size_t(r->width) * sizeof(RgbPixel)) png_error(r->png, "row size");
    r->pixels.reset(new (std::nothrow) RgbPixel[size_t(count)]);
    r->rows.resize(r->height);
    if (!r->pixels) png_error(r->png, "not enough memory for image");
    for (png_uint_32 y = 0; y < r->height; ++y)
        r->rows[y] = reinterpret_cast<png_bytep>(r->pixels.get() + size_t(y) * r->width);
    png_read_image(r->png, r->rows.data());
    // The chunks behind the image data, up to the end chunk: a file cut
    // short there is damaged as well, and text may stand there.
    png_read_end(r->png, r->info);
    return true;
}

// Every chunk, up to the end chunk, lies whole inside the file. libpng takes
// the memory for some chunks at the length their header declares, before it
// reads them: a damaged length must not ask for hundreds of megabytes.
bool chunks_fit(const unsigned char* bytes, size_t size) {
    size_t pos = 8;  // behind the signature
    while (size >= 12 && pos <= size - 12) {
        const uint32_t len = (uint32_t(bytes[pos]) << 24) | (uint32_t(bytes[pos + 1]) << 16) |
                             (uint32_t(bytes[pos + 2]) << 8) | bytes[pos + 3];
        if (len > size - pos - 12) return false;
        if (memcmp(bytes + pos + 4, "IEND", 4) == 0) return true;
        pos += 12 + size_t(len);
    }
    return false;
}

}  // namespace

bool decode_png(const unsigned char* bytes, size_t size, const PhotoLimits& limits, Photo* out,
                std::string* error) {
    if (!chunks_fit(bytes, size)) {
        *error = "corrupt PNG file (cut short)";
        return false;
    }
    std::unique_ptr<Reading> r(new (std::nothrow) Reading());
    if (r) r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r.get(), on_error, on_warning);
    if (r && r->png) r->info = png_create_info_struct(r->png);
    if (!r || !r->info) {
        if (r && r->png) png_destroy_read_struct(&r->png, nullptr, nullptr);
        *error = "not enough memory for image";
        return false;
    }
    r->bytes = bytes;
    r->size = size;
    const bool ok = run_reading(r.get(), limits);
    out->texts.clear();
    if (ok) {
        png_textp text = nullptr;
        int n = 0;
        png_get_text(r->png, r->info, &text, &n);
        for (int i = 0; i < n; ++i) {
            const unsigned char label = label_of_text_key(text[i].key);
            const size_t len = text[i].compression > 0 ? text[i].itxt_length : text[i].text_length;
            if (label) out->texts.emplace_back(label, std::string(text[i].text, len));
        }
    }
    png_destroy_read_struct(&r->png, &r->info, nullptr);
    if (!ok) {
        if (r->refused)
            *error = "bad PNG image size " + std::to_string(r->width) + "x" + std::to_string(r->height);
        else
            *error = "corrupt PNG file (" + r->message + ")";
        return false;
    }
    out->width = static_cast<int>(r->width);
    out->height = static_cast<int>(r->height);
    out->pixels = std::move(r->pixels);
    return true;
}
