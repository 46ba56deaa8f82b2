// JPEG pictures through libjpeg-turbo. Errors and warnings of the library
// (a file cut short is only a warning to it) end the decoding through its
// error_exit hook, which jumps back here. The EXIF orientation of an APP1
// marker is applied, and a picture that will be shown smaller than its size
// is decoded scaled by the library (N/8, N from 1 to 8).
#include <sys/mman.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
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

// Where the decoded rows go: stored pixel (x, y) lands at c + x * sx + y * sy
// of the picture of nw x nh, upright by the EXIF orientation and then turned
// a quarter clockwise if asked, the mappings of apply_orientation and
// GifImage::Rotate90 in one.
struct Placement {
    long long sx = 1, sy = 0, c = 0;
    int nw = 0, nh = 0;
    bool identity() const { return sx == 1 && c == 0 && sy == nw; }
};

Placement placement(int o, bool turn, int w, int h) {
    // nx = ax x + bx y + cx, ny = ay x + by y + cy.
    int ax = 1, bx = 0, cx = 0, ay = 0, by = 1, cy = 0, ew = w, eh = h;
    switch (o) {
        case 2: ax = -1; cx = w - 1; break;
        case 3: ax = -1; cx = w - 1; by = -1; cy = h - 1; break;
        case 4: by = -1; cy = h - 1; break;
        case 5: ax = 0; bx = 1; ay = 1; by = 0; break;
        case 6: ax = 0; bx = -1; cx = h - 1; ay = 1; by = 0; break;
        case 7: ax = 0; bx = -1; cx = h - 1; ay = -1; by = 0; cy = w - 1; break;
        case 8: ax = 0; bx = 1; ay = -1; by = 0; cy = w - 1; break;
        default: break;
    }
    if (o >= 5) std::swap(ew, eh);
    if (turn) {
        // (ex, ey) goes to (eh - 1 - ey, ex).
        const int tax = -ay, tbx = -by, tcx = eh - 1 - cy;
        ay = ax;
        by = bx;
        cy = cx;
        ax = tax;
        bx = tbx;
        cx = tcx;
        std::swap(ew, eh);
    }
    Placement p;
    p.nw = ew;
    p.nh = eh;
    p.sx = (long long)ay * ew + ax;
    p.sy = (long long)by * ew + bx;
    p.c = (long long)cy * ew + cx;
    return p;
}

// Rows y0 to y0 + n - 1 of the stored picture, w wide in `rows`, into their
// places. A turned placement walks down the columns of a few rows at a
// time, so that its writes fall next to each other.
void place_rows(const Placement& p, const RgbPixel* rows, int w, int y0, int n, RgbPixel* out) {
    if (p.sx == 1 || p.sx == -1) {
        for (int y = 0; y < n; ++y) {
            RgbPixel* dst = out + (p.c + (long long)(y0 + y) * p.sy);
            const RgbPixel* src = rows + size_t(y) * size_t(w);
            if (p.sx == 1) memcpy(dst, src, size_t(w) * sizeof(RgbPixel));
            else
                for (int x = 0; x < w; ++x) dst[-x] = src[x];
        }
        return;
    }
    for (int x = 0; x < w; ++x) {
        RgbPixel* dst = out + (p.c + (long long)x * p.sx + (long long)y0 * p.sy);
        for (int y = 0; y < n; ++y, dst += p.sy) *dst = rows[size_t(y) * size_t(w) + size_t(x)];
    }
}

// Rows decoded at a time into a placement that is not the stored order.
constexpr int kPlacedRows = 16;

// Bands of a decode in bands: one for each this many output pixels, up
// to the most.
constexpr long long kPixelsPerBand = 2 << 20;
constexpr int kMaxBands = 4;

// A block for a picture of n pixels, or null.
RgbPixel* new_pixels(size_t n) { return new (std::nothrow) RgbPixel[n]; }

