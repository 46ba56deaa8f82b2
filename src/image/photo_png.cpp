// PNG pictures through libspng: every colour type and bit depth is read as
// 8-bit RGB; the tEXt, zTXt and iTXt chunks with the game's keys become the
// picture's settings and comment.
#include <spng.h>

#include <cstring>
#include <memory>
#include <new>

#include "image/photo.h"

namespace {

struct CtxFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// Text chunks are small; these bounds keep a file of huge or countless
// chunks (or a compressed text that inflates without end) from taking the
// memory.
constexpr size_t kChunkLimit = 1 << 20;
constexpr size_t kCacheLimit = 8 << 20;

bool fail(std::string* error, const char* what, int code) {
    *error = std::string("corrupt PNG file (") + what + ": " + spng_strerror(code) + ")";
    return false;
}

}  // namespace

bool decode_png(const unsigned char* bytes, size_t size, const PhotoLimits& limits, Photo* out,
                std::string* error) {
    std::unique_ptr<spng_ctx, CtxFree> ctx(spng_ctx_new(0));
    if (!ctx) {
        *error = "not enough memory for image";
        return false;
    }
    spng_set_chunk_limits(ctx.get(), kChunkLimit, kCacheLimit);
    // Damaged chunks are errors, not silently skipped.
    spng_set_crc_action(ctx.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
    int r = spng_set_png_buffer(ctx.get(), bytes, size);
    if (r) return fail(error, "buffer", r);
    spng_ihdr ihdr;
    r = spng_get_ihdr(ctx.get(), &ihdr);
    if (r) return fail(error, "header", r);
    if (ihdr.width == 0 || ihdr.height == 0 ||
        static_cast<long long>(ihdr.width) * ihdr.height > limits.max_pixels) {
        *error = "bad PNG image size " + std::to_string(ihdr.width) + "x" + std::to_string(ihdr.height);
        return false;
    }
    size_t len = 0;
    r = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &len);
    if (r) return fail(error, "size", r);
    const size_t count = size_t(ihdr.width) * size_t(ihdr.height);
    if (len != count * sizeof(RgbPixel)) return fail(error, "size", SPNG_EOVERFLOW);
    // Deflate packs at most 1032 bytes into one: a file too short for the
    // rows its header claims (at least one byte per row, one bit per pixel)
    // is refused before the picture's memory is taken.
    const size_t least_raw = size_t(ihdr.height) * (1 + (size_t(ihdr.width) + 7) / 8);
    if (least_raw / 1032 > size) {
        *error = "corrupt PNG file (too short for a " + std::to_string(ihdr.width) + "x" +
                 std::to_string(ihdr.height) + " picture)";
        return false;
    }
    std::unique_ptr<RgbPixel[]> pixels(new (std::nothrow) RgbPixel[count]);
    if (!pixels) {
        *error = "not enough memory for image";
        return false;
    }
    r = spng_decode_image(ctx.get(), pixels.get(), len, SPNG_FMT_RGBA8, 0);
    if (r) return fail(error, "image data", r);
    // The chunks behind the image data, up to IEND: a file cut short there
    // is damaged as well, and text may stand there.
    r = spng_decode_chunks(ctx.get());
    if (r) return fail(error, "chunks", r);
    // The library does not ask for the check sum of the end chunk; a file
    // without all of it was cut short all the same.
    static const unsigned char kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    if (!memmem(bytes, size, kEnd, sizeof kEnd)) {
        *error = "corrupt PNG file (no end chunk)";
        return false;
    }

    out->texts.clear();
    uint32_t n = 0;
    r = spng_get_text(ctx.get(), nullptr, &n);
    if (r == 0 && n > 0) {
        std::unique_ptr<spng_text[]> texts(new (std::nothrow) spng_text[n]);
        if (!texts) {
            *error = "not enough memory for image";
            return false;
        }
        r = spng_get_text(ctx.get(), texts.get(), &n);
        if (r) return fail(error, "text", r);
        for (uint32_t i = 0; i < n; ++i) {
            const unsigned char label = label_of_text_key(texts[i].keyword);
            if (label) out->texts.emplace_back(label, std::string(texts[i].text, texts[i].length));
        }
    } else if (r && r != SPNG_ECHUNKAVAIL) {
        return fail(error, "text", r);
    }
    out->width = static_cast<int>(ihdr.width);
    out->height = static_cast<int>(ihdr.height);
    out->pixels = std::move(pixels);
    return true;
}
