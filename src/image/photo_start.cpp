// The crop decision on the edge strips and the two decoding threads of a
// JPEG start-up.
#include "image/photo_start.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <future>
#include <new>
#include <utility>

#include "base/fatal.h"
#include "image/gif_image.h"

namespace {

enum Side { kTop, kBottom, kLeft, kRight };

// The stored side that becomes each upright side (top, bottom, left,
// right) under EXIF orientations 1 to 8.
constexpr Side kStoredSide[8][4] = {
    {kTop, kBottom, kLeft, kRight}, {kTop, kBottom, kRight, kLeft}, {kBottom, kTop, kRight, kLeft},
    {kBottom, kTop, kLeft, kRight}, {kLeft, kRight, kTop, kBottom}, {kLeft, kRight, kBottom, kTop},
    {kRight, kLeft, kBottom, kTop}, {kRight, kLeft, kTop, kBottom},
};

// Leading plain lines of a stored side, counted from the edge inwards up to
// the strip's depth; -1 when every line of the strip is plain but the
// picture has more lines beyond it.
int plain_lines(const EdgeStrips& e, Side side) {
    if ((side == kLeft && e.left_open) || (side == kRight && e.right_open)) return 0;
    const bool rows = side == kTop || side == kBottom;
    const int depth = rows ? e.rows : e.cols;
    const int lines = rows ? e.height : e.width;
    for (int k = 0; k < depth; ++k) {
        bool plain;
        if (side == kTop) plain = is_plain_line(&e.top[size_t(k) * e.width], e.width, 1);
        else if (side == kBottom) plain = is_plain_line(&e.bottom[size_t(e.rows - 1 - k) * e.width], e.width, 1);
        else if (side == kLeft) plain = is_plain_line(&e.left[size_t(k)], e.height, e.cols);
        else plain = is_plain_line(&e.right[size_t(e.cols - 1 - k)], e.height, e.cols);
        if (!plain) return k;
    }
    return depth < lines ? -1 : depth;
}

}  // namespace

bool border_crop_from_edges(const EdgeStrips& edges, int orientation, BorderCrop* crop) {
    if (orientation < 1 || orientation > 8) orientation = 1;
    const Side* from = kStoredSide[orientation - 1];
    int count[4];
    for (int s = 0; s < 4; ++s) {
        count[s] = plain_lines(edges, from[s]);
        if (count[s] < 0) return false;
    }
    const bool turned = orientation >= 5;
    const int w = turned ? edges.height : edges.width, h = turned ? edges.width : edges.height;
    // As the scan of the whole picture: the crop keeps the lines from the
    // first one that is not plain up to the last one that is not.
    crop->x1 = count[2];
    crop->x2 = w - count[3];
    crop->y1 = count[0];
    crop->y2 = h - count[1];
    crop->crop = crop->x2 - crop->x1 >= 2 && crop->y2 - crop->y1 >= 2;
    return true;
}

JpegStart::JpegStart(std::vector<unsigned char> file, const PhotoLimits& l, int eighths, int o, bool turn)
    : bytes(std::move(file)), limits(l), orientation(o), first_turned(turn) {
    PhotoLimits scaled = limits;
    scaled.eighths = eighths;
    scaled.turn = turn;
    for (int i = 0; i < kFirstBands; ++i) {
        Band* b = &bands[i];
        b->thread = std::thread([this, scaled, b, i] {
            b->ok = decode_jpeg_band(bytes.data(), bytes.size(), scaled, i, kFirstBands, &scaled_pixels, &b->photo,
                                     &b->error);
            scaled_pixels.BandDone();
        });
    }
    for (int i = 0; i < 3; ++i) {
        Part* p = &parts[i];
        p->thread = std::thread([this, p, i] {
            p->ok = decode_jpeg_edges(bytes.data(), bytes.size(), limits, EdgePart(i), kEdgeDepth, &p->edges, &p->error);
        });
    }
}

JpegStart::~JpegStart() {
    for (Band& b : bands)
        if (b.thread.joinable()) b.thread.join();
    for (Part& p : parts)
        if (p.thread.joinable()) p.thread.join();
    if (full_thread.joinable()) full_thread.join();
}

bool JpegStart::WaitFirst(Photo* scaled, std::string* error) {
    scaled_pixels.Prefault(kFirstBands);
    for (Band& b : bands) b.thread.join();
    for (Part& p : parts) p.thread.join();
    // The first fault in the file is found by the first band that reads
    // that far.
    for (Band& b : bands)
        if (!b.ok) {
            *error = b.error;
            return false;
        }
    for (Part& p : parts)
        if (!p.ok) {
            *error = p.error;
            return false;
        }
    edges = std::move(parts[0].edges);
    edges.cols = parts[1].edges.cols;
    edges.left = std::move(parts[1].edges.left);
    edges.right = std::move(parts[2].edges.right);
    edges.left_open = parts[1].edges.left_open;
    edges.right_open = parts[2].edges.right_open;
    const bool turned = orientation >= 5;
    full_w = turned ? edges.height : edges.width;
    full_h = turned ? edges.width : edges.height;
    *scaled = std::move(bands[0].photo);
    scaled->pixels = scaled_pixels.Take();
    return true;
}

