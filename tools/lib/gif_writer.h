// The project's own GIF writer: GIF87a or GIF89a files from an indexed
// picture, with a global or local colour table, interlaced or not, any
// minimum code size that fits the pixels, and any extension blocks. The
// lower-level pieces (LZW encoder, code packer, block builder) are public so
// that tests can put together files that no ordinary encoder writes.
#ifndef TOOLS_GIF_WRITER_H
#define TOOLS_GIF_WRITER_H

#include <string>
#include <utility>
#include <vector>

namespace gifw {

using Bytes = std::vector<unsigned char>;

// An extension block: the byte 0x21, the label and the payload cut into
// sub-blocks of at most `max_sub` bytes.
struct Block {
    unsigned char label = 0;
    std::string payload;
    int max_sub = 255;
};

// An indexed picture: `pixels` holds width x height colour indices row by
// row; `palette` 3 bytes (red, green, blue) per colour, 1 to 256 colours.
struct Picture {
    int width = 0;
    int height = 0;
    Bytes pixels;
    Bytes palette;
    int colours() const { return static_cast<int>(palette.size() / 3); }
};

struct WriteOptions {
    bool gif89a = true;          // version "89a", else "87a"
    bool local_table = false;    // colour table behind the image descriptor
    bool interlaced = false;
    int min_code_size = 0;       // 0: the smallest that fits the colour table, at least 2
    bool clear_when_full = true; // false: go on coding with a full table, no clear code
    int background = 0;
    int max_sub = 255;               // longest raster data sub-block
    std::vector<Block> extensions;   // in front of the image, in this order
    std::vector<Block> after_image;  // behind the image, in front of the trailer
};

// Bits of the smallest colour table (a power of two, at least 2 entries)
// that holds `colours` entries: 1 to 8.
int TableBits(int colours);

// The rows of `pic` in the order an interlaced file stores them.
Bytes InterlacedRows(const Picture& pic);

// LZW data (without sub-blocks) of `pixels` for the given minimum code size
// (2 to 11). Returns false when a pixel does not fit the code size.
bool LzwEncode(const unsigned char* pixels, size_t count, int min_code_size, bool clear_when_full, Bytes* out);

// Packs codes, each with its own width in bits, least significant bit first.
Bytes PackCodes(const std::vector<std::pair<int, int>>& codes);

// Byte-level file assembly for ordinary and deliberately broken files.
class Builder {
public:
    Builder& Raw(const Bytes& b);
    Builder& Raw(const std::string& s);
    Builder& Byte(int b);
    Builder& Word(int w);  // little-endian 16 bits
    // Signature and version ("GIF89a"), logical screen descriptor with a
    // global table of 2^table_bits entries when table_bits > 0.
    Builder& Header(const std::string& signature, int width, int height, int table_bits, int background = 0);
    // 2^table_bits entries taken from `palette`, black behind it.
    Builder& ColorTable(const Bytes& palette, int table_bits);
    Builder& Extension(const Block& block);
    // Image separator and descriptor; local table of 2^local_bits entries when local_bits > 0.
    Builder& Descriptor(int width, int height, bool interlaced, int local_bits);
    // Minimum code size byte, the data in sub-blocks and the zero-length terminator.
    Builder& ImageData(int min_code_size, const Bytes& lzw, int max_sub = 255, bool terminator = true);
    Builder& Trailer();
    const Bytes& bytes() const { return out; }

private:
    Bytes out;
};

// A whole GIF file. Returns false (and sets *error) when the picture does
// not fit the options.
bool EncodeGif(const Picture& pic, const WriteOptions& opt, Bytes* out, std::string* error);

bool WriteFile(const std::string& path, const Bytes& bytes);

}  // namespace gifw

#endif
