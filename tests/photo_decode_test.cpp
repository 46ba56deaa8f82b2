// Loading PNG, JPEG and WebP pictures: the format told by the first bytes,
// the pixels, text chunks and comments they carry, and damaged files of
// every kind ending with a clear message and the corrupt-file status (the
// sanitizer build runs these too).
#include <cstdlib>
#include <cstring>
#include <random>

#include "support/gif_fixture.h"
#include "support/photo_fixture.h"

using tessel_test::Load;
using tessel_test::Outcome;
using phototest::rgb_at;

namespace {

gifw::RgbPicture Small() { return phototest::smooth_photo(24, 16); }

gifw::Bytes Png(const gifw::RgbPicture& pic, const std::vector<std::pair<std::string, std::string>>& texts = {}) {
    gifw::Bytes b;
    std::string error;
    EXPECT_TRUE(gifw::EncodePng(pic, texts, &b, &error)) << error;
    return b;
}

gifw::Bytes Jpeg(const gifw::RgbPicture& pic, const gifw::JpegOptions& opt = {}) {
    gifw::Bytes b;
    std::string error;
    EXPECT_TRUE(gifw::EncodeJpeg(pic, opt, &b, &error)) << error;
    return b;
}

gifw::Bytes Webp(const gifw::RgbPicture& pic, int quality = 80) {
    gifw::Bytes b;
    std::string error;
    EXPECT_TRUE(gifw::EncodeWebp(pic, quality, &b, &error)) << error;
    return b;
}

TEST(PhotoFormat, ToldByTheFirstBytes) {
    struct Case {
        const char* head;
        size_t n;
        PhotoFormat format;
    } cases[] = {
        {"\x89PNG\r\n\x1a\n", 8, PhotoFormat::kPng},
        {"\xff\xd8\xff\xe0", 4, PhotoFormat::kJpeg},
        {"RIFF\x10\0\0\0WEBP", 12, PhotoFormat::kWebp},
        {"RIFF\x10\0\0\0WAVE", 12, PhotoFormat::kUnknown},  // another RIFF file
        {"RIFF\x10\0\0\0WEB", 11, PhotoFormat::kUnknown},   // too short to say
        {"GIF89a", 6, PhotoFormat::kUnknown},                // the GIF loader's
        {"\xff\xd8", 2, PhotoFormat::kUnknown},
        {"", 0, PhotoFormat::kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.head, c.n));
        EXPECT_EQ(photo_format(reinterpret_cast<const unsigned char*>(c.head), c.n), c.format);
    }
}

// The name says nothing: a PNG file called .gif loads as PNG, a GIF file
// called .png as GIF, and anything else keeps the GIF loader's message.
TEST(PhotoLoad, FormatByContentNotName) {
    Outcome png = Load(Png(Small()), "photo.gif");
    ASSERT_TRUE(png.image) << png.err;
    EXPECT_TRUE(png.image->IsTrueColor());
    Outcome gif = Load(tessel_test::Encode(tessel_test::FlatPicture(4, 4, 2, 1)), "picture.png");
    ASSERT_TRUE(gif.image) << gif.err;
    EXPECT_FALSE(gif.image->IsTrueColor());
    const std::string wav = std::string("RIFF\x10\0\0\0WAVEfmt ", 16);
    Outcome other = Load(gifw::Bytes(wav.begin(), wav.end()), "sound.webp");
    EXPECT_TRUE(other.ended);
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.err, "'sound.webp' not a GIF file\n");
}

