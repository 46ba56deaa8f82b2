// Saved games: every game is kept in a file of its own (named from the
// picture and the settings that shape its tiles) while it is played and
// whenever the program ends, and -resume goes on with it. The event loop
// calls the hooks below; the file itself is save/save_file.
#ifndef APP_SAVING_H
#define APP_SAVING_H

#include <csignal>
#include <string>

#include "save/save_file.h"

// -resume: go on with the saved game of this picture and these settings.
extern int resume_game;
// Set by SIGTERM and SIGHUP, which end the program at once (after saving).
extern volatile sig_atomic_t end_now;

// After the picture is prepared (sizes and tile counts known): works out
// the file of this game and makes its folder. A folder that cannot be made
// gives one message, and the game is played without saving.
void open_saved_game();
// Builds the puzzle `p`: with -resume from the saved game when there is a
// usable one, else a new game as setup_puzzle builds it. A save that cannot
// be used gives one message and is kept under a new name.
void start_puzzle();

// Something on the table changed (a tile moved, turned, joined or was
// raised, or the view changed).
void game_changed();
// The loop is idle: writes the game when it changed and the last write is
// a few seconds old (at once when an interrupt asked to quit); removes the
// save once the game is finished.
void save_when_idle();
// The program ends: the last save (or the removal of a finished game's).
void save_at_end();

// SIGTERM and SIGHUP end the game as q does; when the X server goes away
// the game is saved before the program ends.
void install_end_handlers();

// The state of the running game as it would be saved, and the reverse:
// rebuilds `p` (built from the same picture and settings, tiles not yet
// drawn) as `game` has it. Answers 0 with the reason when the save does
// not fit the puzzle.
SavedGame capture_game();
int restore_game(const SavedGame& game, std::string* why);

// The file of this game ("" before open_saved_game or without a folder).
const std::string& saved_game_path();

#endif