// Everything that must survive a jump back from the library lives here, not
// in objects with destructors.
struct Decoding {
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    jpeg_progress_mgr progress;
    // The output; owned by the decoding unless it decodes a band of rows
    // into a block shared with the other bands.
    RgbPixel* pixels = nullptr;
    SharedPixels* shared = nullptr;
    int band = 0, bands = 1;
    unsigned char* cmyk_row = nullptr;
    RgbPixel* rows = nullptr;  // rows on their way to a placement
    bool turned = false;
    int width = 0, height = 0;
    int orientation = 1;
    // The comments, taken while the library still holds its markers.
    std::vector<std::string> comments;
};

// Sends the library's errors and warnings to d. The jump point is set by
// the caller right after: it must lie in the frame that calls the library.
void catch_errors(Decoding* d) {
    d->cinfo.err = jpeg_std_error(&d->err.pub);
    d->err.pub.error_exit = on_error;
    d->err.pub.emit_message = on_message;
    d->err.message[0] = 0;
}

// Makes the decompressor read `bytes`, with the scan limit watching it.
void open_decompressor(Decoding* d, const unsigned char* bytes, size_t size) {
    jpeg_create_decompress(&d->cinfo);
    d->progress.progress_monitor = on_progress;
    d->cinfo.progress = &d->progress;
    jpeg_mem_src(&d->cinfo, bytes, static_cast<unsigned long>(size));
}

// Returns 0, 1 for a library error (message in d->err.message) or 2 for a
// size beyond the limit.
int run_decoding(Decoding* d, const unsigned char* bytes, size_t size, const PhotoLimits& limits) {
    jpeg_decompress_struct* cinfo = &d->cinfo;
    catch_errors(d);
    if (setjmp(d->err.jump)) return 1;
    open_decompressor(d, bytes, size);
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
    const int ow = static_cast<int>(cinfo->output_width), oh = static_cast<int>(cinfo->output_height);
    const bool wide = d->orientation >= 5 ? oh > ow : ow > oh;
    d->turned = limits.turn || (limits.turn_landscape && wide);
    const Placement place = placement(d->orientation, d->turned, ow, oh);
    d->width = place.nw;
    d->height = place.nh;
    const size_t count = size_t(ow) * size_t(oh);
    d->pixels = d->shared ? d->shared->Get(count) : new_pixels(count);
    if (cmyk) d->cmyk_row = new (std::nothrow) unsigned char[size_t(ow) * 4];
    if (!place.identity()) d->rows = new (std::nothrow) RgbPixel[size_t(ow) * kPlacedRows];
    if (!d->pixels || (cmyk && !d->cmyk_row) || (!place.identity() && !d->rows)) {
        snprintf(d->err.message, sizeof d->err.message, "not enough memory for image");
        return 1;
    }
    // A band's rows: those above it are skipped, which decodes no more of
    // them than the file needs to get past them.
    const int first_row = int(int64_t(oh) * d->band / d->bands), end_row = int(int64_t(oh) * (d->band + 1) / d->bands);
    while (int(cinfo->output_scanline) < first_row)
        if (jpeg_skip_scanlines(cinfo, JDIMENSION(first_row) - cinfo->output_scanline) == 0) break;
    while (int(cinfo->output_scanline) < end_row) {
        const int y0 = static_cast<int>(cinfo->output_scanline);
        const int batch = place.identity() ? 1 : std::min(kPlacedRows, end_row - y0);
        RgbPixel* first = place.identity() ? d->pixels + size_t(y0) * size_t(ow) : d->rows;
        for (int i = 0; i < batch; ++i) {
            RgbPixel* row = first + size_t(i) * size_t(ow);
            JSAMPROW rows[1] = {cmyk ? d->cmyk_row : reinterpret_cast<JSAMPROW>(row)};
            jpeg_read_scanlines(cinfo, rows, 1);
            if (cmyk) {
                // Adobe writes inverted CMYK: each value is 255 minus the ink.
                for (int x = 0; x < ow; ++x) {
                    const unsigned char* c = d->cmyk_row + 4 * x;
                    row[x] = make_rgb(c[0] * c[3] / 255u, c[1] * c[3] / 255u, c[2] * c[3] / 255u);
                }
            }
        }
        if (!place.identity()) place_rows(place, d->rows, ow, y0, batch, d->pixels);
    }
    // The last band reads the file to its end; the others stop after their
    // rows, leaving the rest of the file to it.
    if (end_row == oh) jpeg_finish_decompress(cinfo);
    else jpeg_abort_decompress(cinfo);
    return 0;
}

}  // namespace