TEST(PhotoLoad, PixelsOfEachFormat) {
    const gifw::RgbPicture pic = Small();
    struct Case {
        const char* what;
        gifw::Bytes file;
        gifw::RgbPicture want;
    };
    const gifw::Bytes jpeg = Jpeg(pic), webp = Webp(pic), lossless = Webp(pic, -1);
    const Case cases[] = {
        {"png", Png(pic), pic},
        {"jpeg", jpeg, phototest::library_jpeg(jpeg)},
        {"webp", webp, phototest::library_webp(webp)},
        {"lossless webp", lossless, pic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = Load(c.file);
        ASSERT_TRUE(o.image) << o.err;
        const GifImage& g = *o.image;
        ASSERT_EQ(g.width, pic.width);
        ASSERT_EQ(g.height, pic.height);
        ASSERT_TRUE(g.IsTrueColor());
        EXPECT_EQ(g.Data(), nullptr);
        int wrong = 0;
        for (int y = 0; y < g.height; y++)
            for (int x = 0; x < g.width; x++) {
                const RgbPixel p = g.Rgb()[y * g.width + x];
                const uint32_t got = (rgb_red(p) << 16) | (rgb_green(p) << 8) | rgb_blue(p);
                if (got != rgb_at(c.want, x, y)) wrong++;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(o.err, "");
    }
}

// Grey and Adobe CMYK JPEG files come out as the RGB colours they stand for.
TEST(PhotoLoad, GreyAndCmykJpeg) {
    const gifw::RgbPicture pic = Small();
    for (auto colours : {gifw::JpegOptions::kGrey, gifw::JpegOptions::kCmyk}) {
        SCOPED_TRACE(colours);
        gifw::JpegOptions jo;
        jo.quality = 100;
        jo.colours = colours;
        Outcome o = Load(Jpeg(pic, jo));
        ASSERT_TRUE(o.image) << o.err;
        ASSERT_EQ(o.image->width, pic.width);
        double err = 0;
        for (int y = 0; y < pic.height; y++)
            for (int x = 0; x < pic.width; x++) {
                const uint32_t want = rgb_at(pic, x, y);
                const RgbPixel p = o.image->Rgb()[y * pic.width + x];
                const int r = (want >> 16) & 255, g = (want >> 8) & 255, b = want & 255;
                if (colours == gifw::JpegOptions::kGrey) {
                    const int grey = (r + g + b + 1) / 3;
                    EXPECT_EQ(rgb_red(p), rgb_green(p));
                    EXPECT_EQ(rgb_green(p), rgb_blue(p));
                    err += std::abs(int(rgb_red(p)) - grey);
                } else {
                    err += (std::abs(int(rgb_red(p)) - r) + std::abs(int(rgb_green(p)) - g) +
                            std::abs(int(rgb_blue(p)) - b)) / 3.0;
                }
            }
        EXPECT_LT(err / (pic.width * pic.height), 3.0);
    }
}

// The settings of a puzzle file travel in text chunks under the game's keys
// (other keys are not the game's); a JPEG comment is the picture's comment.
TEST(PhotoLoad, TextChunksAndComments) {
    Outcome png = Load(Png(Small(), {{"tessel-options", "-w 2 -h 3"},
                                     {"Title", "not read"},
                                     {"tessel-missing", "0001"},
                                     {"tessel-straight", "000011"},
                                     {"tessel-faces", "24x8"},
                                     {"Comment", "two\nlines"}}));
    ASSERT_TRUE(png.image) << png.err;
    const GifImage& g = *png.image;
    EXPECT_STREQ(g.GetExtensionData(0x10), "-w 2 -h 3");
    EXPECT_STREQ(g.GetExtensionData(0x11), "0001");
    EXPECT_STREQ(g.GetExtensionData(0x12), "000011");
    EXPECT_STREQ(g.GetExtensionData(0x13), "24x8");
    EXPECT_STREQ(g.GetExtensionData(0xfe), "two\nlines");
    int blocks = 0;
    for (const Extension* e = g.first; e; e = e->next) blocks++;
    EXPECT_EQ(blocks, 5);

    gifw::JpegOptions jo;
    jo.comment = "from the camera";
    Outcome jpeg = Load(Jpeg(Small(), jo));
    ASSERT_TRUE(jpeg.image) << jpeg.err;
    EXPECT_STREQ(jpeg.image->GetExtensionData(0xfe), "from the camera");
    EXPECT_EQ(jpeg.image->GetExtensionData(0x10), nullptr);
}

// Every EXIF orientation, in both byte orders, turns the stored picture
// back upright.
TEST(PhotoLoad, ExifOrientations) {
    gifw::RgbPicture upright;
    upright.width = 32;
    upright.height = 48;
    // Flat 16 x 16 blocks, each its own colour: a JPEG keeps them nearly.
    for (int y = 0; y < upright.height; y++)
        for (int x = 0; x < upright.width; x++) {
            const int block = (y / 16) * 2 + x / 16;
            upright.rgb.push_back(static_cast<unsigned char>(block * 40));
            upright.rgb.push_back(static_cast<unsigned char>(255 - block * 40));
            upright.rgb.push_back(static_cast<unsigned char>(block & 1 ? 255 : 0));
        }
    for (int o = 1; o <= 8; o++)
        for (bool big_endian : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << o << (big_endian ? " MM" : " II"));
            gifw::JpegOptions jo;
            jo.quality = 100;
            jo.orientation = o;
            jo.big_endian_exif = big_endian;
            Outcome r = Load(Jpeg(gifw::StoreTurned(upright, o), jo));
            ASSERT_TRUE(r.image) << r.err;
            const GifImage& g = *r.image;
            ASSERT_EQ(g.width, upright.width);
            ASSERT_EQ(g.height, upright.height);
            for (int y = 8; y < g.height; y += 16)
                for (int x = 8; x < g.width; x += 16) {
                    const RgbPixel p = g.Rgb()[y * g.width + x];
                    const uint32_t got = (rgb_red(p) << 16) | (rgb_green(p) << 8) | rgb_blue(p);
                    for (int c = 0; c < 3; c++)
                        EXPECT_LE(phototest::channel_diff(got, rgb_at(upright, x, y), 8 * c), 8) << x << "," << y;
                }
        }
}

TEST(PhotoLoad, ExifWithoutOrientationIsUpright) {
    const unsigned char no_exif[] = "JFIF\0";
    EXPECT_EQ(exif_orientation(no_exif, sizeof no_exif), 1);
    gifw::Bytes bad = gifw::ExifOrientationPayload(9, false);  // no such orientation
    EXPECT_EQ(exif_orientation(bad.data(), bad.size()), 1);
    gifw::Bytes cut = gifw::ExifOrientationPayload(6, false);
    cut.resize(14);
    EXPECT_EQ(exif_orientation(cut.data(), cut.size()), 1);
    gifw::Bytes good = gifw::ExifOrientationPayload(6, true);
    EXPECT_EQ(exif_orientation(good.data(), good.size()), 6);
}

// Loaded through the game's loader: a damaged file ends the program with
// status 1 (as a corrupt GIF does) and one line naming the file.
void ExpectCorrupt(const gifw::Bytes& file, const std::string& why) {
    SCOPED_TRACE(why);
    Outcome o = Load(file, "t.pic");
    if (!o.ended) {
        // A cut or flip that still leaves a whole picture (a byte of the
        // pixel data changed, say) may load; it must then be sound.
        ASSERT_TRUE(o.image);
        EXPECT_GT(o.image->width, 0);
        return;
    }
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("'t.pic'", 0), 0u) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
}

