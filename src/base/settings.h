// Every tunable value of tessel is a plain global with a built-in default.
// The command line (and later the option text of a picture) overrides them.
#ifndef BASE_SETTINGS_H
#define BASE_SETTINGS_H

#ifndef TESSEL_DEFAULT_PICTURE
#define TESSEL_DEFAULT_PICTURE "/XFree86/lib/X11/xfree86.gif"
#endif

// The settings, one row each, in declaration order:
//   X(type, name, default, option, meaning)
// The declarations below, the definitions, reset_settings() and the parser
// entries of scan_args() (app/options.cpp) all come from this list. The
// option column says which words set the value:
//   no_option           no word: only the program sets it
//   value("-w")         the word takes the next argument as the value
//   flag("-r", 1)       the word alone stores the constant
//   special("-8 -16")   words with another effect, handled in app/options.cpp
// and value(...).also("-hh") names further special words for a setting.
#define TESSEL_SETTINGS(X)                                                                           \
    X(int, texture_mode, 0, special("-8 -16 -32"),                                                    \
      "texture mapper: 1, 2 or 4 bytes per pixel (-8, -16, -32); 0 = chosen from the screen depth")   \
    X(int, zoom_factor, 20, no_option, "zoom of the table; 20 shows the picture at width x height")   \
    X(int, win_size_x, 100, no_option, "play area width in pixels: set at start-up and on resizing")  \
    X(int, win_size_y, 100, no_option, "play area height in pixels: set at start-up and on resizing") \
    X(int, offx, 0, no_option, "horizontal gap between tiles in the first layout, set at start-up")   \
    X(int, offy, 0, no_option, "vertical gap between tiles in the first layout, set at start-up")     \
    X(int, width, 0, value("-ww"), "picture width in pixels after scaling; 0 = from the picture")     \
    X(int, height, 0, value("-wh").also("-hh"),                                                       \
      "picture height in pixels after scaling; 0 = from the picture")                                 \
    X(int, dx, 0, value("-w"), "tiles across; 0 = derived from the picture")                          \
    X(int, dy, 0, value("-h"), "tiles down; 0 = derived from the picture")                            \
    X(int, tile_size, 0, value("-ts"),                                                                \
      "requested average tile edge in pixels; after start-up width / dx, used by the join test")      \
    X(int, shuffle, 3, special("-s -sf -sa -sp -a -setup"),                                           \
      "scattering bits: 1 = random start angles, 2 = permuted places, 4 = random places")             \
    X(int, side_lock, -1, value("-side"),                                                             \
      "start page of a two-sided puzzle: -1 = random per tile, 1 = all turned, else none turned")     \
    X(int, shared, 1, special("-shm -no_shm"), "recorded only; nothing reads it")                     \
    X(int, shapes, 0, flag("-shapes", 1), "1 = every tile is a shaped window on the desktop")         \
    X(volatile int, quit, 0, no_option, "1 ends the main loop")                                       \
    X(int, random_seed, 0, value("-rand"), "seed of the program's own random generator")              \
    X(int, distortion, 20, value("-dist"), "grid distortion in percent of a cell")                    \
    X(double, maxang, 45.0, value("-maxang"), "largest random tilt of a tile at start, in degrees")   \
    X(int, shadow_size, 1, value("-shadow"), "width in pixels of the shadowed tile border")           \
    X(int, straight_setup, -1, special("-setup"),                                                     \
      "below 0 off; else tiles start in solved order this many pixels apart")                         \
    X(int, no_flip, 0, flag("-no_flip", 1), "1 = landscape pictures are not turned upright")          \
    X(int, autocrop, 1, flag("-no_crop", 0), "1 = uniform borders are cropped off the picture")       \
    X(double, fliptimebase, 0.07, value("-ftb"), "flip animation: base time in seconds")              \
    X(double, fliptimedelta, 0.02, value("-ftd"), "flip animation: seconds added per further tile")   \
    X(int, maxfliptiles, 8, value("-mft").also("-no_anim"),                                           \
      "flip animation: most tiles that are animated; -no_anim sets 0")                                \
    X(int, minadjustcount, 4, value("-mac"), "fewest tiles for the automatic direction adjustment")   \
    X(double, flipsave, 0.2, value("-fs"), "flip animation: squash value at which the flip stops")    \
    X(double, turntimebase, 0.15, value("-ttb"), "turn animation: base time in seconds")              \
    X(double, turntimedelta, 0.02, value("-ttd"), "turn animation: seconds added per further tile")   \
    X(int, maxturntiles, 5, value("-mtt").also("-no_anim"),                                           \
      "turn animation: most tiles that are animated; -no_anim sets 0")                                \
    X(int, maxsnapretries, 1, value("-msr"), "how many further joins are tried after a join")         \
    X(const char*, dispname, "", value("-display"), "display to open; empty = $DISPLAY")              \
    X(const char*, filename, TESSEL_DEFAULT_PICTURE, value("-file"), "GIF picture to load")           \
    X(int, verbose, 0, special("-v"),                                                                 \
      "1 = diagnostics and the debugging options in the usage text; any word beginning with -v")      \
    X(int, rotate, 0, flag("-r", 1), "1 = rotation demonstration after the first exposure")           \
    X(int, angle, 0, special("-a"), "start angle in degrees when start angles are not random")

#define TESSEL_DECLARE_SETTING(type, name, initial, option, meaning) extern type name;
TESSEL_SETTINGS(TESSEL_DECLARE_SETTING)
#undef TESSEL_DECLARE_SETTING

// Used in place of the real arguments when the program gets none.
extern char* def_argv[4];

// Puts every setting back to its built-in default (tests run several
// configurations in one process).
void reset_settings();

#endif