namespace {

// The decode of `bytes` by d, into d's own pixels unless it has a shared
// block; the result in *out and *error as decode_jpeg answers them.
bool finish_decoding(Decoding* d, const unsigned char* bytes, size_t size, const PhotoLimits& limits, Photo* out,
                     std::string* error) {
    const int result = run_decoding(d, bytes, size, limits);
    std::unique_ptr<RgbPixel[]> pixels(d->shared ? nullptr : d->pixels);
    delete[] d->cmyk_row;
    delete[] d->rows;
    out->texts.clear();
    if (result == 0)
        for (const std::string& c : d->comments) out->texts.emplace_back(kCommentLabel, c);
    jpeg_destroy_decompress(&d->cinfo);
    if (result == 1) *error = std::string("corrupt JPEG file (") + d->err.message + ")";
    if (result == 2)
        *error = "bad JPEG image size " + std::to_string(d->width) + "x" + std::to_string(d->height);
    out->width = d->width;
    out->height = d->height;
    out->turned = d->turned;
    delete d;
    if (result != 0) return false;
    out->pixels = std::move(pixels);
    return true;
}

}  // namespace

bool decode_jpeg(const unsigned char* bytes, size_t size, const PhotoLimits& limits, Photo* out,
                 std::string* error) {
    return decode_jpeg_band(bytes, size, limits, 0, 1, nullptr, out, error);
}

bool decode_jpeg_band(const unsigned char* bytes, size_t size, const PhotoLimits& limits, int band, int bands,
                      SharedPixels* shared, Photo* out, std::string* error) {
    Decoding* d = new (std::nothrow) Decoding();
    if (!d) {
        *error = "not enough memory for image";
        return false;
    }
    d->shared = shared;
    d->band = band;
    d->bands = bands;
    return finish_decoding(d, bytes, size, limits, out, error);
}

bool decode_jpeg_in_bands(const unsigned char* bytes, size_t size, const PhotoLimits& limits, Photo* out,
                          std::string* error) {
    // Each band reads the file up to its rows again: worth it where the
    // rows cost more than that, in a baseline file of several megapixels
    // out. A progressive file is read whole before its first row.
    JpegHeader header;
    int bands = 1;
    if (jpeg_header(bytes, size, &header) && !header.progressive && header.width > 0 && header.height > 0 &&
        static_cast<long long>(header.width) * header.height <= limits.max_pixels) {
        const bool turned = header.orientation >= 5;
        const int w = turned ? header.height : header.width, h = turned ? header.width : header.height;
        const int n = limits.eighths >= 1 && limits.eighths <= 8 ? limits.eighths : scale_eighths(w, h, limits);
        const long long pixels = (static_cast<long long>(w) * n / 8) * (static_cast<long long>(h) * n / 8);
        bands = static_cast<int>(std::min<long long>(kMaxBands, pixels / kPixelsPerBand));
    }
    if (bands <= 1) return decode_jpeg(bytes, size, limits, out, error);
    SharedPixels shared;
    std::vector<Photo> photos(static_cast<size_t>(bands));
    std::vector<std::string> errors(static_cast<size_t>(bands));
    std::unique_ptr<bool[]> ok(new bool[static_cast<size_t>(bands)]);
    std::vector<std::thread> threads;
    for (int b = 1; b < bands; ++b)
        threads.emplace_back(
            [&, b] { ok[b] = decode_jpeg_band(bytes, size, limits, b, bands, &shared, &photos[b], &errors[b]); });
    ok[0] = decode_jpeg_band(bytes, size, limits, 0, bands, &shared, &photos[0], &errors[0]);
    for (std::thread& t : threads) t.join();
    // The first fault in the file is found by the first band that reads
    // that far.
    for (int b = 0; b < bands; ++b)
        if (!ok[b]) {
            *error = errors[b];
            return false;
        }
    *out = std::move(photos[0]);
    out->pixels = shared.Take();
    return true;
}