struct Damage {
    const char* what;
    gifw::Bytes file;
};

std::vector<Damage> Files() {
    const gifw::RgbPicture pic = phototest::smooth_photo(12, 8);
    gifw::JpegOptions progressive;
    progressive.progressive = true;
    progressive.orientation = 6;
    progressive.comment = "c";
    return {{"png", Png(pic, {{"tessel-options", "-w 2"}, {"Comment", "c"}})},
            {"jpeg", Jpeg(pic)},
            {"progressive jpeg", Jpeg(pic, progressive)},
            {"webp", Webp(pic)},
            {"lossless webp", Webp(pic, -1)}};
}

TEST(PhotoDamage, EveryTruncationEnds) {
    for (const Damage& d : Files()) {
        SCOPED_TRACE(d.what);
        for (size_t keep = 0; keep < d.file.size(); keep++) {
            gifw::Bytes cut(d.file.begin(), d.file.begin() + keep);
            Outcome o = Load(cut, "t.pic");
            ASSERT_TRUE(o.ended) << "cut at " << keep << " of " << d.file.size();
            ASSERT_EQ(o.status, 1) << "cut at " << keep;
            ASSERT_EQ(o.err.rfind("'t.pic'", 0), 0u) << o.err;
        }
    }
}

TEST(PhotoDamage, FlippedBytes) {
    std::mt19937 rng(5);
    for (const Damage& d : Files()) {
        SCOPED_TRACE(d.what);
        for (size_t i = 0; i < d.file.size(); i++) {
            gifw::Bytes bad = d.file;
            bad[i] ^= static_cast<unsigned char>(1 + rng() % 255);
            ExpectCorrupt(bad, "byte " + std::to_string(i));
        }
    }
}

