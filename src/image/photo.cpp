// Format recognition, the text keys of puzzle files and EXIF orientation.
#include "image/photo.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>
#include <new>

PhotoFormat photo_format(const unsigned char* head, size_t n) {
    if (n >= 4 && memcmp(head, "\x89PNG", 4) == 0) return PhotoFormat::kPng;
    if (n >= 3 && head[0] == 0xff && head[1] == 0xd8 && head[2] == 0xff) return PhotoFormat::kJpeg;
    // Bytes 4 to 7 hold the RIFF length, which differs from file to file, so the comparison steps
    // over them.
    if (n >= 12 && memcmp(head, "RIFF", 4) == 0 && memcmp(head + 8, "WEBP", 4) == 0) return PhotoFormat::kWebp;
    return PhotoFormat::kUnknown;
}

bool read_photo_rest(FILE* fp, std::vector<unsigned char>* bytes, std::string* error) {
    unsigned char buf[65536];
    try {
        for (size_t got; (got = fread(buf, 1, sizeof buf, fp)) > 0;) {
            // The std::min keeps the subtraction from wrapping when *bytes already holds more than
            // the limit on entry: the room left is then 0 and the first block read is refused.
            // Blocks appended before a refusal stay in *bytes.
            if (got > kMaxPhotoFileBytes - std::min(bytes->size(), kMaxPhotoFileBytes)) {
                *error = "file larger than " + std::to_string(kMaxPhotoFileBytes >> 20) + " MB";
                return false;
            }
            bytes->insert(bytes->end(), buf, buf + got);
        }
    } catch (const std::bad_alloc&) {
        *error = "not enough memory for image";
        return false;
    }
    return true;
}

unsigned char label_of_text_key(const char* key) {
    static const std::pair<const char*, unsigned char> keys[] = {
        {kOptionsKey, kOptionsLabel}, {kMissingKey, kMissingLabel}, {kStraightKey, kStraightLabel},
        {kFacesKey, kFacesLabel},     {kCommentKey, kCommentLabel},
    };
    for (const auto& k : keys)
        if (strcmp(key, k.first) == 0) return k.second;
    return 0;
}

int exif_orientation(const unsigned char* app1, size_t size) {
    if (size < 6 || memcmp(app1, "Exif\0\0", 6) != 0) return 1;
    ExifData* ed = exif_data_new_from_data(app1, static_cast<unsigned int>(size));
    if (!ed) return 1;
    int o = 1;
    ExifEntry* e = exif_content_get_entry(ed->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    // The entry's type and size come from the file, so both are checked before two bytes are read
    // as a short.
    if (e && e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->data && e->size >= 2) {
        const int v = exif_get_short(e->data, exif_data_get_byte_order(ed));
        if (v >= 1 && v <= 8) o = v;
    }
    // The entry belongs to ed, so its value has to be copied into o before this release.
    exif_data_unref(ed);
    return o;
}

bool PlainLine::Add(RgbPixel px) {
    // The unused fourth byte is masked off, so pixels differing only there count as one colour.
    const RgbPixel c = px & 0xffffff;
    if (std::find(seen, seen + different, c) != seen + different) return true;
    // A tenth colour is refused without being stored, which keeps the index inside seen. A later
    // pixel of a known colour would answer true again, so callers must stop at the first false.
    if (different == 9) return false;
    seen[different++] = c;
    return true;
}

// A stride of 1 walks along a row, a stride of the picture width down a column. A count of 0
// answers true.
bool is_plain_line(const RgbPixel* p, int count, long stride) {
    PlainLine line;
    for (int i = 0; i < count; i++, p += stride)
        if (!line.Add(*p)) return false;
    return true;
}

bool apply_orientation(Photo* photo, int o) {
    if (o < 2 || o > 8) return true;
    const int w = photo->width, h = photo->height;
    // Orientations 5 to 8 exchange width and height.
    const bool swap = o >= 5;
    const int nw = swap ? h : w, nh = swap ? w : h;
    // A second block is needed because writing in place would overwrite pixels not yet read. If it
    // cannot be had, the photo is left unchanged.
    std::unique_ptr<RgbPixel[]> turned(new (std::nothrow) RgbPixel[size_t(w) * size_t(h)]);
    if (!turned) return false;
    const RgbPixel* src = photo->pixels.get();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The stored pixel (x, y) goes to (nx, ny) of the upright picture.
            int nx = x, ny = y;
            switch (o) {
                case 2: nx = w - 1 - x; break;
                case 3: nx = w - 1 - x; ny = h - 1 - y; break;
                case 4: ny = h - 1 - y; break;
                case 5: nx = y; ny = x; break;
                // For a 3 x 2 picture nw is 2 and nh is 3: pixel (0, 0) goes to (1, 0), index 1,
                // and pixel (2, 1) goes to (0, 2), index 4.
                case 6: nx = h - 1 - y; ny = x; break;
                case 7: nx = h - 1 - y; ny = w - 1 - x; break;
                case 8: nx = y; ny = w - 1 - x; break;
            }
            turned[size_t(ny) * size_t(nw) + size_t(nx)] = src[size_t(y) * size_t(w) + size_t(x)];
        }
    }
    // This frees the old block, so src must not be used afterwards.
    photo->pixels = std::move(turned);
    photo->width = nw;
    photo->height = nh;
    return true;
}
