// The decodes of a JPEG start-up: the edge strips are the picture's edges,
// the crop decided on them is the crop of the whole picture, the threads
// give the pictures of the one-pass decode, and a damaged file fails every
// way with the same message.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "image/gif_image.h"
#include "image/photo_start.h"
#include "support/photo_fixture.h"

namespace {

gifw::Bytes Jpeg(const gifw::RgbPicture& pic, const gifw::JpegOptions& opt) {
    gifw::Bytes b;
    std::string error;
    EXPECT_TRUE(gifw::EncodeJpeg(pic, opt, &b, &error)) << error;
    return b;
}

PhotoLimits Limits() {
    PhotoLimits l;
    l.max_pixels = kGifMaxPixels;
    return l;
}

// The three parts of the strips in one; false with the first message.
bool Edges(const gifw::Bytes& file, EdgeStrips* edges, std::string* error) {
    EdgeStrips left, right;
    if (!decode_jpeg_edges(file.data(), file.size(), Limits(), EdgePart::kRows, JpegStart::kEdgeDepth, edges, error) ||
        !decode_jpeg_edges(file.data(), file.size(), Limits(), EdgePart::kLeft, JpegStart::kEdgeDepth, &left, error) ||
        !decode_jpeg_edges(file.data(), file.size(), Limits(), EdgePart::kRight, JpegStart::kEdgeDepth, &right, error))
        return false;
    edges->cols = left.cols;
    edges->left = left.left;
    edges->right = right.right;
    edges->left_open = left.left_open;
    edges->right_open = right.right_open;
    return true;
}

// The picture framed by a plain band `band` pixels wide on every side.
gifw::RgbPicture Framed(int w, int h, int band) {
    gifw::RgbPicture pic = phototest::smooth_photo(w, h);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            if (x < band || y < band || x >= w - band || y >= h - band)
                memset(&pic.rgb[(size_t(y) * w + x) * 3], 255, 3);
    return pic;
}

struct Case {
    const char* name;
    int w, h, band, orientation;
    bool progressive;
    gifw::JpegOptions::Colours colours;
};

// Sizes off the block grid, baseline and progressive, grey and CMYK, turned
// orientations, frames thinner and thicker than the strips.
const Case kCases[] = {
    {"plain", 203, 150, 0, 0, false, gifw::JpegOptions::kRgb},
    {"progressive", 150, 203, 0, 0, true, gifw::JpegOptions::kRgb},
    {"grey", 97, 61, 0, 0, false, gifw::JpegOptions::kGrey},
    {"cmyk", 97, 61, 0, 0, false, gifw::JpegOptions::kCmyk},
    {"framed", 203, 150, 12, 0, false, gifw::JpegOptions::kRgb},
    {"framed turned 6", 203, 150, 12, 6, false, gifw::JpegOptions::kRgb},
    {"framed turned 3", 150, 203, 12, 3, true, gifw::JpegOptions::kRgb},
    {"framed turned 8", 150, 203, 12, 8, false, gifw::JpegOptions::kRgb},
    {"thick frame", 300, 260, 90, 0, false, gifw::JpegOptions::kRgb},
    {"smaller than the strips", 40, 30, 3, 0, false, gifw::JpegOptions::kRgb},
};

TEST(PhotoStart, EdgeStripsDecideTheCrop) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        gifw::JpegOptions jo;
        jo.quality = 85;
        jo.orientation = c.orientation;
        jo.progressive = c.progressive;
        jo.colours = c.colours;
        const gifw::Bytes file = Jpeg(Framed(c.w, c.h, c.band), jo);

        Photo whole;
        std::string error;
        ASSERT_TRUE(decode_jpeg(file.data(), file.size(), Limits(), &whole, &error)) << error;
        EdgeStrips edges;
        ASSERT_TRUE(Edges(file, &edges, &error)) << error;
        JpegHeader header;
        ASSERT_TRUE(jpeg_header(file.data(), file.size(), &header));
        EXPECT_EQ(header.progressive, c.progressive);

