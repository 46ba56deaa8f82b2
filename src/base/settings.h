// Every tunable value of tessel is a plain global with a built-in default.
// The command line (and later the option text of a picture) overrides them.
#ifndef BASE_SETTINGS_H
#define BASE_SETTINGS_H

#ifndef TESSEL_DEFAULT_PICTURE
#define TESSEL_DEFAULT_PICTURE "/XFree86/lib/X11/xfree86.gif"
#endif

extern int texture_mode;
extern int zoom_factor;
extern int win_size_x, win_size_y;
extern int offx, offy;
extern int width, height;
extern int dx, dy;
extern int tile_size;
extern int shuffle;
extern int side_lock;
extern int shared;
extern int shapes;
extern volatile int quit;
extern int random_seed;
extern int distortion;
extern double maxang;
extern int shadow_size;
extern int straight_setup;
extern int no_flip;
extern int autocrop;
extern double fliptimebase;
extern double fliptimedelta;
extern int maxfliptiles;
extern int minadjustcount;
extern double flipsave;
extern double turntimebase;
extern double turntimedelta;
extern int maxturntiles;
extern int maxsnapretries;
extern const char* dispname;
extern const char* filename;
extern int verbose;
extern int rotate;
extern int angle;
// 1: go on with the saved game of this picture and these settings (-resume).
extern int resume_game;

// Used in place of the real arguments when the program gets none.
extern char* def_argv[4];

// Puts every setting back to its built-in default (tests run several
// configurations in one process).
void reset_settings();

#endif
