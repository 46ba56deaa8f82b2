// Saved games: every game is kept in a file of its own (named from the
// picture and the settings that shape its tiles) while it is played and
// whenever the program ends, and -resume goes on with it. The event loop
// calls the hooks below; the text of the file is save/save_file, the file
// handling save/save_store.
#ifndef APP_SAVING_H
#define APP_SAVING_H

#include <string>
#include <utility>
#include <vector>

#include "save/save_file.h"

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
// a few seconds old, or at once after an interrupt; removes the save once
// the game is finished.
void save_when_idle();
// The program ends: the last save (or the removal of a finished game's).
void save_at_end();

// Signal handling of a saving game: SIGINT asks to quit as before (and
// saves at once), SIGTERM and SIGHUP end the program after a save, and a
// lost X server saves before Xlib ends the program.
void install_end_handlers();
// A descriptor that becomes readable when a signal wants the idle loop to
// wake up (-1 before install_end_handlers), and the drain after a wake-up.
int wake_fd();
void drain_wake_fd();
// The signal (SIGTERM, SIGHUP) that asked the program to end, or 0. The
// loop then calls end_by_signal, which saves and ends the process by that
// signal.
int end_signal();
[[noreturn]] void end_by_signal();

// The settings that shape the tiles and the table, as saved: name, value.
std::vector<std::pair<std::string, std::string>> shaping_settings();
// The file name of a game: a hash of the picture's hash and size and of
// the settings.
std::string game_file_name(uint64_t picture_hash, long long picture_size,
                           const std::vector<std::pair<std::string, std::string>>& settings);

// The state of the running game as it would be saved (no X call but the
// stacking order of the tile windows in shape mode), and the
// reverse: rebuilds `p` (just built from the same picture and settings,
// tiles not yet drawn) as `game` has it, except the clock. Answers 0 with
// the reason when the save does not fit the puzzle; nothing is changed
// then unless a join failed on the way.
SavedGame capture_game();
int restore_game(const SavedGame& game, std::string* why, int* changed_puzzle);
// Draws every tile of a rebuilt table (bottom first), with the tile
// pictures turned on again.
void draw_rebuilt_table();

// The file of this game ("" before open_saved_game or without a folder).
const std::string& saved_game_path();

#endif
