/*
 * Turns an indexed picture into GIF bytes and writes them to disk. EncodeGif checks the picture
 * against the options, puts the rows in storage order, has LzwEncode compress them and then calls
 * Builder block by block. LzwEncode looks strings up in StringTable and sends its codes through
 * BitWriter, which PackCodes uses as well for code lists made by hand. Builder only appends, so
 * the order of calls is the order in the file and the caller answers for it. LzwEncode keeps its
 * string table in a static, so two threads must not encode at once.
 */
#include "gif_writer.h"

#include <cstdio>
#include <cstring>

namespace gifw {

// 3 colours need 2 bits (4 entries), 100 need 7. The result stops at 8 even for more than 256
// colours, which EncodeGif turns away beforehand.
int TableBits(int colours) {
    int bits = 1;
    while (bits < 8 && (1 << bits) < colours) bits++;
    return bits;
}

Bytes InterlacedRows(const Picture& pic) {
    Bytes out;
    out.reserve(pic.pixels.size());
    // First row and row distance of each pass. With 10 rows the order is 0 8, 4, 2 6, 1 3 5 7 9; a
    // pass that starts beyond the height adds nothing. `pixels` must hold width * height entries,
    // or the copy reads past its end.
    static const int start[4] = {0, 4, 2, 1};
    static const int step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; pass++)
        for (int y = start[pass]; y < pic.height; y += step[pass])
            out.insert(out.end(), pic.pixels.begin() + static_cast<long>(y) * pic.width,
                       pic.pixels.begin() + static_cast<long>(y + 1) * pic.width);
    return out;
}

namespace {

class BitWriter {
public:
    explicit BitWriter(Bytes* o) : out(o) {}
    // Fewer than 8 bits stay in `acc` between calls. `code` must fit `width`, or its upper bits
    // spill into the next code. Codes 4, 1, 7 of 3 bits each add up to 0x1cc: 0xcc goes out and
    // one bit, a 1, waits.
    void Put(int code, int width) {
        acc |= static_cast<unsigned long>(code) << bits;
        bits += width;
        while (bits >= 8) {
            out->push_back(static_cast<unsigned char>(acc & 0xff));
            acc >>= 8;
            bits -= 8;
        }
    }
    // Pads the last byte with zero bits; on a byte boundary it adds nothing.
    void Flush() {
        if (bits > 0) out->push_back(static_cast<unsigned char>(acc & 0xff));
        acc = 0;
        bits = 0;
    }

private:
    Bytes* out;
    unsigned long acc = 0;
    int bits = 0;
};

// Open-addressing table from (prefix code, pixel) to code.
class StringTable {
public:
    StringTable() { Clear(); }
    // Bytes of 0xff make each key kEmpty. No real key can equal it, as codes below 4096 and 8-bit
    // pixels give at most 0xfffff. `codes` may keep old values, since it is read only behind a
    // matching key.
    void Clear() { memset(keys, 0xff, sizeof keys); }
    int Find(int prefix, int pixel) const {
        unsigned key = Key(prefix, pixel);
        // Linear probing, ended by an empty slot. One is always there: the encoder adds at most
        // 4,090 strings between two clears, to 16,384 slots.
        for (unsigned h = Hash(key);; h = (h + 1) & (kSize - 1)) {
            if (keys[h] == kEmpty) return -1;
            if (keys[h] == key) return codes[h];
        }
    }
    // Doesn't look for the same key already present; the encoder calls it only after Find has
    // returned -1.
    void Add(int prefix, int pixel, int code) {
        unsigned key = Key(prefix, pixel);
        unsigned h = Hash(key);
        while (keys[h] != kEmpty) h = (h + 1) & (kSize - 1);
        keys[h] = key;
        codes[h] = static_cast<short>(code);
    }

private:
    static constexpr unsigned kSize = 16384;
    static constexpr unsigned kEmpty = 0xffffffffu;
    static unsigned Key(int prefix, int pixel) { return (static_cast<unsigned>(prefix) << 8) | static_cast<unsigned>(pixel); }
    static unsigned Hash(unsigned key) { return (key * 2654435761u >> 14) & (kSize - 1); }
    unsigned keys[kSize];
    short codes[kSize];
};

}  // namespace

