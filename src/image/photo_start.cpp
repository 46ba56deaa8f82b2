// The crop decision on the edge strips and the two decoding threads of a
// JPEG start-up.
#include "image/photo_start.h"

#include <utility>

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

JpegStart::JpegStart(std::vector<unsigned char> file, const PhotoLimits& l, int eighths)
    : bytes(std::move(file)), limits(l) {
    PhotoLimits scaled = limits;
    scaled.eighths = eighths;
    scaled_thread = std::thread([this, scaled] {
        scaled_ok = decode_jpeg(bytes.data(), bytes.size(), scaled, &scaled_photo, &scaled_error);
    });
    full_thread = std::thread([this] {
        read_ok = full.Read(bytes.data(), bytes.size(), limits, kEdgeDepth, &edges, &read_error);
        read_done.set_value();
        if (read_ok) finish_ok = full.Finish(&full_photo, &finish_error);
    });
}

JpegStart::~JpegStart() {
    if (scaled_thread.joinable()) scaled_thread.join();
    if (full_thread.joinable()) full_thread.join();
}

bool JpegStart::WaitFirst(Photo* scaled, std::string* error) {
    scaled_thread.join();
    read_done.get_future().wait();
    if (!scaled_ok || !read_ok) {
        *error = !scaled_ok ? scaled_error : read_error;
        return false;
    }
    const bool turned = full.Orientation() >= 5;
    full_w = turned ? edges.height : edges.width;
    full_h = turned ? edges.width : edges.height;
    *scaled = std::move(scaled_photo);
    return true;
}

bool JpegStart::Crop(BorderCrop* crop) const { return border_crop_from_edges(edges, full.Orientation(), crop); }

bool JpegStart::WaitFull(Photo* out, std::string* error) {
    full_thread.join();
    if (!finish_ok) {
        *error = finish_error;
        return false;
    }
    *out = std::move(full_photo);
    return true;
}
