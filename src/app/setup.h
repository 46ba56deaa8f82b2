// Turning the picture file into a puzzle, in two phases of the start-up:
// the first loads and prepares the picture and derives the sizes, tile
// counts, gaps and window width; the second builds the puzzle once the
// window and the object stack exist.
#ifndef APP_SETUP_H
#define APP_SETUP_H

class Puzzle;

// Begins decoding the picture file for a first view, when a new game
// starts from one: it needs only the screen, and runs while the rest of
// the display is set up.
void begin_picture();

// First phase: loads `filename` into `pm`, applies the picture's option
// text (extension 0x10), prints its comment (0xFE), crops it, turns a
// landscape face upright, scales it and sets width, height, dx, dy, offx,
// offy, win_size_x and tile_size. `argv0` names the program in the option
// text's argument vector.
void setup_image(const char* argv0);

// Second phase: seeds the generator, builds `p` from the picture's straight
// cuts (0x12) and drops the tiles it marks as missing (0x11). In shape
// mode the tile windows appear once every tile is built.
void setup_puzzle();

// Shape mode: maps the tile windows made while WindowPiece held them,
// bottom of the stack first, each on top of the ones before.
void show_tile_windows();

// Shape mode: takes every tile window off the desktop at once (the end of
// the game), the desktop repainted once instead of once per tile.
void hide_tile_windows();

// Shape mode, before a pan or zoom moves or rebuilds every tile window:
// with many tiles the windows leave the desktop together, behind a cover
// that keeps the screen as it was, so that their changes cost the server
// no repaint of the desktop each. land_tile_windows brings them back where
// they stand in the stacking order. Answers whether it lifted them.
bool lift_tile_windows();
void land_tile_windows();

// Drops the tiles named by an extension 0x11 text: groups of 4 hexadecimal
// digits, column then row. Groups that are malformed or name no tile of the
// puzzle are reported on standard error and skipped; an incomplete group
// at the end ends the text. Answers the number of tiles dropped.
int drop_missing_tiles(Puzzle* puzzle, const char* text);

#endif