uint32_t Crc32(const unsigned char* p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

void Put32be(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Headers that claim far more pixels than the loader takes are refused from
// the header, before any pixel memory is asked for.
TEST(PhotoDamage, HugeHeadersRefusedBeforeAllocating) {
    const gifw::RgbPicture pic = phototest::smooth_photo(12, 8);

    gifw::Bytes png = Png(pic);
    Put32be(&png[16], 100000);  // IHDR width and height, then its CRC
    Put32be(&png[20], 100000);
    Put32be(&png[29], Crc32(&png[12], 17));
    Outcome p = Load(png, "t.png");
    EXPECT_TRUE(p.ended);
    EXPECT_EQ(p.status, 1);
    EXPECT_EQ(p.err, "'t.png': bad PNG image size 100000x100000\n");

    // A chunk that claims 256 MiB of a short file is refused before the
    // library takes memory for it.
    gifw::Bytes chunk = Png(pic, {{"Comment", "c"}});
    size_t text = 8;
    while (memcmp(&chunk[text + 4], "tEXt", 4) != 0) text += 12 + ((chunk[text + 2] << 8) | chunk[text + 3]);
    Put32be(&chunk[text], 1u << 28);
    Outcome c = Load(chunk, "t.png");
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.err, "'t.png': corrupt PNG file (cut short)\n");

    // A JPEG frame holds 16-bit sizes, and the library takes at most 65500.
    gifw::Bytes jpeg = Jpeg(pic);
    size_t sof = 2;
    while (sof + 9 < jpeg.size() && !(jpeg[sof] == 0xff && jpeg[sof + 1] == 0xc0)) sof++;
    ASSERT_LT(sof + 9, jpeg.size());
    for (int i : {5, 7}) jpeg[sof + i] = 0xff, jpeg[sof + i + 1] = 0xdc;
    Outcome j = Load(jpeg, "t.jpg");
    EXPECT_TRUE(j.ended);
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(j.err, "'t.jpg': bad JPEG image size 65500x65500\n");
    for (int i : {5, 7}) jpeg[sof + i] = 0xff, jpeg[sof + i + 1] = 0xff;
    j = Load(jpeg, "t.jpg");
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(j.err, "'t.jpg': corrupt JPEG file (Maximum supported image dimension is 65500 pixels)\n");

    // WebP frames hold 14-bit sizes, below the limit; an extended header
    // (24-bit canvas sizes) claims 100000 square, which the library itself
    // refuses as it does not match the frame.
    gifw::Bytes lossy = Webp(pic);
    gifw::Bytes webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < 3; i++) webp.push_back(static_cast<unsigned char>((99999 >> (8 * i)) & 0xff));
    webp.insert(webp.end(), lossy.begin() + 12, lossy.end());
    const uint32_t riff = static_cast<uint32_t>(webp.size() - 8);
    for (int i = 0; i < 4; i++) webp[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
    Outcome w = Load(webp, "t.webp");
    EXPECT_TRUE(w.ended);
    EXPECT_EQ(w.status, 1);
    EXPECT_EQ(w.err, "'t.webp': corrupt WebP file (header: bitstream error)\n");
}

// The loader's limit applies to photos as to GIF pictures.
TEST(PhotoDamage, PixelLimit) {
    set_gif_pixel_limit(24 * 16 - 1);
    const gifw::RgbPicture pic = Small();
    Outcome p = Load(Png(pic), "t.png");
    Outcome j = Load(Jpeg(pic), "t.jpg");
    Outcome w = Load(Webp(pic), "t.webp");
    set_gif_pixel_limit(kGifMaxPixels);
    EXPECT_EQ(p.err, "'t.png': bad PNG image size 24x16\n");
    EXPECT_EQ(j.err, "'t.jpg': bad JPEG image size 24x16\n");
    EXPECT_EQ(w.err, "'t.webp': bad WebP image size 24x16\n");
    for (const Outcome* o : {&p, &j, &w}) EXPECT_EQ(o->status, 1);
}

}  // namespace