bool LzwEncode(const unsigned char* pixels, size_t count, int min_code_size, bool clear_when_full, Bytes* out) {
    if (min_code_size < 2 || min_code_size > 11) return false;
    const int clear = 1 << min_code_size;
    // Pixel values double as codes, so they must stay below the clear code. This runs before `out`
    // is emptied, so a refusal leaves the caller's bytes alone.
    for (size_t i = 0; i < count; i++)
        if (pixels[i] >= clear) return false;
    out->clear();
    BitWriter bw(out);
    static StringTable table;  // large; one encoder runs at a time
    table.Clear();
    int width = min_code_size + 1;
    int next = clear + 2;  // next code the encoder gives out
    // The decoder enters a string one code later than the encoder; its
    // count of codes decides the code width and is followed here.
    int dec_free = clear + 2;
    bool dec_first = true;
    auto emit = [&](int code) {
        // Written before the width changes: a clear code still goes out at the old width, and a
        // wider one starts with the next code.
        bw.Put(code, width);
        if (code == clear) {
            width = min_code_size + 1;
            dec_free = clear + 2;
            dec_first = true;
            return;
        }
        // The first code after a clear gives the decoder no string to enter, as it has no code
        // before it.
        if (dec_first) {
            dec_first = false;
            return;
        }
        if (dec_free < 4096) {
            dec_free++;
            // For code size 2, dec_free starts at 6 with 3-bit codes. The second code after the
            // clear makes it 7, the third 8, so the fourth is written with 4 bits. Width ends at
            // 12.
            if (dec_free >= (1 << width) && width < 12) width++;
        }
    };
    emit(clear);
    if (count > 0) {
        int prefix = pixels[0];
        for (size_t i = 1; i < count; i++) {
            int px = pixels[i];
            int code = table.Find(prefix, px);
            // Grows the match as long as the table knows it. Pixels 0 0 0 at code size 2 give 4
            // (clear), 0, 6, 5 (end): 6 was added for "0 0" just before it is used.
            if (code >= 0) {
                prefix = code;
                continue;
            }
            emit(prefix);
            if (next < 4096) {
                table.Add(prefix, px, next++);
            }
            // Code 4095 has just been given out. The pixel in hand isn't lost: it becomes the
            // first prefix for the emptied table. Without the clear, `next` stays at 4096 and
            // coding goes on with the strings it has.
            if (next == 4096 && clear_when_full) {
                emit(clear);
                table.Clear();
                next = clear + 2;
            }
            prefix = px;
        }
        // The last match is still pending here. Zero pixels give just the clear and end codes.
        emit(prefix);
    }
    emit(clear + 1);
    bw.Flush();
    return true;
}

Bytes PackCodes(const std::vector<std::pair<int, int>>& codes) {
    Bytes out;
    BitWriter bw(&out);
    for (const auto& c : codes) bw.Put(c.first, c.second);
    bw.Flush();
    return out;
}

Builder& Builder::Raw(const Bytes& b) {
    out.insert(out.end(), b.begin(), b.end());
    return *this;
}

Builder& Builder::Raw(const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    return *this;
}

Builder& Builder::Byte(int b) {
    out.push_back(static_cast<unsigned char>(b));
    return *this;
}

Builder& Builder::Word(int w) {
    out.push_back(static_cast<unsigned char>(w & 0xff));
    out.push_back(static_cast<unsigned char>((w >> 8) & 0xff));
    return *this;
}

Builder& Builder::Header(const std::string& signature, int width, int height, int table_bits, int background) {
    Raw(signature);
    Word(width);
    Word(height);
    int flags = 0;
    // Both size fields hold bits minus one, so 8 bits give 0xf7. When table_bits is above 0,
    // ColorTable must follow with the same number, or a decoder takes later blocks for colours.
    if (table_bits > 0) flags = 0x80 | ((table_bits - 1) << 4) | (table_bits - 1);
    Byte(flags);
    Byte(background);
    Byte(0);
    return *this;
}

Builder& Builder::ColorTable(const Bytes& palette, int table_bits) {
    // Writes exactly 3 * 2^table_bits bytes: 3 colours at 2 bits give 12 bytes, the last 3 of them
    // zero. Surplus palette bytes are dropped.
    size_t n = static_cast<size_t>(3) << table_bits;
    for (size_t i = 0; i < n; i++) Byte(i < palette.size() ? palette[i] : 0);
    return *this;
}