        // Stored unturned, the strips are the picture's own edges.
        if (c.orientation == 0) {
            const int w = whole.width, h = whole.height;
            const RgbPixel* px = whole.pixels.get();
            int differ = 0;
            for (int k = 0; k < edges.rows; k++)
                for (int x = 0; x < w; x++) {
                    differ += edges.top[size_t(k) * w + x] != px[size_t(k) * w + x];
                    differ += edges.bottom[size_t(k) * w + x] != px[size_t(h - edges.rows + k) * w + x];
                }
            // A side strip stops early only where its outermost column is
            // not plain in the whole picture; the rows it holds are the
            // picture's.
            const int left_rows = int(edges.left.size()) / edges.cols, right_rows = int(edges.right.size()) / edges.cols;
            EXPECT_EQ(left_rows < h, edges.left_open);
            EXPECT_EQ(right_rows < h, edges.right_open);
            if (edges.left_open) {
                EXPECT_FALSE(is_plain_line(px, h, w));
            }
            if (edges.right_open) {
                EXPECT_FALSE(is_plain_line(px + w - 1, h, w));
            }
            for (int y = 0; y < h; y++)
                for (int k = 0; k < edges.cols; k++) {
                    if (y < left_rows) differ += edges.left[size_t(y) * edges.cols + k] != px[size_t(y) * w + k];
                    if (y < right_rows)
                        differ += edges.right[size_t(y) * edges.cols + k] != px[size_t(y) * w + w - edges.cols + k];
                }
            EXPECT_EQ(differ, 0);
        }

        // The crop of the whole upright picture, as the loader makes it.
        GifImage reference(file.data(), file.size(), "test.jpg", 0);
        const int before_w = reference.Width(), before_h = reference.Height();
        const bool cropped = reference.CropImage() == 0;
        BorderCrop crop;
        if (!border_crop_from_edges(edges, header.orientation, &crop)) {
            // Undecided only where a side is plain deeper than its strip.
            EXPECT_GT(c.band, JpegStart::kEdgeDepth);
            continue;
        }
        EXPECT_LE(c.band, JpegStart::kEdgeDepth);
        ASSERT_EQ(crop.crop, cropped);
        if (!cropped) continue;
        EXPECT_EQ(crop.x2 - crop.x1, reference.Width());
        EXPECT_EQ(crop.y2 - crop.y1, reference.Height());
        // The rectangle's place: the reference's first pixel is the one at
        // (x1, y1) of the uncropped picture.
        ASSERT_TRUE(crop.x1 >= 0 && crop.y1 >= 0 && crop.x2 <= before_w && crop.y2 <= before_h);
        EXPECT_EQ(reference.Rgb()[0], whole.pixels[size_t(crop.y1) * before_w + crop.x1]);
        EXPECT_EQ(reference.Rgb()[size_t(reference.Width()) * reference.Height() - 1],
                  whole.pixels[size_t(crop.y2 - 1) * before_w + crop.x2 - 1]);
    }
}

// A cut or damaged file is found by the edge rows, which read the whole
// file, with the one-pass decoder's message (a side strip stops early where
// its outermost column decides it, or fails with that message); the
// threads of a start-up report it from WaitFirst, before any picture is
// used.
TEST(PhotoStart, DamagedFilesFailBeforeTheStart) {
    gifw::JpegOptions jo;
    const gifw::Bytes good = Jpeg(phototest::smooth_photo(160, 120), jo);
    struct Damage {
        const char* name;
        gifw::Bytes file;
    };
    gifw::Bytes cut(good.begin(), good.begin() + good.size() * 2 / 3);
    gifw::Bytes flipped = good;
    for (size_t i = good.size() / 2; i < good.size() / 2 + 40; i++) flipped[i] ^= 0x5a;
    gifw::Bytes huge = good;
    // The frame header's height and width (SOF0 after its marker and length).
    for (size_t i = 2; i + 9 < huge.size(); i++)
        if (huge[i] == 0xff && huge[i + 1] == 0xc0) {
            huge[i + 5] = huge[i + 7] = 0xff;
            huge[i + 6] = huge[i + 8] = 0xf0;
            break;
        }
    for (const Damage& d : {Damage{"cut", cut}, Damage{"flipped", flipped}, Damage{"huge", huge}}) {
        SCOPED_TRACE(d.name);
        Photo whole;
        std::string one_pass;
        ASSERT_FALSE(decode_jpeg(d.file.data(), d.file.size(), Limits(), &whole, &one_pass));
        for (EdgePart part : {EdgePart::kRows, EdgePart::kLeft, EdgePart::kRight}) {
            EdgeStrips edges;
            std::string edge_error;
            const bool ok = decode_jpeg_edges(d.file.data(), d.file.size(), Limits(), part, JpegStart::kEdgeDepth,
                                              &edges, &edge_error);
            if (ok) {
                EXPECT_TRUE(part == EdgePart::kLeft ? edges.left_open : edges.right_open);
                EXPECT_NE(part, EdgePart::kRows);
            } else {
                EXPECT_EQ(edge_error, one_pass);
            }
        }
        // The last band reads the whole file; a band above it fails only
        // with the same message.
        SharedPixels shared;
        for (int b = 0; b < 2; b++) {
            Photo band;
            std::string band_error;
            const bool ok = decode_jpeg_band(d.file.data(), d.file.size(), Limits(), b, 2, &shared, &band, &band_error);
            if (b == 1) {
                EXPECT_FALSE(ok);
            }
            if (!ok) {
                EXPECT_EQ(band_error, one_pass);
            }
        }
        JpegStart start(d.file, Limits(), 2, 1, false);
        Photo scaled;
        std::string started;
        EXPECT_FALSE(start.WaitFirst(&scaled, &started));
        EXPECT_EQ(started, one_pass);
    }
}

