// mkpuzzle: turns one picture (GIF, PNG, JPEG or WebP), or two for a front
// and a back face, into a tessel puzzle file with options, missing tiles and
// straight cuts: a full-colour PNG file when the output name ends in .png,
// else a GIF file of at most 256 colours.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "gif_writer.h"
#include "photo_writer.h"
#include "image/gif_image.h"
#include "puzzle_file.h"

namespace {

const char kUsage[] =
    "usage: mkpuzzle [options] FRONT [BACK] OUT.gif|OUT.png\n"
    "  -options TEXT      options the game reads from the picture, words separated\n"
    "                     by single spaces (e.g. \"-w 4 -h 5\")\n"
    "  -comment TEXT      comment the game prints when it loads the picture\n"
    "  -missing C,R       leave out the tile in column C, row R (repeatable)\n"
    "  -straight X,Y,N,D  straight cut from grid point X,Y over N steps (0 to 15)\n"
    "                     in direction D: 0 right, 1 down, 2 left, 3 up (repeatable)\n"
    "  -gif87a            write GIF87a (default: GIF89a)\n"
    "  -interlace         write an interlaced picture\n"
    "  -local             put the colour table behind the image descriptor\n"
    "  -codesize N        LZW minimum code size, 2 to 11 (default: fits the colours)\n"
    "FRONT and BACK may be GIF, PNG, JPEG or WebP pictures. With BACK the two\n"
    "faces (of the same size) are stacked into one double-sided picture. An\n"
    "output name ending in .png gives a full-colour PNG file with the settings\n"
    "in text chunks; any other name a GIF file with one shared colour map of\n"
    "at most 256 colours (the GIF options apply to it only).\n";

// The last four characters are compared in lower case, so "OUT.PNG" and "out.png" both choose the
// PNG path. The length test has to come first: for a shorter name size() - 4 would wrap round to a
// huge position and substr would throw.
bool EndsWithPng(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    // tolower is undefined for negative values, which a plain char can hold in a non-ASCII file
    // name, hence the cast to unsigned char first.
    for (char& c : tail) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

// Gives back the exit status 1, so a caller can print the message and leave with a single return.
int Fail(const std::string& error) {
    fprintf(stderr, "mkpuzzle: %s\n", error.c_str());
    return 1;
}

bool Write(const std::string& path, const gifw::Bytes& bytes) {
    if (gifw::WriteFile(path, bytes)) return true;
    fprintf(stderr, "mkpuzzle: cannot write %s\n", path.c_str());
    return false;
}

// The full-colour puzzle file.
int WritePng(const GifImage& front, const GifImage* back, gifw::PuzzleContent content, const std::string& out) {
    gifw::RgbPicture pic = gifw::RgbFromImage(front);
    std::string error;
    if (back) {
        gifw::RgbPicture stacked;
        if (!gifw::StackRgbFaces(pic, gifw::RgbFromImage(*back), &stacked, &error)) return Fail(error);
        // The face size has to be taken while pic still holds the front alone. After the move
        // below, pic is the stacked picture: two faces of 64x48 must be recorded as 64x48, not as
        // the size of the stack. With no back picture these fields keep the values they came with.
        content.face_width = pic.width;
        content.face_height = pic.height;
        pic = std::move(stacked);
    }
    std::vector<std::pair<std::string, std::string>> texts;
    if (!gifw::PuzzleTexts(content, &texts, &error)) return Fail(error);
    gifw::Bytes bytes;
    if (!gifw::EncodePng(pic, texts, &bytes, &error)) return Fail(error);
    return Write(out, bytes) ? 0 : 1;
}

// Ends the program with status 2, which sets a wrong command line apart from the status 1 of a
// failed load, encoding or write. A null reason prints the usage text alone, as for -help.
[[noreturn]] void Usage(const char* why) {
    if (why) fprintf(stderr, "mkpuzzle: %s\n", why);
    fputs(kUsage, stderr);
    exit(2);
}

// The decoder ends the program after its message when a picture cannot be
// read, with status 0 for a missing file; for this command every such end
// is a failure.
[[noreturn]] void LoadFailed(int) { exit(1); }

}  // namespace

int main(int argc, char** argv) {
    gifw::PuzzleContent content;
    gifw::WriteOptions opt;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Captures i by reference and moves it on, so the loop does not see the value again as an
        // argument of its own: with "-comment" at index 1 it returns argv[2] and the loop goes on
        // at 3. The value is taken even when it starts with a dash, which "-options" needs for
        // texts such as "-w 4".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "-options") {
            content.options = value();
        } else if (a == "-comment") {
            content.comment = value();
        } else if (a == "-missing") {
            std::pair<int, int> t;
            if (!gifw::ParseMissing(value(), &t)) Usage("-missing needs C,R");
            content.missing.push_back(t);
        } else if (a == "-straight") {
            gifw::StraightCut c;
            if (!gifw::ParseStraight(value(), &c)) Usage("-straight needs X,Y,N,D");
            content.straight.push_back(c);
        } else if (a == "-gif87a") {
            opt.gif89a = false;
        } else if (a == "-interlace") {
            opt.interlaced = true;
        } else if (a == "-local") {
            opt.local_table = true;
        } else if (a == "-codesize") {
            std::string v = value();
            char* end = nullptr;
            long n = strtol(v.c_str(), &end, 10);
            // Trailing characters leave end before the terminator, so "8x" is refused. An empty
            // value parses as 0 and falls to the lower bound.
            if (*end || n < 2 || n > 11) Usage("-codesize needs a number from 2 to 11");
            opt.min_code_size = static_cast<int>(n);
        } else if (a == "-help" || a == "--help") {
            Usage(nullptr);
        } else if (!a.empty() && a[0] == '-') {
            // Must stay behind the tests for the known options. A file whose name starts with a
            // dash has to be given with a path, such as "./-a.gif".
            Usage(("unknown option " + a).c_str());
        } else {
            files.push_back(a);
        }
    }
    // Options and file names may be mixed freely, since only the order of the names counts: the
    // front first, the output last, and a back picture between them when there are three.
    if (files.size() != 2 && files.size() != 3) Usage("give one or two pictures and the output file");

    // A broken or missing input picture ends the program with the decoder's message.
    set_fatal_hook(LoadFailed);
    std::unique_ptr<GifImage> front(new GifImage(files[0].c_str(), 0));
    // The PNG path branches off before the picture is converted for the shared colour map, and it
    // never receives opt, so the GIF switches have no effect on it.
    if (EndsWithPng(files.back())) {
        // Stays null when only two names were given, which WritePng takes as a single-sided
        // picture.
        std::unique_ptr<GifImage> back(files.size() == 3 ? new GifImage(files[1].c_str(), 0) : nullptr);
        return WritePng(*front, back.get(), content, files.back());
    }
    gifw::Picture pic = gifw::FromGifImage(*front);
    std::string error;
    if (files.size() == 3) {
        std::unique_ptr<GifImage> back(new GifImage(files[1].c_str(), 0));
        gifw::Picture stacked;
        if (!gifw::StackFaces(pic, gifw::FromGifImage(*back), &stacked, &error)) {
            fprintf(stderr, "mkpuzzle: %s\n", error.c_str());
            return 1;
        }
        // As in WritePng, the size of one face is read before pic is replaced by the stack.
        content.face_width = pic.width;
        content.face_height = pic.height;
        pic = stacked;
    }
    // Needs the final content, face size included, and must run before EncodeGif, which gets the
    // blocks through opt.extensions.
    if (!gifw::PuzzleBlocks(content, &opt.extensions, &error)) {
        fprintf(stderr, "mkpuzzle: %s\n", error.c_str());
        return 1;
    }
    gifw::Bytes out;
    if (!gifw::EncodeGif(pic, opt, &out, &error)) {
        fprintf(stderr, "mkpuzzle: %s\n", error.c_str());
        return 1;
    }
    if (!gifw::WriteFile(files.back(), out)) {
        fprintf(stderr, "mkpuzzle: cannot write %s\n", files.back().c_str());
        return 1;
    }
    return 0;
}
