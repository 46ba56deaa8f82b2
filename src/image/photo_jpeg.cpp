// JPEG pictures through libjpeg-turbo. Errors and warnings of the library
// (a file cut short is only a warning to it) end the decoding through its
// error_exit hook, which jumps back here. The EXIF orientation of an APP1
// marker is applied, and a picture that will be shown smaller than its size
// is decoded scaled by the library (N/8, N from 1 to 8).
#include <algorithm>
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
#include "image/photo_start.h"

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
    const int n = limits.eighths >= 1 && limits.eighths <= 8
                      ? limits.eighths
                      : scale_eighths(turned ? int(h) : int(w), turned ? int(w) : int(h), limits);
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

// ---------------------------------------------------------------- full decode in steps

namespace {

// Rows of the output, `count` of them from the current scanline, each
// `stride` pixels apart in `dst`; the CMYK ones converted as above.
void read_rows(Decoding* d, RgbPixel* dst, size_t stride, int count) {
    jpeg_decompress_struct* cinfo = &d->cinfo;
    const int w = static_cast<int>(cinfo->output_width);
    for (int i = 0; i < count && cinfo->output_scanline < cinfo->output_height; ++i) {
        RgbPixel* row = dst + size_t(i) * stride;
        JSAMPROW rows[1] = {d->cmyk_row ? d->cmyk_row : reinterpret_cast<JSAMPROW>(row)};
        jpeg_read_scanlines(cinfo, rows, 1);
        if (d->cmyk_row) {
            for (int x = 0; x < w; ++x) {
                const unsigned char* c = d->cmyk_row + 4 * x;
                row[x] = make_rgb(c[0] * c[3] / 255u, c[1] * c[3] / 255u, c[2] * c[3] / 255u);
            }
        }
    }
}

}  // namespace

struct FullJpegDecode::State {
    Decoding d;
    bool created = false;
    RgbPixel* row = nullptr;  // one output row of the narrowed passes
};

FullJpegDecode::FullJpegDecode() : state(new State) {}

FullJpegDecode::~FullJpegDecode() {
    if (state->created) jpeg_destroy_decompress(&state->d.cinfo);
    delete[] state->d.pixels;
    delete[] state->d.cmyk_row;
    delete[] state->row;
    delete state;
}

int FullJpegDecode::Orientation() const { return state->d.orientation; }

namespace {

// The reading step: 0, 1 for a library error (message in the error
// manager), 2 for a size beyond the limit, 3 when memory runs out.
int run_read(FullJpegDecode::State* s, const unsigned char* bytes, size_t size, const PhotoLimits& limits, int depth,
             EdgeStrips* edges);

}  // namespace

bool FullJpegDecode::Read(const unsigned char* bytes, size_t size, const PhotoLimits& limits, int depth,
                          EdgeStrips* edges, std::string* error) {
    const int result = run_read(state, bytes, size, limits, depth, edges);
    if (result == 1) *error = std::string("corrupt JPEG file (") + state->d.err.message + ")";
    if (result == 2)
        *error = "bad JPEG image size " + std::to_string(state->d.width) + "x" + std::to_string(state->d.height);
    if (result == 3) *error = "not enough memory for image";
    return result == 0;
}