// Bands of rows decoded one by one into a shared block give the one-pass
// picture exactly, at every scale, turned or not, in every colour model:
// the rows skipped above a band leave no trace in its rows.
TEST(PhotoStart, BandsGiveTheOnePassPicture) {
    struct BandCase {
        const char* name;
        int w, h, orientation, eighths, bands;
        bool turn;
        gifw::JpegOptions::Colours colours;
    };
    const BandCase cases[] = {
        {"full size", 203, 150, 0, 8, 2, false, gifw::JpegOptions::kRgb},
        {"half, turned", 203, 150, 0, 4, 2, true, gifw::JpegOptions::kRgb},
        {"quarter, orientation 6", 150, 203, 6, 2, 3, false, gifw::JpegOptions::kRgb},
        {"eighth, orientation 3, turned", 203, 150, 3, 1, 2, true, gifw::JpegOptions::kRgb},
        {"three eighths, orientation 8", 203, 150, 8, 3, 2, false, gifw::JpegOptions::kRgb},
        {"grey, more bands than block rows", 97, 21, 0, 4, 5, false, gifw::JpegOptions::kGrey},
        {"cmyk, turned", 97, 61, 0, 4, 2, true, gifw::JpegOptions::kCmyk},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.name);
        gifw::JpegOptions jo;
        jo.orientation = c.orientation;
        jo.colours = c.colours;
        jo.comment = "in every band";
        const gifw::Bytes file = Jpeg(phototest::smooth_photo(c.w, c.h), jo);
        PhotoLimits limits = Limits();
        limits.eighths = c.eighths;
        limits.turn = c.turn;
        Photo whole;
        std::string error;
        ASSERT_TRUE(decode_jpeg(file.data(), file.size(), limits, &whole, &error)) << error;
        SharedPixels shared;
        for (int b = 0; b < c.bands; b++) {
            Photo band;
            ASSERT_TRUE(decode_jpeg_band(file.data(), file.size(), limits, b, c.bands, &shared, &band, &error))
                << error;
            EXPECT_EQ(band.width, whole.width);
            EXPECT_EQ(band.height, whole.height);
            EXPECT_EQ(band.turned, whole.turned);
            ASSERT_EQ(band.texts.size(), 1u);
            EXPECT_EQ(band.texts[0].second, "in every band");
        }
        std::unique_ptr<RgbPixel[]> pixels = shared.Take();
        ASSERT_TRUE(pixels);
        EXPECT_EQ(memcmp(pixels.get(), whole.pixels.get(), size_t(whole.width) * whole.height * 4), 0);
    }
}

// A picture of several megapixels, decoded in bands on threads, is the
// one-pass picture, turned as asked; cut short, it fails with the one-pass
// message.
TEST(PhotoStart, LargePictureInBandsOnThreads) {
    gifw::JpegOptions jo;
    jo.orientation = 6;
    jo.comment = "large";
    const gifw::Bytes file = Jpeg(phototest::smooth_photo(1500, 2900), jo);
    PhotoLimits limits = Limits();
    limits.turn_landscape = true;
    Photo whole, banded;
    std::string error;
    ASSERT_TRUE(decode_jpeg(file.data(), file.size(), limits, &whole, &error)) << error;
    ASSERT_TRUE(decode_jpeg_in_bands(file.data(), file.size(), limits, &banded, &error)) << error;
    ASSERT_EQ(banded.width, whole.width);
    ASSERT_EQ(banded.height, whole.height);
    EXPECT_TRUE(banded.turned);
    ASSERT_EQ(banded.texts.size(), 1u);
    EXPECT_EQ(banded.texts[0].second, "large");
    EXPECT_EQ(memcmp(banded.pixels.get(), whole.pixels.get(), size_t(whole.width) * whole.height * 4), 0);

    const gifw::Bytes cut(file.begin(), file.begin() + file.size() / 3);
    std::string one_pass, in_bands;
    EXPECT_FALSE(decode_jpeg(cut.data(), cut.size(), limits, &whole, &one_pass));
    EXPECT_FALSE(decode_jpeg_in_bands(cut.data(), cut.size(), limits, &banded, &in_bands));
    EXPECT_EQ(in_bands, one_pass);
}