Builder& Builder::Extension(const Block& block) {
    Byte(0x21);
    Byte(block.label);
    // A step of 0 would never end the loop, and one above 255 wouldn't fit the length byte. 300
    // bytes at 255 become sub-blocks of 255 and 45, then the zero; an empty payload is just the
    // zero.
    size_t max_sub = block.max_sub < 1 ? 1 : (block.max_sub > 255 ? 255 : static_cast<size_t>(block.max_sub));
    for (size_t at = 0; at < block.payload.size(); at += max_sub) {
        size_t n = std::min(max_sub, block.payload.size() - at);
        Byte(static_cast<int>(n));
        out.insert(out.end(), block.payload.begin() + static_cast<long>(at),
                   block.payload.begin() + static_cast<long>(at + n));
    }
    Byte(0);
    return *this;
}

Builder& Builder::Descriptor(int width, int height, bool interlaced, int local_bits) {
    Byte(0x2c);
    Word(0);
    Word(0);
    Word(width);
    Word(height);
    int flags = interlaced ? 0x40 : 0;
    if (local_bits > 0) flags |= 0x80 | (local_bits - 1);
    Byte(flags);
    return *this;
}

Builder& Builder::ImageData(int min_code_size, const Bytes& lzw, int max_sub, bool terminator) {
    Byte(min_code_size);
    size_t step = max_sub < 1 ? 1 : (max_sub > 255 ? 255 : static_cast<size_t>(max_sub));
    for (size_t at = 0; at < lzw.size(); at += step) {
        size_t n = std::min(step, lzw.size() - at);
        Byte(static_cast<int>(n));
        out.insert(out.end(), lzw.begin() + static_cast<long>(at), lzw.begin() + static_cast<long>(at + n));
    }
    if (terminator) Byte(0);
    return *this;
}

Builder& Builder::Trailer() { return Byte(0x3b); }

bool EncodeGif(const Picture& pic, const WriteOptions& opt, Bytes* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Builder::Word keeps only the low 16 bits, so a larger size would be cut without notice.
    if (pic.width < 1 || pic.height < 1 || pic.width > 65535 || pic.height > 65535)
        return fail("picture size must be 1 to 65535 in both directions");
    if (pic.pixels.size() != static_cast<size_t>(pic.width) * static_cast<size_t>(pic.height))
        return fail("pixel count does not match the picture size");
    int colours = pic.colours();
    if (colours < 1 || colours > 256 || pic.palette.size() % 3 != 0)
        return fail("the colour map must hold 1 to 256 colours");
    for (unsigned char p : pic.pixels)
        if (p >= colours) return fail("a pixel refers to a colour beyond the colour map");
    int bits = TableBits(colours);
    // Two colours make a 1-bit table but still a code size of 2, the least that LzwEncode accepts.
    int code_size = opt.min_code_size ? opt.min_code_size : (bits < 2 ? 2 : bits);
    if (code_size < 2 || code_size > 11) return fail("the minimum code size must be 2 to 11");
    Bytes lzw;
    const Bytes stream = opt.interlaced ? InterlacedRows(pic) : pic.pixels;
    // Fails when the caller set min_code_size too small for the pixels, such as 2 with a pixel of
    // 4.
    if (!LzwEncode(stream.data(), stream.size(), code_size, opt.clear_when_full, &lzw))
        return fail("the pixels do not fit the minimum code size");

    Builder b;
    b.Header(opt.gif89a ? "GIF89a" : "GIF87a", pic.width, pic.height, opt.local_table ? 0 : bits, opt.background);
    if (!opt.local_table) b.ColorTable(pic.palette, bits);
    for (const Block& e : opt.extensions) b.Extension(e);
    b.Descriptor(pic.width, pic.height, opt.interlaced, opt.local_table ? bits : 0);
    if (opt.local_table) b.ColorTable(pic.palette, bits);
    b.ImageData(code_size, lzw, opt.max_sub);
    for (const Block& e : opt.after_image) b.Extension(e);
    b.Trailer();
    *out = b.bytes();
    return true;
}

bool WriteFile(const std::string& path, const Bytes& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands in
    // front of && so that the file is closed even after a short write.
    ok = (fclose(f) == 0) && ok;
    return ok;
}

}  // namespace gifw