void JpegStart::StartFull(bool turn) {
    if (full_thread.joinable()) return;
    PhotoLimits full = limits;
    full.turn = turn;
    full_thread = std::thread([this, full] {
        full_ok = decode_jpeg_in_bands(bytes.data(), bytes.size(), full, &full_photo, &full_error);
    });
}

bool JpegStart::Crop(BorderCrop* crop) const { return border_crop_from_edges(edges, orientation, crop); }

bool JpegStart::WaitFull(Photo* out, std::string* error) {
    StartFull(full_turn);
    full_thread.join();
    if (!full_ok) {
        *error = full_error;
        return false;
    }
    *out = std::move(full_photo);
    return true;
}

namespace {
bool turned_decode = false;
}  // namespace

void set_photo_turned_decode(bool turn) { turned_decode = turn; }
bool photo_turned_decode() { return turned_decode; }

namespace {

int first_view_screen_w = 0, first_view_screen_h = 0;
bool first_view_may_turn = false;

// A decode started ahead; the thread holds it as long as it runs.
struct Prefetch {
    std::string path;
    PhotoLimits limits;
    bool ok = false;
    Photo photo;
    std::string error;
    std::promise<void> done;
};
std::shared_ptr<Prefetch> prefetched;
std::future<void> prefetch_done;

bool same_limits(const PhotoLimits& a, const PhotoLimits& b) {
    return a.max_pixels == b.max_pixels && a.show_width == b.show_width && a.show_height == b.show_height &&
           a.may_turn == b.may_turn && a.eighths == b.eighths && a.turn == b.turn &&
           a.turn_landscape == b.turn_landscape;
}

// The whole file, if it is a regular file holding a JPEG picture; empty
// when it is not.
std::vector<unsigned char> read_jpeg_file(const char* path) {
    std::vector<unsigned char> bytes;
    // Nothing else is opened: opening a pipe would wait for its writer, or
    // take the bytes the loader is to read.
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return bytes;
    FILE* f = fopen(path, "rb");
    if (!f) return bytes;
    unsigned char head[3];
    // A file too long for the loader is left to it, which says so.
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= off_t(kMaxPhotoFileBytes) &&
        fread(head, 1, 3, f) == 3 && photo_format(head, 3) == PhotoFormat::kJpeg) {
        try {
            bytes.assign(head, head + 3);
            bytes.resize(size_t(std::max<off_t>(st.st_size, 3)));
            bytes.resize(3 + fread(bytes.data() + 3, 1, bytes.size() - 3, f));
        } catch (const std::bad_alloc&) {
            bytes.clear();  // the loader tries again and reports it
        }
    }
    fclose(f);
    return bytes;
}

}  // namespace

void prefetch_jpeg(const char* path, const PhotoLimits& limits) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    std::shared_ptr<Prefetch> p = std::make_shared<Prefetch>();
    p->path = path;
    p->limits = limits;
    prefetch_done = p->done.get_future();
    prefetched = p;
    // Detached: a start-up that ends before the loader asks must not wait.
    std::thread([p] {
        const std::vector<unsigned char> bytes = read_jpeg_file(p->path.c_str());
        if (!bytes.empty())
            p->ok = decode_jpeg_in_bands(bytes.data(), bytes.size(), p->limits, &p->photo, &p->error);
        else
            p->path.clear();  // not for the loader
        p->done.set_value();
    }).detach();
}

bool take_prefetched_jpeg(const char* path, const PhotoLimits& limits, Photo* out, std::string* error, bool* ok) {
    if (!prefetched) return false;
    prefetch_done.wait();
    std::shared_ptr<Prefetch> p = std::move(prefetched);
    if (p->path != path || !same_limits(p->limits, limits)) return false;
    *ok = p->ok;
    *out = std::move(p->photo);
    *error = p->error;
    return true;
}

bool first_view_off() { return first_view_screen_w <= 0 || first_view_screen_h <= 0; }

void set_photo_first_view(int sw, int sh, bool may_turn) {
    first_view_screen_w = sw;
    first_view_screen_h = sh;
    first_view_may_turn = may_turn;
}

int first_view_eighths(int w, int h, int sw, int sh) {
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return 8;
    if (2 * w <= sw && h <= sh) return 8;
    // The view of every tile shows the picture at about the scale that fits
    // it to the screen's width or height, whichever is the larger one; a
    // tenth more for tiles piled up. Only the scales of 1, 2 and 4 eighths
    // have the library's fast (vector) transforms: the others decode slower
    // than these.
    const double s = 1.1 * std::max(double(sw) / w, double(sh) / h);
    for (int n : {1, 2, 4})
        if (n >= 8 * s) return n;
    return 8;
}

