// The codec libraries decoding a file on their own, for the photo tests to
// compare the game's pictures with.
#include <webp/decode.h>

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>  // needs size_t and FILE declared first

#include "support/photo_fixture.h"

namespace phototest {

gifw::RgbPicture library_jpeg(const gifw::Bytes& file) {
    gifw::RgbPicture pic;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    pic.width = static_cast<int>(cinfo.output_width);
    pic.height = static_cast<int>(cinfo.output_height);
    pic.rgb.resize(size_t(pic.width) * pic.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &pic.rgb[size_t(cinfo.output_scanline) * pic.width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return pic;
}

gifw::RgbPicture library_webp(const gifw::Bytes& file) {
    gifw::RgbPicture pic;
    uint8_t* rgb = WebPDecodeRGB(file.data(), file.size(), &pic.width, &pic.height);
    if (rgb) pic.rgb.assign(rgb, rgb + size_t(pic.width) * pic.height * 3);
    WebPFree(rgb);
    return pic;
}

}  // namespace phototest
