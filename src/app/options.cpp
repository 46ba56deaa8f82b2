// The command-line parser and the usage text.
#include "app/options.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/setup_sizes.h"
#include "base/fatal.h"
#include "base/settings.h"
#include "base/x_limits.h"

namespace {

// The values each numeric option accepts: the range in which the program can
// run. A value outside it (including one beyond the range of int, and a
// real that is not a finite number) ends the program with a message naming
// the option and its range, status 0 as for an unrecognised option.
struct Range {
    const char* option;
    double lo, hi;
};

constexpr double kIntMin = INT_MIN, kIntMax = INT_MAX;

const Range kRanges[] = {
    {"-ww", 0, kMaxXSide},          // the server makes nothing wider
    {"-wh", 0, kMaxXSide},
    {"-hh", 0, kMaxXSide},
    {"-w", kIntMin, kMaxTiles},      // 0 or below: the counts are derived
    {"-h", kIntMin, kMaxTiles},
    {"-ts", kIntMin, kIntMax},
    {"-a", kIntMin, kIntMax},
    {"-side", kIntMin, kIntMax},
    {"-rand", kIntMin, kIntMax},
    {"-dist", -100, 100},            // beyond a whole cell the grid folds over
    {"-maxang", -360, 360},
    {"-shadow", 0, 255},
    {"-setup", kIntMin, kIntMax},    // below 0: no straight set-up
    {"-ftb", -10, 10},               // seconds
    {"-ftd", -10, 10},
    {"-mft", kIntMin, kIntMax},
    {"-fs", 0, 1},
    {"-ttb", -10, 10},
    {"-ttd", -10, 10},
    {"-mtt", kIntMin, kIntMax},
    {"-msr", kIntMin, 1024},         // each retry after a join nests one call deeper
    {"-mac", kIntMin, kIntMax},
};

const Range* range_of(const char* option) {
    for (const Range& r : kRanges)
        if (strcmp(r.option, option) == 0) return &r;
    return nullptr;
}

[[noreturn]] void out_of_range(const Range& r, const char* value) {
    fprintf(stderr, "*** option %s: '%s' is out of range (%.15g to %.15g)\n", r.option, value, r.lo, r.hi);
    fatal_exit(0);
}

// Decimal integer with optional leading white space and sign; reading stops
// at the first other character, and text without a number gives 0.
int int_value(const char* option, const char* text) {
    const long long v = strtoll(text, nullptr, 10);
    const Range whole_int = {option, kIntMin, kIntMax};
    const Range* r = range_of(option);
    if (!r) r = &whole_int;
    if (v < r->lo || v > r->hi) out_of_range(*r, text);
    return static_cast<int>(v);
}

double real_value(const char* option, const char* text) {
    const double v = strtod(text, nullptr);
    const Range* r = range_of(option);
    if (r && !(v >= r->lo && v <= r->hi)) out_of_range(*r, text);
    return v;
}

}  // namespace

void scan_args(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        // An option that needs a value but is the last argument is treated
        // as unrecognised: it prints the usage text, as "-h" does.
        const bool has_value = i + 1 < argc;
        const char* v = has_value ? argv[i + 1] : nullptr;
        auto is = [a](const char* name) { return strcmp(a, name) == 0; };
        auto take_int = [&](int* target) {
            if (!has_value) usage();
            *target = int_value(a, v);
            i++;
        };
        auto take_real = [&](double* target) {
            if (!has_value) usage();
            *target = real_value(a, v);
            i++;
        };
        auto take_text = [&](const char** target) {
            if (!has_value) usage();
            *target = v;
            i++;
        };

        if (is("-display")) take_text(&dispname);
        else if (is("-ww")) take_int(&width);
        else if (is("-wh") || is("-hh")) take_int(&height);
        else if (is("-w")) take_int(&dx);
        else if (is("-h") && has_value) take_int(&dy);
        else if (is("-ts")) take_int(&tile_size);
        else if (is("-r")) rotate = 1;
        else if (is("-a")) {
            take_int(&angle);
            shuffle &= ~1;
        }
        else if (is("-s")) shuffle = 0;
        else if (is("-sf")) shuffle |= 4;
        else if (is("-sa")) shuffle = 1;
        else if (is("-sp")) shuffle = 2;
        else if (is("-no_flip")) no_flip = 1;
        else if (is("-no_crop")) autocrop = 0;
        else if (is("-side")) take_int(&side_lock);
        else if (is("-rand")) take_int(&random_seed);
        else if (is("-dist")) take_int(&distortion);
        else if (is("-maxang")) take_real(&maxang);
        else if (is("-shadow")) take_int(&shadow_size);
        else if (is("-setup")) {
            take_int(&straight_setup);
            shuffle = 0;
        }
        else if (is("-file")) take_text(&filename);
        else if (is("-8")) texture_mode = 1;
        else if (is("-16")) texture_mode = 2;
        else if (is("-32")) texture_mode = 3;
        else if (is("-shm")) shared = 1;
        else if (is("-no_shm")) shared = 0;
        else if (is("-shapes")) shapes = 1;
        else if (strncmp(a, "-v", 2) == 0) verbose = 1;
        else if (is("-ftb")) take_real(&fliptimebase);
        else if (is("-ftd")) take_real(&fliptimedelta);
        else if (is("-mft")) take_int(&maxfliptiles);
        else if (is("-fs")) take_real(&flipsave);
        else if (is("-ttb")) take_real(&turntimebase);
        else if (is("-ttd")) take_real(&turntimedelta);
        else if (is("-mtt")) take_int(&maxturntiles);
        else if (is("-msr")) take_int(&maxsnapretries);
        else if (is("-mac")) take_int(&minadjustcount);
        else if (is("-no_anim")) {
            maxfliptiles = 0;
            maxturntiles = 0;
        }
        else usage();
    }
}