RgbPixel* SharedPixels::Get(size_t n) {
    std::lock_guard<std::mutex> hold(lock);
    if (!pixels && !count) {
        pixels.reset(new_pixels(n));
        count = n;
        made.notify_all();
    }
    return n == count ? pixels.get() : nullptr;
}

void SharedPixels::BandDone() {
    std::lock_guard<std::mutex> hold(lock);
    ++bands_done;
    made.notify_all();
}

void SharedPixels::Prefault(int bands) {
    std::unique_lock<std::mutex> hold(lock);
    made.wait(hold, [&] { return count || bands_done == bands; });
    if (!pixels) return;
    char* const begin = reinterpret_cast<char*>(pixels.get());
    const size_t bytes = count * sizeof(RgbPixel);
    hold.unlock();
#ifdef MADV_POPULATE_WRITE
    // From the end, where the last band writes last; pages written already
    // are passed over. Only whole pages inside the block.
    constexpr size_t kPage = 4096, kStep = size_t(1) << 20;
    const uintptr_t lo = (reinterpret_cast<uintptr_t>(begin) + kPage - 1) & ~uintptr_t(kPage - 1);
    uintptr_t hi = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~uintptr_t(kPage - 1);
    while (hi > lo) {
        const uintptr_t from = hi - lo > kStep ? hi - kStep : lo;
        if (madvise(reinterpret_cast<void*>(from), hi - from, MADV_POPULATE_WRITE) != 0) break;
        hi = from;
        std::lock_guard<std::mutex> check(lock);
        if (bands_done == bands) break;
    }
#else
    (void)begin;
    (void)bytes;
#endif
}

// ---------------------------------------------------------------- edge strips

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

// Columns decoded beside a side strip and dropped: at the side of a
// narrowed output the library's smooth chroma upsampling lacks the
// neighbours it has in the whole picture.
constexpr int kStripMargin = 32;

// Everything of an edge decoding that must survive a jump back from the
// library; freed by the caller.
struct EdgeDecoding {
    Decoding d;
    RgbPixel* row = nullptr;  // one output row
};

