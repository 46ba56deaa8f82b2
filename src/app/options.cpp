// The command-line parser and the usage text.
#include "app/options.h"

#include <climits>
#include <cmath>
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
    {"-dist", -100, 100},            // beyond a whole cell the grid folds over
    {"-maxang", -360, 360},
    {"-shadow", 0, 255},
    {"-ftb", -10, 10},               // seconds
    {"-ftd", -10, 10},
    {"-fs", 0, 1},
    {"-ttb", -10, 10},
    {"-ttd", -10, 10},
    {"-msr", kIntMin, 1024},         // each retry after a join nests one call deeper
};

// The option word whose value is being read.
const char* current_word = "";

Range range_of(const char* option) {
    for (const Range& r : kRanges)
        if (strcmp(r.option, option) == 0) return r;
    return {option, kIntMin, kIntMax};  // any int; a real any finite number
}

[[noreturn]] void out_of_range(const Range& r, const char* value) {
    fprintf(stderr, "*** option %s: '%s' is out of range (%.15g to %.15g)\n", r.option, value, r.lo, r.hi);
    fatal_exit(0);
}

// Decimal integer with optional leading white space and sign; reading stops
// at the first other character, and text without a number gives 0.
int int_value(const char* text) {
    const long long v = strtoll(text, nullptr, 10);
    const Range r = range_of(current_word);
    if (v < r.lo || v > r.hi) out_of_range(r, text);
    return static_cast<int>(v);
}

double real_value(const char* text) {
    const double v = strtod(text, nullptr);
    const Range r = range_of(current_word);
    const bool listed = r.lo != kIntMin || r.hi != kIntMax;
    if (listed ? !(v >= r.lo && v <= r.hi) : !std::isfinite(v)) out_of_range(r, text);
    return v;
}

// The option column of the settings table (base/settings.h).
struct NoOption {};
struct Value {  // the word takes the next argument as the value
    const char* word;
    // Further words of the setting are handled in kSpecialOptions below.
    constexpr Value also(const char*) const { return *this; }
};
struct Flag {  // the word alone stores the constant
    const char* word;
    int constant;
};
struct Special {};  // words with another effect: kSpecialOptions below

constexpr NoOption no_option{};
constexpr Value value(const char* word) { return {word}; }
constexpr Flag flag(const char* word, int constant) { return {word, constant}; }
constexpr Special special(const char*) { return {}; }

constexpr const char* entry_word(Value o) { return o.word; }
constexpr const char* entry_word(Flag o) { return o.word; }
template <class Option>
constexpr const char* entry_word(Option) { return nullptr; }

constexpr bool takes_value(Value) { return true; }
template <class Option>
constexpr bool takes_value(Option) { return false; }

void store(int& setting, Value, const char* v) { setting = int_value(v); }
void store(double& setting, Value, const char* v) { setting = real_value(v); }
void store(const char*& setting, Value, const char* v) { setting = v; }
void store(int& setting, Flag o, const char*) { setting = o.constant; }
template <class T, class Option>
void store(T&, Option, const char*) {}

struct Option {
    const char* word;  // nullptr: a row without an entry of its own
    bool takes_value;
    void (*apply)(const char* value);  // value is nullptr for a word alone
};

// One entry per value or flag row of the settings table.
#define TESSEL_SETTING_OPTION(type, name, initial, option, meaning) \
    Option{entry_word(option), takes_value(option), [](const char* v) { store(name, option, v); }},
constexpr Option kSettingOptions[] = {TESSEL_SETTINGS(TESSEL_SETTING_OPTION)};
#undef TESSEL_SETTING_OPTION

// Options that set more than one value, add to a value, or are a second
// word for a setting. Each is named in the option column of what it sets.
constexpr Option kSpecialOptions[] = {
    {"-hh", true, [](const char* v) { height = int_value(v); }},
    {"-a", true, [](const char* v) { angle = int_value(v); shuffle &= ~1; }},
    {"-s", false, [](const char*) { shuffle = 0; }},
    {"-sf", false, [](const char*) { shuffle |= 4; }},
    {"-sa", false, [](const char*) { shuffle = 1; }},
    {"-sp", false, [](const char*) { shuffle = 2; }},
    {"-setup", true, [](const char* v) { straight_setup = int_value(v); shuffle = 0; }},
    {"-8", false, [](const char*) { texture_mode = 1; }},
    {"-16", false, [](const char*) { texture_mode = 2; }},
    {"-32", false, [](const char*) { texture_mode = 3; }},
    {"-shm", false, [](const char*) { shared = 1; }},
    {"-no_shm", false, [](const char*) { shared = 0; }},
    {"-no_anim", false, [](const char*) { maxfliptiles = 0; maxturntiles = 0; }},
};

// Every argument beginning with these two characters switches on verbose.
constexpr char kVerbosePrefix[] = "-v";

constexpr bool same(const char* a, const char* b) {
    while (*a && *a == *b) a++, b++;
    return *a == *b;
}

// Each word reaches exactly one entry: none is listed twice, and none is
// hidden by the verbose prefix.
constexpr bool words_unambiguous() {
    const Option* lists[2] = {kSettingOptions, kSpecialOptions};
    const size_t sizes[2] = {sizeof kSettingOptions / sizeof(Option), sizeof kSpecialOptions / sizeof(Option)};
    for (int l = 0; l < 2; l++)
        for (size_t i = 0; i < sizes[l]; i++) {
            const char* w = lists[l][i].word;
            if (!w) continue;
            if (w[0] == kVerbosePrefix[0] && w[1] == kVerbosePrefix[1]) return false;
            for (int m = l; m < 2; m++)
                for (size_t j = m == l ? i + 1 : 0; j < sizes[m]; j++)
                    if (lists[m][j].word && same(w, lists[m][j].word)) return false;
        }
    return true;
}
static_assert(words_unambiguous(), "an option word is used twice or begins with -v");

const Option* find_option(const char* word) {
    for (const Option& o : kSettingOptions)
        if (o.word && strcmp(o.word, word) == 0) return &o;
    for (const Option& o : kSpecialOptions)
        if (strcmp(o.word, word) == 0) return &o;
    return nullptr;
}

}  // namespace

void scan_args(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (const Option* o = find_option(a)) {
            // An option that needs a value but is the last argument is not
            // understood: it prints the usage text, as an unknown word does.
            if (o->takes_value && i + 1 >= argc) usage();
            current_word = a;
            o->apply(o->takes_value ? argv[++i] : nullptr);
        } else if (strncmp(a, kVerbosePrefix, 2) == 0) {
            verbose = 1;
        } else {
            usage();
        }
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
    printf("         -resume     : go on with the saved game of this picture\n");
    // The formats a picture may be in.
    printf("pictures: GIF, PNG, JPEG or WebP, told apart by their first bytes\n");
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