void usage() {
    printf("usage  : tessel [<options>]\n");
    printf("\n");
    printf("options: -file <file>: use gif-image in <file>\n");
    printf("         -w  <n>     : number of tiles in x direction\n");
    printf("         -h  <n>     : number of tiles in y direction\n");
    printf("         -ts <n>     : set average tile size\n");
    printf("         -ww <n>     : width of image\n");
    printf("         -wh <n>     : height of image\n");
    printf("         -side <n>   : lock side <n> only\n");
    printf("         -no_flip    : no automatic flip of landscape images\n");
    printf("         -no_crop    : do not crop images\n");
    printf("         -shapes     : use shape extension to draw on desktop\n");
    printf("         -no_anim    : don't animate rotation and flipping of tiles\n");
    if (verbose) {
        printf("additional options for debugging:\n");
        printf("         -a  <n>    : startup angle\n");
        printf("         -s         : shuffle tiles\n");
        printf("         -sf        : full shuffle\n");
        printf("         -sa        : shuffle angles\n");
        printf("         -sp        : shuffle positions\n");
        printf("         -r         : rotation demo\n");
        printf("         -8 -16 -32 : manually select optimized texture mapping routine\n");
        printf("         -dist <n>  : distortion percentage\n");
        printf("         -maxang <n>: maximum rotation angle at startup\n");
        printf("         -rand <n>  : seed for random generator\n");
        printf("         -shadow <n>: pixels of shadowed border\n");
        printf("         -setup <n> : straight setup with offset <n>\n");
        printf("         -ftb <t>   : set flip time base                        (%g)\n", fliptimebase);
        printf("         -ftd <t>   : set flip time delta (for aditional tiles) (%g)\n", fliptimedelta);
        printf("         -mft <t>   : maximun number of flip tiles              (%d)\n", maxfliptiles);
        printf("         -fs <t>    : set value, when to stop the flip          (%g)\n", flipsave);
        printf("         -ttb <t>   : set turn time base                        (%g)\n", turntimebase);
        printf("         -ttd <t>   : set turn time delta (for aditional tiles) (%g)\n", turntimedelta);
        printf("         -mtt <t>   : maximun number of flip tiles              (%d)\n", maxturntiles);
        printf("         -msr <t>   : maximun number snap retries               (%d)\n", maxsnapretries);
        printf("         -mac <t>   : minimum number of tiles for adjustment    (%d)\n", minadjustcount);
    }
    printf("\ncontrols:\n");
    printf("\n");
    printf("click left:              rotate 90 degrees left\n");
    printf("click right:             rotate 90 degrees right\n");
    printf("click middle:            flip tile to backside on double sided puzzle\n");
    printf("drag left:               drag with automatic rotation\n");
    printf("drag middle:             straight drag\n");
    printf("drag left+middle:        pause rotator drag for a straight drag\n");
    printf("drag middle+left:        pause straight drag for a static rotation\n");
    printf("drag middle+click left:  rotate 90 degrees left during straight drag\n");
    printf("drag middle+click right: rotate 90 degrees right during straight drag\n");
    printf("CTRL + click left:       (same as click middle)\n");
    printf("\n");
    printf("\n");
    fatal_exit(0);
}
