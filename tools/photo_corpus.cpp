// Writes a seed corpus for a photo decoder's fuzz target into DIR: small
// PNG, JPEG or WebP files drawn by the scene generator, with the game's
// text chunks, comments and EXIF orientations.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "photo_writer.h"
#include "scenes.h"

namespace {

// Wraps the drawn valley in the picture type that the encoders take; rgb holds three bytes per
// pixel, so its length has to match w and h.
gifw::RgbPicture Scene(int w, int h) {
    gifw::RgbPicture pic;
    pic.width = w;
    pic.height = h;
    pic.rgb = gifw::DrawValley(w, h);
    return pic;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: photo_corpus png|jpeg|webp DIR\n");
        return 2;
    }
    const std::string kind = argv[1], dir = argv[2];
    int count = 0;
    // The counter runs on across all sizes and moves only when a file is saved, so the names have
    // no gaps: a full png run gives two files for each of four sizes, seed-0.png to seed-7.png.
    // The kind doubles as the extension.
    auto save = [&](const gifw::Bytes& bytes) {
        const std::string name = dir + "/seed-" + std::to_string(count++) + "." + kind;
        if (!gifw::WriteFile(name, bytes)) {
            fprintf(stderr, "photo_corpus: cannot write %s\n", name.c_str());
            exit(1);
        }
    };
    std::string error;
    gifw::Bytes out;
    // Only 16x24 is a multiple of 8 both ways; the other sizes leave JPEG with partly filled
    // blocks at the edges.
    const int sizes[][2] = {{1, 1}, {7, 5}, {16, 24}, {33, 17}};
    for (const auto& s : sizes) {
        const gifw::RgbPicture pic = Scene(s[0], s[1]);
        if (kind == "png") {
            if (gifw::EncodePng(pic, {}, &out, &error)) save(out);
            // The texts are the same for every size, so "7x5" equals the picture's own size only
            // in the second round.
            if (gifw::EncodePng(pic,
                                {{"tessel-options", "-w 2 -h 2"},
                                 {"tessel-missing", "0001"},
                                 {"tessel-straight", "000011"},
                                 {"tessel-faces", "7x5"},
                                 {"Comment", "a seed"}},
                                &out, &error))
                save(out);
        } else if (kind == "jpeg") {
            gifw::JpegOptions jo;
            if (gifw::EncodeJpeg(pic, jo, &out, &error)) save(out);
            jo.comment = "a seed";
            jo.orientation = 6;
            jo.progressive = true;
            if (gifw::EncodeJpeg(pic, jo, &out, &error)) save(out);
            // The settings in jo add up: this third file keeps the comment and the progressive
            // mode set for the second.
            jo.orientation = 8;
            jo.big_endian_exif = true;
            jo.quality = 30;
            if (gifw::EncodeJpeg(pic, jo, &out, &error)) save(out);
            for (auto colours : {gifw::JpegOptions::kGrey, gifw::JpegOptions::kCmyk}) {
                // Fresh options for each colour kind, so nothing set in jo above carries over.
                gifw::JpegOptions other;
                other.colours = colours;
                if (gifw::EncodeJpeg(pic, other, &out, &error)) save(out);
            }
        } else if (kind == "webp") {
            if (gifw::EncodeWebp(pic, 80, &out, &error)) save(out);
            if (gifw::EncodeWebp(pic, -1, &out, &error)) save(out);
        } else {
            // Reached in the first round, before anything has been saved.
            fprintf(stderr, "photo_corpus: unknown kind %s\n", kind.c_str());
            return 2;
        }
    }
    // A refused encoding only skips its own file; text still in error after the last size turns
    // the exit status into 1.
    if (!error.empty()) {
        fprintf(stderr, "photo_corpus: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
