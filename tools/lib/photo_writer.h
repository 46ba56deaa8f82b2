// The project's own writers of true-colour pictures through the codec
// libraries: PNG (libspng) with text chunks, JPEG (libjpeg-turbo) with a
// comment and an EXIF orientation, WebP (libwebp). The pictures are RGB,
// 3 bytes per pixel, row by row.
#ifndef TOOLS_PHOTO_WRITER_H
#define TOOLS_PHOTO_WRITER_H

#include <string>
#include <utility>
#include <vector>

#include "gif_writer.h"

class GifImage;

namespace gifw {

struct RgbPicture {
    int width = 0;
    int height = 0;
    Bytes rgb;  // 3 bytes per pixel
};

// The colours of a loaded picture, indexed or true colour.
RgbPicture RgbFromImage(const GifImage& g);

// Front face above the back face; both must have the same size.
bool StackRgbFaces(const RgbPicture& front, const RgbPicture& back, RgbPicture* out, std::string* error);

// (key, text) pairs become tEXt chunks in front of the image data.
bool EncodePng(const RgbPicture& pic, const std::vector<std::pair<std::string, std::string>>& texts, Bytes* out,
               std::string* error);

struct JpegOptions {
    int quality = 90;
    std::string comment;  // a COM marker when not empty
    int orientation = 0;  // an EXIF APP1 marker with this orientation when 1 to 8
    bool big_endian_exif = false;
    bool progressive = false;
    // How the picture is stored: as RGB (YCbCr), as grey (the mean of the
    // three channels) or as Adobe CMYK (inverted; red, green and blue as the
    // inverted cyan, magenta and yellow, no black).
    enum Colours { kRgb, kGrey, kCmyk } colours = kRgb;
};
bool EncodeJpeg(const RgbPicture& pic, const JpegOptions& opt, Bytes* out, std::string* error);

// quality < 0: lossless.
bool EncodeWebp(const RgbPicture& pic, int quality, Bytes* out, std::string* error);

// The EXIF APP1 payload ("Exif\0\0" and a TIFF block with one IFD entry)
// that says the picture was stored turned by `orientation`.
Bytes ExifOrientationPayload(int orientation, bool big_endian);

// The picture as stored by a camera that took `upright` turned: the inverse
// of EXIF orientation `orientation` (1 to 8) applied to it.
RgbPicture StoreTurned(const RgbPicture& upright, int orientation);

// The PNG text key of an extension label of the game, or empty.
std::string TextKeyOfLabel(unsigned char label);

}  // namespace gifw

#endif
