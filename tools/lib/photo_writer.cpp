/*
 * Turns RGB pictures in memory into PNG, JPEG and WebP bytes, and prepares what those encoders are
 * fed. RgbFromImage or StackRgbFaces yields an RgbPicture, StoreTurned can turn it, and one of the
 * encoders packs it. The encoders share no state: each sets up its library, copies the finished
 * bytes into *out and then releases the library's buffer. A failure is answered with false, and
 * *out is assigned only once the encoding has succeeded.
 */
#include "photo_writer.h"

#include <spng.h>
#include <webp/encode.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>  // needs size_t and FILE declared first

#include "image/gif_image.h"
#include "image/photo.h"

namespace gifw {

// An indexed pixel selects one entry of three tables, so index 5 becomes Red[5], Green[5],
// Blue[5]. Both branches append exactly three bytes per pixel, which the row arithmetic of the
// encoders relies on.
RgbPicture RgbFromImage(const GifImage& g) {
    RgbPicture pic;
    pic.width = g.width;
    pic.height = g.height;
    const size_t n = static_cast<size_t>(g.width) * static_cast<size_t>(g.height);
    pic.rgb.reserve(n * 3);
    for (size_t i = 0; i < n; i++) {
        if (g.IsTrueColor()) {
            const RgbPixel p = g.Rgb()[i];
            pic.rgb.push_back(static_cast<unsigned char>(rgb_red(p)));
            pic.rgb.push_back(static_cast<unsigned char>(rgb_green(p)));
            pic.rgb.push_back(static_cast<unsigned char>(rgb_blue(p)));
        } else {
            const int c = g.data[i];
            pic.rgb.push_back(g.Red[c]);
            pic.rgb.push_back(g.Green[c]);
            pic.rgb.push_back(g.Blue[c]);
        }
    }
    return pic;
}

// Rows run from top to bottom, so appending the back's bytes puts it underneath: two faces of
// 480x640 give 480x1280. On a size mismatch *out stays untouched. back must not be *out, because
// out->rgb is replaced before back.rgb is read.
bool StackRgbFaces(const RgbPicture& front, const RgbPicture& back, RgbPicture* out, std::string* error) {
    if (front.width != back.width || front.height != back.height) {
        *error = "front and back must have the same size (" + std::to_string(front.width) + "x" +
                 std::to_string(front.height) + " and " + std::to_string(back.width) + "x" +
                 std::to_string(back.height) + ")";
        return false;
    }
    out->width = front.width;
    out->height = front.height * 2;
    out->rgb = front.rgb;
    out->rgb.insert(out->rgb.end(), back.rgb.begin(), back.rgb.end());
    return true;
}

// PuzzleTexts sends the label of each of its blocks through here; a label without a case reaches
// the last return.
std::string TextKeyOfLabel(unsigned char label) {
    switch (label) {
        case kOptionsLabel: return kOptionsKey;
        case kMissingLabel: return kMissingKey;
        case kStraightLabel: return kStraightKey;
        case kFacesLabel: return kFacesKey;
        case kCommentLabel: return kCommentKey;
    }
    return "";
}

namespace {

// Deleter for the unique_ptr in EncodePng, so that its early returns release the context too.
struct SpngFree {
    void operator()(spng_ctx* c) const { spng_ctx_free(c); }
};

// A result of 0 means success and leaves *error alone; otherwise the message names the step that
// failed, as in "PNG header: ...".
bool SpngFailed(int r, const char* what, std::string* error) {
    if (!r) return false;
    *error = std::string("PNG ") + what + ": " + spng_strerror(r);
    return true;
}

}  // namespace

bool EncodePng(const RgbPicture& pic, const std::vector<std::pair<std::string, std::string>>& texts, Bytes* out,
               std::string* error) {
    std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) {
        *error = "not enough memory";
        return false;
    }
    // Has to be chosen before encoding starts, or there would be no buffer to fetch at the end.
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr = {};
    ihdr.width = static_cast<uint32_t>(pic.width);
    ihdr.height = static_cast<uint32_t>(pic.height);
    ihdr.bit_depth = 8;
    ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    if (SpngFailed(spng_set_ihdr(ctx.get(), &ihdr), "header", error)) return false;
    std::vector<spng_text> chunks(texts.size());
    std::vector<std::string> bodies;
    // The chunks point into these strings. Without the reserve, push_back could reallocate the
    // vector, and the text pointers already stored would dangle.
    bodies.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); i++) {
        spng_text& t = chunks[i];
        memset(&t, 0, sizeof t);
        // A key longer than the keyword array is cut to fit and still ends in a zero byte.
        snprintf(t.keyword, sizeof t.keyword, "%s", texts[i].first.c_str());
        t.type = SPNG_TEXT;
        bodies.push_back(texts[i].second);
        t.length = bodies.back().size();
        t.text = &bodies.back()[0];
    }
    if (!chunks.empty() &&
        SpngFailed(spng_set_text(ctx.get(), chunks.data(), static_cast<uint32_t>(chunks.size())), "text", error))
        return false;
    // SPNG_FMT_PNG says that the pixels already have the layout given in the header, 8-bit RGB;
    // the finalize flag also writes the closing chunk.
    if (SpngFailed(spng_encode_image(ctx.get(), pic.rgb.data(), pic.rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
                   "image", error))
        return false;
    size_t len = 0;
    int r = 0;
    // The buffer now belongs to the caller and was allocated with malloc, so it is copied and then
    // given to free.
    unsigned char* png = static_cast<unsigned char*>(spng_get_png_buffer(ctx.get(), &len, &r));
    if (SpngFailed(r, "buffer", error) || !png) {
        free(png);
        return false;
    }
    out->assign(png, png + len);
    free(png);
    return true;
}

