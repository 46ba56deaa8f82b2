// The text of a saved game: what it holds, the writer and the reader.
// Nothing here talks to X; the program fills a SavedGame from the table
// and rebuilds the table from one (app/saving).
//
// The text, line by line (fields separated by one space, lines ended by a
// line feed; numbers in C notation, reals written so that they read back
// to the same double):
//
//   tessel saved game
//   version 1
//   picture <hash> <bytes>          xxHash (XXH3, 64 bits, 16 hex digits) and size of the picture file
//   setting <name> <value>          zero or more: the settings that shape the tiles
//   grid <across> <down>            tile counts; tile (x, y) is number y * across + x
//   clock <seconds>                 play time so far
//   view <zoom> <width> <height> <pan x> <pan y>
//   zooms <count> <zoom> ...        the zoom factor after every zoom step, oldest first
//   groups <count>
//   group <x> <y> <dir> <page> <cx> <cy> <tile> ...    <count> lines, bottom of the table first
//   check <hash>                    XXH3 of every byte before this line
//
// A group is one tile or a set of joined tiles: the tile numbers, where its
// centre lies in the window (x, y), its direction in degrees and its page
// (0 front, 1 back), and that centre as a point of the picture at the
// saved zoom (cx, cy), which places the rebuilt group exactly.
//
// The view is the zoom factor, the picture's size at that zoom and where
// the table's origin lies in the window. The zoom steps let a resumed game
// scale its outlines step by step as play did (rounding included); a game
// zoomed more than kSaveMaxZoomSteps times keeps none (count 0) and is
// scaled in one step.
#ifndef SAVE_SAVE_FILE_H
#define SAVE_SAVE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

constexpr int kSaveVersion = 1;
// The most tiles a saved game may name (the program's own limit).
constexpr int kSaveMaxTiles = 65536;
constexpr int kSaveMaxZoomSteps = 10000;

struct SavedGroup {
    double x = 0, y = 0;
    double dir = 0;
    int page = 0;
    double cx = 0, cy = 0;
    std::vector<int> tiles;
};

struct SavedGame {
    uint64_t picture_hash = 0;
    long long picture_size = 0;
    std::vector<std::pair<std::string, std::string>> settings;
    int across = 0, down = 0;
    double clock = 0;
    int zoom = 20;
    int width = 0, height = 0;
    double pan_x = 0, pan_y = 0;
    std::vector<int> zoom_steps;
    std::vector<SavedGroup> groups;
};

// Why a text is not a saved game that can be used.
enum class SaveError {
    none,
    not_a_save,     // does not start like one
    other_version,  // written in another format version
    incomplete,     // ends before its check line (cut off)
    damaged,        // check sum or contents wrong
};

struct SaveProblem {
    SaveError error = SaveError::none;
    int line = 0;          // where the reader stopped, 0 when not at a line
    int version = 0;       // for other_version
    std::string what;      // a few words for the message
};

std::string write_save(const SavedGame& game);

// Reads `text` (len bytes, need not end in a zero). With check_sum 0 the
// check line must be there but its hash is not compared (the fuzz target
// reaches the records that way). Answers 1 and fills *game, or 0 and
// describes the problem. The tiles of all groups together are distinct
// and lie on the grid; every group has at least one.
int read_save(const char* text, size_t len, SavedGame* game, SaveProblem* problem, int check_sum = 1);

// "ok", "damaged (line 7: bad group)", ... for a message.
std::string describe(const SaveProblem& problem);

// XXH3 64-bit hash of bytes, and its 16 lower-case hex digits.
uint64_t hash_bytes(const void* data, size_t len);
std::string hex64(uint64_t v);

#endif