namespace {

// The decodes of a first view of `bytes` (taken) on a screen of sw x sh,
// started; null, with `bytes` left alone, when the picture makes none.
std::unique_ptr<JpegStart> begin_decodes(std::vector<unsigned char>* bytes, const PhotoLimits& limits, int sw, int sh,
                                         bool may_turn) {
    if (sw <= 0 || sh <= 0) return nullptr;
    JpegHeader header;
    if (!jpeg_header(bytes->data(), bytes->size(), &header) || header.progressive) return nullptr;
    int w = header.width, h = header.height;
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > limits.max_pixels) return nullptr;
    if (header.orientation >= 5) std::swap(w, h);
    // Turned as the start-up will most likely turn it: a crop that changes
    // that is mended by the start-up.
    const bool turn = may_turn && w > h;
    if (turn) std::swap(w, h);
    const int eighths = first_view_eighths(w, h, sw, sh);
    if (eighths >= 8) return nullptr;
    return std::unique_ptr<JpegStart>(new JpegStart(std::move(*bytes), limits, eighths, header.orientation, turn));
}

// Decodes begun before the loader asked for them, with what they were
// begun for.
struct EarlyStart {
    std::string path;
    PhotoLimits limits;
    int screen_w, screen_h;
    bool may_turn;
    std::unique_ptr<JpegStart> decode;
};
std::unique_ptr<EarlyStart> early;

// The answer of start_jpeg for decodes already begun.
std::shared_ptr<PhotoLater> first_view_of(std::unique_ptr<JpegStart> decode, Photo* out, std::string* error,
                                          bool* ok) {
    std::shared_ptr<PhotoLater> later = std::make_shared<PhotoLater>();
    later->decode = std::move(decode);
    *ok = later->decode->WaitFirst(out, error);
    return later;
}

}  // namespace

std::shared_ptr<PhotoLater> start_jpeg(std::vector<unsigned char>* bytes, const PhotoLimits& limits, Photo* out,
                                       std::string* error, bool* ok) {
    std::unique_ptr<JpegStart> decode =
        begin_decodes(bytes, limits, first_view_screen_w, first_view_screen_h, first_view_may_turn);
    return decode ? first_view_of(std::move(decode), out, error, ok) : nullptr;
}

void begin_first_view(const char* path, const PhotoLimits& limits, int sw, int sh, bool may_turn) {
    early.reset();
    if (!path) return;
    std::vector<unsigned char> bytes = read_jpeg_file(path);
    if (bytes.empty()) return;
    std::unique_ptr<JpegStart> decode = begin_decodes(&bytes, limits, sw, sh, may_turn);
    if (decode) early.reset(new EarlyStart{path, limits, sw, sh, may_turn, std::move(decode)});
}

std::shared_ptr<PhotoLater> take_first_view(const char* path, const PhotoLimits& limits, Photo* out,
                                            std::string* error, bool* ok) {
    std::unique_ptr<EarlyStart> e = std::move(early);
    if (!e || e->path != path || !same_limits(e->limits, limits) || e->screen_w != first_view_screen_w ||
        e->screen_h != first_view_screen_h || e->may_turn != first_view_may_turn)
        return nullptr;
    return first_view_of(std::move(e->decode), out, error, ok);
}

void finish_photo(GifImage* g) {
    PhotoLater* later = g->later.get();
    if (!later || !later->decode) return;
    Photo full;
    std::string error;
    if (!later->decode->WaitFull(&full, &error)) {
        fprintf(stderr, "'%s': %s\n", g->Name(), error.c_str());
        fatal_exit(1);
    }
    later->decode.reset();
    later->first = std::move(g->rgb);
    later->first_w = g->width;
    later->first_h = g->height;
    g->rgb = std::move(full.pixels);
    g->width = full.width;
    g->height = full.height;
    if (later->crop.crop) g->CropImage(later->crop.x1, later->crop.y1, later->crop.x2, later->crop.y2);
}

bool image_from_first_view(GifImage* g, int w, int h) {
    PhotoLater* later = g->later.get();
    if (!later) return false;
    const int fw = later->decode ? g->width : later->first_w, fh = later->decode ? g->height : later->first_h;
    if (w <= fw && h <= fh) return true;
    finish_photo(g);
    return false;
}

void swap_first_view(GifImage* g) {
    PhotoLater* later = g->later.get();
    if (!later || later->decode) return;  // until the full picture is in, the first view is in place
    std::swap(g->rgb, later->first);
    std::swap(g->width, later->first_w);
    std::swap(g->height, later->first_h);
}
