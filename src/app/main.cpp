// tessel: a jigsaw puzzle for X. A picture is cut along a distorted grid
// into tiles with knobs and sockets, scattered and turned on a table, and
// put together again with the mouse.
//
// Subsystems, each a folder of src/ that includes only folders listed before
// it (tools/check_includes.sh has the exact rules):
//   base     settings (one table in settings.h), X handles, fatal end,
//            clock, the program's own random generator
//   geom     vectors, 2x2 matrices, point lists (outlines), sine tables
//   image    GIF loading (GifImage), crop/turn/recolour, the picture as X
//            pixels in three texture modes (GifPixmap), colour allocation
//   stack    the z-ordered scene (ObjectStack): one double-buffered window
//            (DBObjectStack) or one shaped window per tile (WindowObjectStack)
//   objects  a tile from outline to pixels: frames.h (outline, place,
//            direction, page, squash), pieces.h (mask, picture, relief),
//            piece_object.h (repaint rules, animations), moveable.h (the
//            mouse controls); outline_merge.h keeps joined outlines as boundary edges
//   puzzle   the cut (grid, layout) and the game: Puzzle joins neighbours
//   app      this file, start-up (options, setup, setup_sizes), the
//            backdrop, and the event loop (tessel.cpp)
//
// A picture from file to screen: setup_image() loads it into the global
// `pm` (GifPixmap), applies the option text inside it, crops, turns it
// upright and scales it to width x height; setup_puzzle() cuts it
// (plan_puzzle, Puzzle::Init) into tiles, each a PieceObject whose pixmap
// and mask are texture-mapped from `pm` through the shared ImageBuffer.
//
// An event to a tile: event_loop() -> handle_event(); a press goes to
// stk->DispatchPress(), which hands it to the topmost object under the
// pointer; a MoveablePiece turns presses and motion into SetPos / SetDir /
// FlipOver, which repaint the area that changed; on the drop the tile asks
// the puzzle (p->CheckForJoin) whether a neighbour is near enough to join.
// Keys (zoom, pan, quit) are keyboard_command() in tessel.cpp.
//
// Start reading at tessel_main() in app/tessel.cpp, then objects/moveable.cpp.
#include "app/tessel.h"

int main(int argc, char** argv) { return tessel_main(argc, argv); }
