// Photo fixtures for the tests: smooth photo-like pictures drawn by the
// project's scene generator, written as PNG, JPEG or WebP files, and the
// codec libraries' own decodes of those files to compare against.
#ifndef TESTS_SUPPORT_PHOTO_FIXTURE_H
#define TESTS_SUPPORT_PHOTO_FIXTURE_H

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "gif_writer.h"
#include "photo_writer.h"
#include "scenes.h"

namespace phototest {

// The valley at sunset: gradients in sky and slopes, thousands of colours.
inline gifw::RgbPicture smooth_photo(int w, int h) {
    gifw::RgbPicture pic;
    pic.width = w;
    pic.height = h;
    pic.rgb = gifw::DrawValley(w, h);
    return pic;
}

// A fresh file name under /tmp with the extension `ext`.
inline std::string temp_name(const char* ext) {
    static int serial = 0;
    char name[128];
    snprintf(name, sizeof name, "/tmp/tessel_photo_%d_%d.%s", (int)getpid(), serial++, ext);
    return name;
}

inline std::string write_temp(const gifw::Bytes& bytes, const char* ext) {
    const std::string name = temp_name(ext);
    gifw::WriteFile(name, bytes);
    return name;
}

// The libraries' own decodes of a JPEG and a WebP file, RGB; empty on
// failure (tests/support/photo_reference.cpp, apart from X headers, which
// clash with libjpeg's).
gifw::RgbPicture library_jpeg(const gifw::Bytes& file);
gifw::RgbPicture library_webp(const gifw::Bytes& file);

inline uint32_t rgb_at(const gifw::RgbPicture& p, int x, int y) {
    const unsigned char* c = &p.rgb[(size_t(y) * p.width + x) * 3];
    return (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
}

// The largest difference of one channel between two 0xRRGGBB colours.
inline int channel_diff(uint32_t a, uint32_t b, int shift) {
    const int d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
    return d < 0 ? -d : d;
}

}  // namespace phototest

#endif