namespace {

// Columns decoded beside a strip and dropped: at the side of a narrowed
// pass the library's smooth chroma upsampling lacks its neighbours.
constexpr int kStripMargin = 32;

// Narrows the next output pass to the columns [x, x + w) (the library
// widens them to its block columns) and answers where it starts. Each pass
// narrows anew from the full width, so that a narrowed pass leaves nothing
// behind: the library skips the work when asked for the width it holds,
// which a pass after a narrowed one no longer is.
JDIMENSION narrow_pass(jpeg_decompress_struct* cinfo, JDIMENSION full_width, JDIMENSION x, JDIMENSION w) {
    cinfo->output_width = full_width + 1;
    jpeg_crop_scanline(cinfo, &x, &w);
    return x;
}

// A strip pass: an output pass of the buffered decoder that reads `count`
// rows from row `first` on into `strip`, `cols` pixels of each from
// picture column `x` on. The pass may stop early: the coefficients stay
// for the next pass.
void strip_pass(FullJpegDecode::State* s, JDIMENSION full_width, int first, int count, RgbPixel* strip, int cols,
                int x) {
    jpeg_decompress_struct* cinfo = &s->d.cinfo;
    jpeg_start_output(cinfo, cinfo->input_scan_number);
    const int lo = std::max(0, x - kStripMargin), hi = std::min(int(full_width), x + cols + kStripMargin);
    const int at = int(narrow_pass(cinfo, full_width, JDIMENSION(lo), JDIMENSION(hi - lo)));
    if (first > 0) jpeg_skip_scanlines(cinfo, static_cast<JDIMENSION>(first));
    for (int i = 0; i < count; ++i) {
        read_rows(&s->d, s->row, 0, 1);
        memcpy(strip + size_t(i) * size_t(cols), s->row + (x - at), size_t(cols) * sizeof(RgbPixel));
    }
    jpeg_finish_output(cinfo);
}

int run_read(FullJpegDecode::State* s, const unsigned char* bytes, size_t size, const PhotoLimits& limits, int depth,
             EdgeStrips* edges) {
    Decoding* d = &s->d;
    jpeg_decompress_struct* cinfo = &d->cinfo;
    cinfo->err = jpeg_std_error(&d->err.pub);
    d->err.pub.error_exit = on_error;
    d->err.pub.emit_message = on_message;
    d->err.message[0] = 0;
    if (setjmp(d->err.jump)) return 1;
    jpeg_create_decompress(cinfo);
    s->created = true;
    jpeg_mem_src(cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(cinfo, TRUE);
    const long long w = cinfo->image_width, h = cinfo->image_height;
    d->width = static_cast<int>(w);
    d->height = static_cast<int>(h);
    if (w <= 0 || h <= 0 || w * h > limits.max_pixels) return 2;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && d->orientation == 1) d->orientation = exif_orientation(m->data, m->data_length);
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    cinfo->buffered_image = TRUE;
    jpeg_start_decompress(cinfo);
    // The whole file: every fault of its data shows here.
    for (;;) {
        const int r = jpeg_consume_input(cinfo);
        if (r == JPEG_REACHED_EOI) break;
        if (r == JPEG_SUSPENDED) {  // a memory source never waits for data
            snprintf(d->err.message, sizeof d->err.message, "file ends early");
            return 1;
        }
        if (cinfo->input_scan_number > kMaxScans) {
            snprintf(d->err.message, sizeof d->err.message, "more than %d scans", kMaxScans);
            return 1;
        }
    }
    s->row = new (std::nothrow) RgbPixel[size_t(w)];
    if (cmyk) d->cmyk_row = new (std::nothrow) unsigned char[size_t(w) * 4];
    EdgeStrips& e = *edges;
    e.width = d->width;
    e.height = d->height;
    e.rows = std::min(depth, d->height);
    e.cols = std::min(depth, d->width);
    const size_t row_px = size_t(e.rows) * size_t(w), col_px = size_t(h) * size_t(e.cols);
    bool memory = s->row && (!cmyk || d->cmyk_row);
    if (memory) {
        try {
            e.top.resize(row_px);
            e.bottom.resize(row_px);
            e.left.resize(col_px);
            e.right.resize(col_px);
        } catch (const std::bad_alloc&) {
            memory = false;
        }
    }
    if (!memory) return 3;
    const JDIMENSION W = cinfo->output_width;
    strip_pass(s, W, 0, e.rows, e.top.data(), e.width, 0);
    strip_pass(s, W, d->height - e.rows, e.rows, e.bottom.data(), e.width, 0);
    strip_pass(s, W, 0, d->height, e.left.data(), e.cols, 0);
    strip_pass(s, W, 0, d->height, e.right.data(), e.cols, e.width - e.cols);
    return 0;
}

int run_finish(FullJpegDecode::State* s) {
    Decoding* d = &s->d;
    jpeg_decompress_struct* cinfo = &d->cinfo;
    if (setjmp(d->err.jump)) return 1;
    const size_t count = size_t(d->width) * size_t(d->height);
    d->pixels = new (std::nothrow) RgbPixel[count];
    if (!d->pixels) return 3;
    jpeg_start_output(cinfo, cinfo->input_scan_number);
    narrow_pass(cinfo, JDIMENSION(d->width), 0, JDIMENSION(d->width));
    while (cinfo->output_scanline < cinfo->output_height)
        read_rows(d, d->pixels + size_t(cinfo->output_scanline) * size_t(d->width), size_t(d->width), 16);
    jpeg_finish_output(cinfo);
    jpeg_finish_decompress(cinfo);
    return 0;
}

}  // namespace

bool FullJpegDecode::Finish(Photo* out, std::string* error) {
    const int result = run_finish(state);
    if (result == 1) *error = std::string("corrupt JPEG file (") + state->d.err.message + ")";
    if (result == 3) *error = "not enough memory for image";
    if (result != 0) return false;
    out->width = state->d.width;
    out->height = state->d.height;
    out->pixels.reset(state->d.pixels);
    state->d.pixels = nullptr;
    out->texts.clear();
    if (!apply_orientation(out, state->d.orientation)) {
        *error = "not enough memory for image";
        return false;
    }
    return true;
}
