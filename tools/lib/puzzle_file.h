// Puzzle files: one GIF picture, or a front and a back face stacked into one
// double-sided picture with a shared colour map, together with the game's
// own extension blocks (option text, missing tiles, straight cuts, face size)
// and a comment.
#ifndef TOOLS_PUZZLE_FILE_H
#define TOOLS_PUZZLE_FILE_H

#include <string>
#include <vector>

#include "gif_writer.h"

class GifImage;

namespace gifw {

// The pixels and colour map (all ColorMapSize entries) of a loaded picture;
// a true-colour picture is reduced to 256 colours.
Picture FromGifImage(const GifImage& g);

// Front face above the back face, one colour map for both: exact when the
// two use at most 256 colours together, else reduced to 256.
bool StackFaces(const Picture& front, const Picture& back, Picture* out, std::string* error);

struct StraightCut {
    int x, y;  // grid point the cut starts at
    int len;   // steps, 0 to 15
    int dir;   // 0 right, 1 down, 2 left, 3 up
};

struct PuzzleContent {
    std::string options;  // option text, words separated by single spaces
    std::string comment;
    std::vector<std::pair<int, int>> missing;  // column, row of tiles left out
    std::vector<StraightCut> straight;
    int face_width = 0, face_height = 0;  // size of one face of a double-sided picture
};

// The extension blocks for `content`, in the order the file carries them.
// Returns false (and sets *error) for values the game cannot read back.
bool PuzzleBlocks(const PuzzleContent& content, std::vector<Block>* blocks, std::string* error);

// The same settings as PNG text chunks, (key, text): the payloads without
// the zero byte behind them.
bool PuzzleTexts(const PuzzleContent& content, std::vector<std::pair<std::string, std::string>>* texts,
                 std::string* error);

// Parses "C,R" and "X,Y,N,D" as given on the command line.
bool ParseMissing(const std::string& text, std::pair<int, int>* tile);
bool ParseStraight(const std::string& text, StraightCut* cut);

}  // namespace gifw

#endif