// The threads give the scaled picture of decode_jpeg at that scale and the
// full one of the one-pass decode, both turned.
TEST(PhotoStart, ThreadsGiveBothPictures) {
    gifw::JpegOptions jo;
    jo.orientation = 6;
    jo.comment = "a comment";
    const gifw::Bytes file = Jpeg(phototest::smooth_photo(400, 300), jo);
    PhotoLimits turned = Limits();
    turned.turn = true;
    PhotoLimits quarter = turned;
    quarter.eighths = 2;
    Photo scaled_ref, full_ref;
    std::string error;
    ASSERT_TRUE(decode_jpeg(file.data(), file.size(), quarter, &scaled_ref, &error)) << error;
    ASSERT_TRUE(decode_jpeg(file.data(), file.size(), turned, &full_ref, &error)) << error;
    JpegStart start(file, Limits(), 2, 6, true);
    Photo scaled, full;
    ASSERT_TRUE(start.WaitFirst(&scaled, &error)) << error;
    EXPECT_TRUE(start.FirstTurned());
    EXPECT_EQ(start.FullWidth(), 300);
    EXPECT_EQ(start.FullHeight(), 400);
    ASSERT_EQ(scaled.width, 100);
    ASSERT_EQ(scaled.height, 75);
    EXPECT_EQ(memcmp(scaled.pixels.get(), scaled_ref.pixels.get(), 75 * 100 * 4), 0);
    ASSERT_EQ(scaled.texts.size(), 1u);
    EXPECT_EQ(scaled.texts[0].second, "a comment");
    start.PlanFull(true);  // started by the wait, turned as planned
    ASSERT_TRUE(start.WaitFull(&full, &error)) << error;
    ASSERT_EQ(full.width, 400);
    EXPECT_EQ(memcmp(full.pixels.get(), full_ref.pixels.get(), 300 * 400 * 4), 0);
}

}  // namespace

namespace {

// Decoding straight into the upright (and turned) layout gives the stored
// picture put through apply_orientation and a clockwise quarter turn.
TEST(PhotoStart, DecodedStraightIntoTheTurnedLayout) {
    const gifw::RgbPicture pic = phototest::smooth_photo(37, 21);
    gifw::JpegOptions plain;
    const gifw::Bytes stored_file = Jpeg(pic, plain);
    Photo stored;
    std::string error;
    ASSERT_TRUE(decode_jpeg(stored_file.data(), stored_file.size(), Limits(), &stored, &error)) << error;
    for (int o = 1; o <= 8; o++)
        for (bool turn : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << o << (turn ? " turned" : ""));
            gifw::JpegOptions jo;
            jo.orientation = o;
            const gifw::Bytes file = Jpeg(pic, jo);
            PhotoLimits limits = Limits();
            limits.turn = turn;
            Photo placed;
            ASSERT_TRUE(decode_jpeg(file.data(), file.size(), limits, &placed, &error)) << error;
            Photo expected;
            expected.width = stored.width;
            expected.height = stored.height;
            expected.pixels.reset(new RgbPixel[size_t(stored.width) * stored.height]);
            memcpy(expected.pixels.get(), stored.pixels.get(), size_t(stored.width) * stored.height * 4);
            ASSERT_TRUE(apply_orientation(&expected, o));
            if (turn) {
                // Clockwise: (x, y) goes to (h - 1 - y, x).
                const int w = expected.width, h = expected.height;
                std::unique_ptr<RgbPixel[]> t(new RgbPixel[size_t(w) * h]);
                for (int y = 0; y < h; y++)
                    for (int x = 0; x < w; x++) t[size_t(x) * h + (h - 1 - y)] = expected.pixels[size_t(y) * w + x];
                expected.pixels = std::move(t);
                std::swap(expected.width, expected.height);
            }
            ASSERT_EQ(placed.width, expected.width);
            ASSERT_EQ(placed.height, expected.height);
            EXPECT_EQ(memcmp(placed.pixels.get(), expected.pixels.get(), size_t(placed.width) * placed.height * 4), 0);
        }
}

}  // namespace
