// JPEG pictures through libjpeg-turbo. Errors and warnings of the library
// (a file cut short is only a warning to it) end the decoding through its
// error_exit hook, which jumps back here. The EXIF orientation of an APP1
// marker is applied, and a picture that will be shown smaller than its size
// is decoded scaled by the library (N/8, N from 1 to 8).
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>  // needs size_t and FILE declared first

#include "image/photo.h"

namespace {

// Progressive files of absurdly many scans cost time without end; real
// files have a dozen.
constexpr int kMaxScans = 500;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
    ErrorManager* e = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    longjmp(e->jump, 1);
}

// Warnings (level -1) mean damaged data: treated as errors. Trace messages
// are dropped.
void on_message(j_common_ptr cinfo, int level) {
    if (level < 0) on_error(cinfo);
}

void on_progress(j_common_ptr cinfo) {
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        ErrorManager* e = reinterpret_cast<ErrorManager*>(cinfo->err);
        snprintf(e->message, sizeof e->message, "more than %d scans", kMaxScans);
        longjmp(e->jump, 1);
    }
}

// The smallest N for which the N/8 scaled picture is still at least as
// large as it will be shown.
int scale_eighths(int w, int h, const PhotoLimits& limits) {
    if (limits.may_turn && w > h) std::swap(w, h);
    long long tw = limits.show_width, th = limits.show_height;
    if (tw <= 0 && th <= 0) return 8;
    if (tw <= 0) tw = static_cast<long long>(w) * th / h;
    if (th <= 0) th = static_cast<long long>(h) * tw / w;
    for (int n = 1; n < 8; ++n) {
        const long long sw = (static_cast<long long>(w) * n + 7) / 8;
        const long long sh = (static_cast<long long>(h) * n + 7) / 8;
        if (sw >= tw && sh >= th) return n;
    }
    return 8;
}

// Everything that must survive a jump back from the library lives here, not
// in objects with destructors.
struct Decoding {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    RgbPixel* pixels = nullptr;
    unsigned char* cmyk_row = nullptr;
    int width = 0, height = 0;
    int orientation = 1;
    // The comments, taken while the library still holds its markers.
    std::vector<std::string> comments;
};

// Returns 0, 1 for a library error (message in d->err.message) or 2 for a
// size beyond the limit.
int run_decoding(Decoding* d, const unsigned char* bytes, size_t size, const PhotoLimits& limits) {
    jpeg_decompress_struct* cinfo = &d->cinfo;
    cinfo->err = jpeg_std_error(&d->err.pub);
    d->err.pub.error_exit = on_error;
    d->err.pub.emit_message = on_message;
    d->err.message[0] = 0;
    if (setjmp(d->err.jump)) return 1;
    jpeg_create_decompress(cinfo);
    d->progress.progress_monitor = on_progress;
    cinfo->progress = &d->progress;
    jpeg_mem_src(cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_save_markers(cinfo, JPEG_COM, 0xffff);
    jpeg_read_header(cinfo, TRUE);
    const long long w = cinfo->image_width, h = cinfo->image_height;
    if (w <= 0 || h <= 0 || w * h > limits.max_pixels) {
        d->width = static_cast<int>(w);
        d->height = static_cast<int>(h);
        return 2;
    }
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && d->orientation == 1)
            d->orientation = exif_orientation(m->data, m->data_length);
        if (m->marker == JPEG_COM) d->comments.emplace_back(reinterpret_cast<const char*>(m->data), m->data_length);
    }
    const bool turned = d->orientation >= 5;
    const int n = scale_eighths(turned ? int(h) : int(w), turned ? int(w) : int(h), limits);
    cinfo->scale_num = static_cast<unsigned>(n);
    cinfo->scale_denom = 8;
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    jpeg_start_decompress(cinfo);
    d->width = static_cast<int>(cinfo->output_width);
    d->height = static_cast<int>(cinfo->output_height);
    const size_t count = size_t(d->width) * size_t(d->height);
    d->pixels = new (std::nothrow) RgbPixel[count];
    if (cmyk) d->cmyk_row = new (std::nothrow) unsigned char[size_t(d->width) * 4];
    if (!d->pixels || (cmyk && !d->cmyk_row)) {
        snprintf(d->err.message, sizeof d->err.message, "not enough memory for image");
        return 1;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        RgbPixel* row = d->pixels + size_t(cinfo->output_scanline) * size_t(d->width);
        JSAMPROW rows[1] = {cmyk ? d->cmyk_row : reinterpret_cast<JSAMPROW>(row)};
        jpeg_read_scanlines(cinfo, rows, 1);
        if (cmyk) {
            // Adobe writes inverted CMYK: each value is 255 minus the ink.
            for (int x = 0; x < d->width; ++x) {
                const unsigned char* c = d->cmyk_row + 4 * x;
                row[x] = make_rgb(c[0] * c[3] / 255u, c[1] * c[3] / 255u, c[2] * c[3] / 255u);
            }
        }
    }
    jpeg_finish_decompress(cinfo);
    return 0;
}

}  // namespace

bool decode_jpeg(const unsigned char* bytes, size_t size, const PhotoLimits& limits, Photo* out,
                 std::string* error) {
    Decoding* d = new (std::nothrow) Decoding();
    if (!d) {
        *error = "not enough memory for image";
        return false;
    }
    const int result = run_decoding(d, bytes, size, limits);
    std::unique_ptr<RgbPixel[]> pixels(d->pixels);
    delete[] d->cmyk_row;
    out->texts.clear();
    if (result == 0)
        for (const std::string& c : d->comments) out->texts.emplace_back(kCommentLabel, c);
    jpeg_destroy_decompress(&d->cinfo);
    if (result == 1) *error = std::string("corrupt JPEG file (") + d->err.message + ")";
    if (result == 2)
        *error = "bad JPEG image size " + std::to_string(d->width) + "x" + std::to_string(d->height);
    const int orientation = d->orientation;
    out->width = d->width;
    out->height = d->height;
    delete d;
    if (result != 0) return false;
    out->pixels = std::move(pixels);
    if (!apply_orientation(out, orientation)) {
        *error = "not enough memory for image";
        return false;
    }
    return true;
}