// The result is always 32 bytes: 6 for the Exif prefix, 8 for the TIFF header, 2 for the entry
// count, 12 for the entry and 4 for the link to the next IFD. The offset 8 counts from the byte
// order mark, not from the prefix.
Bytes ExifOrientationPayload(int orientation, bool big_endian) {
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    auto u16 = [&](int v) {
        if (big_endian) {
            b.push_back(static_cast<unsigned char>(v >> 8));
            b.push_back(static_cast<unsigned char>(v));
        } else {
            b.push_back(static_cast<unsigned char>(v));
            b.push_back(static_cast<unsigned char>(v >> 8));
        }
    };
    // Built from two u16 calls, so both the halves and their bytes follow the chosen order: 8
    // becomes 00 00 00 08 or 08 00 00 00.
    auto u32 = [&](long v) {
        if (big_endian) {
            u16(static_cast<int>(v >> 16));
            u16(static_cast<int>(v & 0xffff));
        } else {
            u16(static_cast<int>(v & 0xffff));
            u16(static_cast<int>(v >> 16));
        }
    };
    b.push_back(big_endian ? 'M' : 'I');
    b.push_back(big_endian ? 'M' : 'I');
    u16(42);
    u32(8);       // first IFD right behind the TIFF header
    u16(1);       // one entry
    u16(0x0112);  // Orientation
    u16(3);       // SHORT
    u32(1);
    // A SHORT sits in the first two bytes of the value field in either byte order. Writing it with
    // u32 would move it to the last two in the big-endian case.
    u16(orientation);
    u16(0);  // the rest of the 4-byte value field
    u32(0);  // no next IFD
    return b;
}

namespace {

// pub must stay the first member: the library only knows a pointer to it, and JpegFail casts that
// pointer back to the whole struct.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// The library's own error_exit ends the process, and a replacement must not return to it; the jump
// leads back to the setjmp in EncodeJpeg.
[[noreturn]] void JpegFail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

}  // namespace

