/*
 * Builds a complete PNG in memory: the rows get their filter bytes, zlib packs them, and the
 * signature and three chunks are strung together. chunk frames each part with its length and check
 * sum and uses put32 for the numbers.
 */
#include "png_writer.h"

#include <zlib.h>

#include <cstring>

namespace pngw {

namespace {

// Highest byte first, as PNG wants it: 13 becomes 00 00 00 0d.
void put32(Bytes* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<unsigned char>(v >> shift));
}

void chunk(Bytes* out, const char type[4], const Bytes& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    // Taken after the length is written: the length counts only the data, and the check sum leaves
    // the length out.
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    // The check sum covers the type and the data.
    const uLong crc = crc32(0L, out->data() + start, static_cast<uInt>(out->size() - start));
    put32(out, static_cast<uint32_t>(crc));
}

}  // namespace

Bytes EncodePng(int width, int height, const std::vector<uint8_t>& rgba) {
    if (width <= 0 || height <= 0 || rgba.size() < size_t(width) * size_t(height) * 4) return {};
    Bytes raw;
    raw.reserve((size_t(width) * 4 + 1) * size_t(height));
    for (int y = 0; y < height; y++) {
        raw.push_back(0);  // filter type: none
        const uint8_t* row = rgba.data() + size_t(y) * size_t(width) * 4;
        raw.insert(raw.end(), row, row + size_t(width) * 4);
    }
    // This is the worst case; compress2 replaces it with the real size, to which the buffer is
    // then cut.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return {};
    packed.resize(packed_size);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put32(&header, static_cast<uint32_t>(width));
    put32(&header, static_cast<uint32_t>(height));
    header.push_back(8);  // bits per channel
    header.push_back(6);  // colour type: RGBA
    header.push_back(0);  // deflate
    header.push_back(0);  // filter method
    header.push_back(0);  // no interlace
    chunk(&out, "IHDR", header);
    chunk(&out, "IDAT", packed);
    chunk(&out, "IEND", {});
    return out;
}

}  // namespace pngw
