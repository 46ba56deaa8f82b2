/*
 * Converts between loaded pictures, the palette pictures of the GIF writer and the settings stored
 * with a puzzle. ParseMissing and ParseStraight read single settings from text but leave their
 * ranges unchecked. PuzzleBlocks checks the values and encodes them as extension blocks, and
 * PuzzleTexts derives its pairs from those blocks, so both forms obey the same limits.
 * FromGifImage and StackFaces prepare the pixels and rely on Quantize wherever a new palette is
 * needed.
 */
#include "puzzle_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/gif_image.h"
#include "photo_writer.h"
#include "quantize.h"

namespace gifw {

// An indexed picture keeps its pixel values and palette order. Only true colour passes through
// Quantize, here without dithering.
Picture FromGifImage(const GifImage& g) {
    if (g.IsTrueColor()) {
        const RgbPicture rgb = RgbFromImage(g);
        return Quantize(rgb.rgb, rgb.width, rgb.height, 256, false);
    }
    Picture pic;
    pic.width = g.width;
    pic.height = g.height;
    pic.pixels.assign(g.data, g.data + static_cast<size_t>(g.width) * g.height);
    for (int i = 0; i < g.ColorMapSize; i++) {
        pic.palette.push_back(g.Red[i]);
        pic.palette.push_back(g.Green[i]);
        pic.palette.push_back(g.Blue[i]);
    }
    return pic;
}

bool StackFaces(const Picture& front, const Picture& back, Picture* out, std::string* error) {
    if (front.width != back.width || front.height != back.height) {
        *error = "front and back must have the same size (" + std::to_string(front.width) + "x" +
                 std::to_string(front.height) + " and " + std::to_string(back.width) + "x" +
                 std::to_string(back.height) + ")";
        return false;
    }
    // GIF stores the height in 16 bits: faces of 32767 rows still fit with 65534, faces of 32768
    // do not.
    if (front.height * 2 > 65535) {
        *error = "the two faces together are higher than a GIF picture can be";
        return false;
    }
    // The same index can mean different colours in the two palettes, so both faces go back to RGB
    // before they are joined.
    std::vector<unsigned char> rgb = ToRgb(front), back_rgb = ToRgb(back);
    rgb.insert(rgb.end(), back_rgb.begin(), back_rgb.end());
    *out = Quantize(rgb, front.width, front.height * 2, 256, false);
    return true;
}

namespace {

// The game reads these payloads as text up to a zero byte: it is written
// with them, so that any reader finds the end.
Block TextBlock(unsigned char label, const std::string& text) {
    Block b;
    b.label = label;
    b.payload = text;
    b.payload.push_back('\0');
    return b;
}

}  // namespace

// Writes the blocks in a fixed order, skipping empty settings. After a failure *blocks may already
// hold the blocks made before the bad value, so it is only to be used when the answer is true.
bool PuzzleBlocks(const PuzzleContent& content, std::vector<Block>* blocks, std::string* error) {
    blocks->clear();
    if (!content.comment.empty()) {
        // The comment goes in as it is, without the closing zero byte that TextBlock adds.
        Block b;
        b.label = 0xFE;
        b.payload = content.comment;
        blocks->push_back(b);
    }
    if (!content.options.empty()) {
        if (content.options.size() > 255) {
            *error = "the option text may hold at most 255 characters";
            return false;
        }
        if (content.options.front() == ' ' || content.options.back() == ' ' ||
            content.options.find("  ") != std::string::npos) {
            *error = "the option text must separate its words by single spaces";
            return false;
        }
        blocks->push_back(TextBlock(0x10, content.options));
    }
    if (!content.missing.empty()) {
        std::string text;
        for (const auto& t : content.missing) {
            if (t.first < 0 || t.first > 255 || t.second < 0 || t.second > 255) {
                *error = "a missing tile's column and row must be 0 to 255";
                return false;
            }
            char group[8];
            // The range check above keeps each number to two hex digits, so groups can follow each
            // other without separators: column 3, row 10 becomes 030a.
            snprintf(group, sizeof group, "%02x%02x", t.first, t.second);
            text += group;
        }
        blocks->push_back(TextBlock(0x11, text));
    }
    if (!content.straight.empty()) {
        std::string text;
        for (const StraightCut& c : content.straight) {
            if (c.x < 0 || c.x > 255 || c.y < 0 || c.y > 255 || c.len < 0 || c.len > 15 || c.dir < 0 || c.dir > 3) {
                *error = "a straight cut needs a grid point 0 to 255, 0 to 15 steps and a direction 0 to 3";
                return false;
            }
            char record[8];
            // Six digits per cut: x 16, y 2, 5 steps, direction 1 becomes 100251. The limits 15
            // and 3 keep the last two numbers to one digit each.
            snprintf(record, sizeof record, "%02x%02x%01x%01x", c.x, c.y, c.len, c.dir);
            text += record;
        }
        blocks->push_back(TextBlock(0x12, text));
    }
    // Unless both sizes are positive there is no block, and that is not an error. Sizes are
    // written in decimal, such as 480x640.
    if (content.face_width > 0 && content.face_height > 0)
        blocks->push_back(TextBlock(0x13, std::to_string(content.face_width) + "x" + std::to_string(content.face_height)));
    return true;
}

// *texts is cleared only after the blocks have been built, so a bad value leaves it as it was.
bool PuzzleTexts(const PuzzleContent& content, std::vector<std::pair<std::string, std::string>>* texts,
                 std::string* error) {
    std::vector<Block> blocks;
    if (!PuzzleBlocks(content, &blocks, error)) return false;
    texts->clear();
    for (const Block& b : blocks) {
        std::string text = b.payload;
        // The comment block has no zero byte behind it, hence the test before removing one.
        if (!text.empty() && text.back() == '\0') text.pop_back();
        texts->emplace_back(TextKeyOfLabel(b.label), text);
    }
    return true;
}

namespace {

// Reads exactly count decimal numbers separated by commas. strtol skips blanks in front of a
// number, so "3, 4" passes, while "3 ,4", "3," and "3,4,5" fail for a count of 2.
bool ParseInts(const std::string& text, int count, int* values) {
    const char* p = text.c_str();
    for (int i = 0; i < count; i++) {
        char* end = nullptr;
        long v = strtol(p, &end, 10);
        if (end == p) return false;
        // Numbers too large for an int stay out of range, for the range checks
        // to report.
        values[i] = static_cast<int>(std::min<long>(INT_MAX, std::max<long>(INT_MIN, v)));
        p = end;
        if (i + 1 < count) {
            if (*p != ',') return false;
            p++;
        }
    }
    return *p == '\0';
}

}  // namespace

// A tile such as 300,2 is accepted here and refused later by PuzzleBlocks. *tile changes only on
// success.
bool ParseMissing(const std::string& text, std::pair<int, int>* tile) {
    int v[2];
    if (!ParseInts(text, 2, v)) return false;
    *tile = {v[0], v[1]};
    return true;
}

bool ParseStraight(const std::string& text, StraightCut* cut) {
    int v[4];
    if (!ParseInts(text, 4, v)) return false;
    *cut = StraightCut{v[0], v[1], v[2], v[3]};
    return true;
}

}  // namespace gifw