bool EncodeJpeg(const RgbPicture& pic, const JpegOptions& opt, Bytes* out, std::string* error) {
    // Everything the jump back may cross is plain memory.
    struct State {
        jpeg_compress_struct cinfo;
        JpegError err;
        unsigned char* buf = nullptr;
        unsigned long size = 0;
    };
    // The parentheses zero both library structs before anything is set in them.
    std::unique_ptr<State> s(new State());
    // The error handler and the jump target come before jpeg_create_compress, since that call can
    // already fail.
    s->cinfo.err = jpeg_std_error(&s->err.pub);
    s->err.pub.error_exit = JpegFail;
    if (setjmp(s->err.jump)) {
        jpeg_destroy_compress(&s->cinfo);
        free(s->buf);
        *error = "JPEG encoder failed";
        return false;
    }
    jpeg_create_compress(&s->cinfo);
    jpeg_mem_dest(&s->cinfo, &s->buf, &s->size);
    s->cinfo.image_width = static_cast<JDIMENSION>(pic.width);
    s->cinfo.image_height = static_cast<JDIMENSION>(pic.height);
    // One channel for grey, four for CMYK, three for RGB; the loop below chooses its conversion by
    // this number.
    const int comps = opt.colours == JpegOptions::kGrey ? 1 : opt.colours == JpegOptions::kCmyk ? 4 : 3;
    s->cinfo.input_components = comps;
    s->cinfo.in_color_space = comps == 1 ? JCS_GRAYSCALE : comps == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on in_color_space, so it is set before this call, and quality and
    // progression are adjusted after it.
    jpeg_set_defaults(&s->cinfo);
    jpeg_set_quality(&s->cinfo, opt.quality, TRUE);
    if (opt.progressive) jpeg_simple_progression(&s->cinfo);
    jpeg_start_compress(&s->cinfo, TRUE);
    // Extra markers belong between jpeg_start_compress and the first scanline. An orientation
    // outside 1 to 8 writes none.
    if (opt.orientation >= 1 && opt.orientation <= 8) {
        const Bytes exif = ExifOrientationPayload(opt.orientation, opt.big_endian_exif);
        jpeg_write_marker(&s->cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
    }
    if (!opt.comment.empty())
        jpeg_write_marker(&s->cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(opt.comment.data()),
                          static_cast<unsigned>(opt.comment.size()));
    Bytes converted(size_t(pic.width) * comps);
    // jpeg_write_scanlines advances next_scanline, which makes it the loop counter. RGB rows go in
    // straight from the picture; the other formats pass through the one-row buffer.
    while (s->cinfo.next_scanline < s->cinfo.image_height) {
        const unsigned char* rgb = pic.rgb.data() + size_t(s->cinfo.next_scanline) * size_t(pic.width) * 3;
        JSAMPROW row = const_cast<JSAMPROW>(rgb);
        if (comps != 3) {
            for (int x = 0; x < pic.width; x++) {
                const unsigned char* c = rgb + 3 * x;
                if (comps == 1) {
                    // The added 1 rounds the mean to the nearest value: a sum of 5 gives 2, a sum
                    // of 4 gives 1.
                    converted[x] = static_cast<unsigned char>((c[0] + c[1] + c[2] + 1) / 3);
                } else {
                    for (int k = 0; k < 3; k++) converted[4 * x + k] = c[k];
                    converted[4 * x + 3] = 255;  // no black ink
                }
            }
            row = converted.data();
        }
        jpeg_write_scanlines(&s->cinfo, &row, 1);
    }
    jpeg_finish_compress(&s->cinfo);
    // size is final only after jpeg_finish_compress has flushed the last bytes.
    out->assign(s->buf, s->buf + s->size);
    jpeg_destroy_compress(&s->cinfo);
    free(s->buf);
    return true;
}

bool EncodeWebp(const RgbPicture& pic, int quality, Bytes* out, std::string* error) {
    uint8_t* buf = nullptr;
    const int stride = pic.width * 3;
    // Both calls answer the number of bytes written, 0 on failure. Their buffer comes from the
    // library's allocator and goes back through WebPFree.
    const size_t n = quality < 0 ? WebPEncodeLosslessRGB(pic.rgb.data(), pic.width, pic.height, stride, &buf)
                                 : WebPEncodeRGB(pic.rgb.data(), pic.width, pic.height, stride,
                                                 static_cast<float>(quality), &buf);
    if (n == 0) {
        *error = "WebP encoder failed";
        return false;
    }
    out->assign(buf, buf + n);
    WebPFree(buf);
    return true;
}

namespace {

// Clockwise quarter turn: the old left column becomes the new top row.
RgbPicture TurnClockwise(const RgbPicture& p) {
    // Column x of the result is row height - 1 - x of the source, and its row y is source column
    // y. The bottom left pixel therefore ends up at the top left.
    RgbPicture t;
    t.width = p.height;
    t.height = p.width;
    t.rgb.resize(p.rgb.size());
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x)
            memcpy(&t.rgb[(size_t(y) * t.width + x) * 3], &p.rgb[(size_t(p.height - 1 - x) * p.width + y) * 3], 3);
    return t;
}

RgbPicture MirrorLeftRight(const RgbPicture& p) {
    RgbPicture m = p;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            memcpy(&m.rgb[(size_t(y) * p.width + x) * 3], &p.rgb[(size_t(y) * p.width + p.width - 1 - x) * 3], 3);
    return m;
}

}  // namespace

// Written with turns and mirrors, not with the decoder's table, so that a
// test of the two together checks the table.
RgbPicture StoreTurned(const RgbPicture& upright, int o) {
    // Orientations 2 to 5 and 7 undo themselves, so storing and showing use the same operation.
    // Only 6 and 8 are each other's inverse: 6 is shown by one clockwise turn and therefore stored
    // by three.
    switch (o) {
        case 2: return MirrorLeftRight(upright);
        case 3: return TurnClockwise(TurnClockwise(upright));
        case 4: return MirrorLeftRight(TurnClockwise(TurnClockwise(upright)));
        case 5: return MirrorLeftRight(TurnClockwise(upright));   // transposed
        case 6: return TurnClockwise(TurnClockwise(TurnClockwise(upright)));  // shown after a clockwise turn
        case 7: return TurnClockwise(MirrorLeftRight(upright));   // transversed
        case 8: return TurnClockwise(upright);  // shown after a counter-clockwise turn
        default: return upright;
    }
}

}  // namespace gifw
