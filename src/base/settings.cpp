#include "base/settings.h"

int texture_mode;
int zoom_factor;
int win_size_x, win_size_y;
int offx, offy;
int width, height;
int dx, dy;
int tile_size;
int shuffle;
int side_lock;
int shared;
int shapes;
volatile int quit;
int random_seed;
int distortion;
double maxang;
int shadow_size;
int straight_setup;
int no_flip;
int autocrop;
double fliptimebase;
double fliptimedelta;
int maxfliptiles;
int minadjustcount;
double flipsave;
double turntimebase;
double turntimedelta;
int maxturntiles;
int maxsnapretries;
const char* dispname;
const char* filename;
int verbose;
int rotate;
int angle;
int resume_game;

static char def_name[] = "mosaik";
static char def_file_opt[] = "-file";
static char def_file[] = TESSEL_DEFAULT_PICTURE;
char* def_argv[4] = {def_name, def_file_opt, def_file, nullptr};

void reset_settings() {
    texture_mode = 0;
    zoom_factor = 20;
    win_size_x = 100;
    win_size_y = 100;
    offx = 0;
    offy = 0;
    width = 0;
    height = 0;
    dx = 0;
    dy = 0;
    tile_size = 0;
    shuffle = 3;
    side_lock = -1;
    shared = 1;
    shapes = 0;
    quit = 0;
    random_seed = 0;
    distortion = 20;
    maxang = 45.0;
    shadow_size = 1;
    straight_setup = -1;
    no_flip = 0;
    autocrop = 1;
    fliptimebase = 0.07;
    fliptimedelta = 0.02;
    maxfliptiles = 8;
    minadjustcount = 4;
    flipsave = 0.2;
    turntimebase = 0.15;
    turntimedelta = 0.02;
    maxturntiles = 5;
    maxsnapretries = 1;
    dispname = "";
    filename = TESSEL_DEFAULT_PICTURE;
    verbose = 0;
    rotate = 0;
    angle = 0;
    resume_game = 0;
}

// The defaults hold before main runs, as for any initialised global.
static const bool settings_ready = (reset_settings(), true);
