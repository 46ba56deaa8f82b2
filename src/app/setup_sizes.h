// The sizes of the start-up: splitting a picture's option text into words,
// the scaled picture size, and the tile counts, gaps and window size.
#ifndef APP_SETUP_SIZES_H
#define APP_SETUP_SIZES_H

#include <vector>

// Splits an option text into an argument vector the way the command line
// is split: slot 0 is `argv0`, every single space ends a word (so repeated,
// leading or trailing spaces give empty words). The words live in `buffer`,
// which must outlive their use; any length and number of words fit.
void split_option_text(const char* text, const char* argv0, std::vector<char>* buffer,
                       std::vector<char*>* args);

// The scaled size from the face size W x H (after the turn) and the
// settings width and height; guarded so that neither ends up below 1.
void compute_image_size(int face_w, int face_h);

// The largest number of tiles a puzzle may have.
constexpr int kMaxTiles = 65536;

// Tile counts, gaps, window width and tile_size from width and height and
// the screen size. More than kMaxTiles tiles end the program with a message.
void compute_layout(int display_w, int display_h);

#endif