// Decodes one part of the edge strips: 0, 1 for a library error, 2 for a
// size beyond the limit, 3 when memory runs out.
int run_edges(EdgeDecoding* s, const unsigned char* bytes, size_t size, const PhotoLimits& limits, EdgePart part,
              int depth, EdgeStrips* e) {
    Decoding* d = &s->d;
    jpeg_decompress_struct* cinfo = &d->cinfo;
    catch_errors(d);
    if (setjmp(d->err.jump)) return 1;
    open_decompressor(d, bytes, size);
    jpeg_read_header(cinfo, TRUE);
    const long long w = cinfo->image_width, h = cinfo->image_height;
    d->width = static_cast<int>(w);
    d->height = static_cast<int>(h);
    if (w <= 0 || h <= 0 || w * h > limits.max_pixels) return 2;
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBX;
    jpeg_start_decompress(cinfo);
    s->row = new (std::nothrow) RgbPixel[size_t(w)];
    if (cmyk) d->cmyk_row = new (std::nothrow) unsigned char[size_t(w) * 4];
    if (!s->row || (cmyk && !d->cmyk_row)) return 3;
    e->width = d->width;
    e->height = d->height;
    const int H = d->height;
    try {
        if (part == EdgePart::kRows) {
            e->rows = std::min(depth, H);
            e->top.resize(size_t(e->rows) * size_t(w));
            e->bottom.resize(size_t(e->rows) * size_t(w));
        } else {
            e->cols = std::min(depth, d->width);
            (part == EdgePart::kLeft ? e->left : e->right).resize(size_t(H) * size_t(e->cols));
        }
    } catch (const std::bad_alloc&) {
        return 3;
    }
    if (part == EdgePart::kRows) {
        // The top rows, the rows between decoded only as far as the file
        // needs to get past them, the bottom rows.
        for (int y = 0; y < H;) {
            const bool wanted = y < e->rows || y >= H - e->rows;
            if (!wanted) {
                y += static_cast<int>(jpeg_skip_scanlines(cinfo, JDIMENSION(H - e->rows - y)));
                continue;
            }
            read_rows(d, s->row, 0, 1);
            const size_t bytes_per_row = size_t(w) * sizeof(RgbPixel);
            if (y < e->rows) memcpy(&e->top[size_t(y) * size_t(w)], s->row, bytes_per_row);
            if (y >= H - e->rows) memcpy(&e->bottom[size_t(y - (H - e->rows)) * size_t(w)], s->row, bytes_per_row);
            ++y;
        }
    } else {
        const int x = part == EdgePart::kLeft ? 0 : d->width - e->cols;
        const int lo = std::max(0, x - kStripMargin), hi = std::min(d->width, x + e->cols + kStripMargin);
        JDIMENSION at = JDIMENSION(lo), width = JDIMENSION(hi - lo);
        if (width < cinfo->output_width) jpeg_crop_scanline(cinfo, &at, &width);
        RgbPixel* strip = part == EdgePart::kLeft ? e->left.data() : e->right.data();
        // The outermost column, once it is no plain line, keeps every
        // column of its side: the rest of the strip decides nothing, and
        // the rows part reads the file on.
        const int outer = part == EdgePart::kLeft ? 0 : e->cols - 1;
        PlainLine outer_line;
        for (int y = 0; y < H; ++y) {
            read_rows(d, s->row, 0, 1);
            RgbPixel* line = strip + size_t(y) * size_t(e->cols);
            memcpy(line, s->row + (x - int(at)), size_t(e->cols) * sizeof(RgbPixel));
            if (outer_line.Add(line[outer])) continue;
            (part == EdgePart::kLeft ? e->left_open : e->right_open) = true;
            (part == EdgePart::kLeft ? e->left : e->right).resize(size_t(y + 1) * size_t(e->cols));
            jpeg_abort_decompress(cinfo);
            return 0;
        }
    }
    // Read to the end of the file: a fault behind the last row shows too.
    jpeg_finish_decompress(cinfo);
    return 0;
}

}  // namespace

bool decode_jpeg_edges(const unsigned char* bytes, size_t size, const PhotoLimits& limits, EdgePart part, int depth,
                       EdgeStrips* edges, std::string* error) {
    std::unique_ptr<EdgeDecoding> s(new (std::nothrow) EdgeDecoding());
    if (!s) {
        *error = "not enough memory for image";
        return false;
    }
    const int result = run_edges(s.get(), bytes, size, limits, part, depth, edges);
    jpeg_destroy_decompress(&s->d.cinfo);
    delete[] s->row;
    delete[] s->d.cmyk_row;
    if (result == 1) *error = std::string("corrupt JPEG file (") + s->d.err.message + ")";
    if (result == 2) *error = "bad JPEG image size " + std::to_string(s->d.width) + "x" + std::to_string(s->d.height);
    if (result == 3) *error = "not enough memory for image";
    return result == 0;
}

// ---------------------------------------------------------------- header

namespace {

int run_header(Decoding* d, const unsigned char* bytes, size_t size, bool* progressive) {
    jpeg_decompress_struct* cinfo = &d->cinfo;
    catch_errors(d);
    if (setjmp(d->err.jump)) return 1;
    open_decompressor(d, bytes, size);
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(cinfo, TRUE);
    d->width = static_cast<int>(cinfo->image_width);
    d->height = static_cast<int>(cinfo->image_height);
    *progressive = cinfo->progressive_mode;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && d->orientation == 1) d->orientation = exif_orientation(m->data, m->data_length);
    return 0;
}

}  // namespace

bool jpeg_header(const unsigned char* bytes, size_t size, JpegHeader* header) {
    std::unique_ptr<Decoding> d(new (std::nothrow) Decoding());
    if (!d) return false;
    const int result = run_header(d.get(), bytes, size, &header->progressive);
    jpeg_destroy_decompress(&d->cinfo);
    header->width = d->width;
    header->height = d->height;
    header->orientation = d->orientation;
    return result == 0;
}
