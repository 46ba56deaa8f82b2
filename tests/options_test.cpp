// The command line: what each option sets, the order options act in, and
// the usage text, byte for byte, for arguments that are not understood.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "app/options.h"
#include "base/settings.h"
#include "support/fatal_catch.h"
#include "support/xserver.h"

namespace {

// Tests compare whole strings, so each space, spelling and newline in these three blocks has to
// match what the program prints. A new option or a reworded line in the program's usage text needs
// the same edit here. usage_text joins the blocks in printing order.
const char kUsageHead[] =
    "usage  : tessel [<options>]\n"
    "\n"
    "options: -file <file>: use gif-image in <file>\n"
    "         -w  <n>     : number of tiles in x direction\n"
    "         -h  <n>     : number of tiles in y direction\n"
    "         -ts <n>     : set average tile size\n"
    "         -ww <n>     : width of image\n"
    "         -wh <n>     : height of image\n"
    "         -side <n>   : lock side <n> only\n"
    "         -no_flip    : no automatic flip of landscape images\n"
    "         -no_crop    : do not crop images\n"
    "         -shapes     : use shape extension to draw on desktop\n"
    "         -no_anim    : don't animate rotation and flipping of tiles\n"
    "         -resume     : go on with the saved game of this picture\n"
    "pictures: GIF, PNG, JPEG or WebP, told apart by their first bytes\n";

// The figures in parentheses on the last nine lines are current settings, not fixed text. Those
// given here are the values that hold when no option changes them, so a changed default must be
// changed here too. A test that sets -ftb or -mft first has to patch its copy of the text.
const char kUsageDebug[] =
    "additional options for debugging:\n"
    "         -a  <n>    : startup angle\n"
    "         -s         : shuffle tiles\n"
    "         -sf        : full shuffle\n"
    "         -sa        : shuffle angles\n"
    "         -sp        : shuffle positions\n"
    "         -r         : rotation demo\n"
    "         -8 -16 -32 : manually select optimized texture mapping routine\n"
    "         -dist <n>  : distortion percentage\n"
    "         -maxang <n>: maximum rotation angle at startup\n"
    "         -rand <n>  : seed for random generator\n"
    "         -shadow <n>: pixels of shadowed border\n"
    "         -setup <n> : straight setup with offset <n>\n"
    "         -ftb <t>   : set flip time base                        (0.07)\n"
    "         -ftd <t>   : set flip time delta (for aditional tiles) (0.02)\n"
    "         -mft <t>   : maximun number of flip tiles              (8)\n"
    "         -fs <t>    : set value, when to stop the flip          (0.2)\n"
    "         -ttb <t>   : set turn time base                        (0.15)\n"
    "         -ttd <t>   : set turn time delta (for aditional tiles) (0.02)\n"
    "         -mtt <t>   : maximun number of flip tiles              (5)\n"
    "         -msr <t>   : maximun number snap retries               (1)\n"
    "         -mac <t>   : minimum number of tiles for adjustment    (4)\n";

// The leading newline makes the blank line before "controls:". It belongs to this block because
// the block may follow either the head or the debugging part.
const char kUsageTail[] =
    "\ncontrols:\n"
    "\n"
    "click left:              rotate 90 degrees left\n"
    "click right:             rotate 90 degrees right\n"
    "click middle:            flip tile to backside on double sided puzzle\n"
    "drag left:               drag with automatic rotation\n"
    "drag middle:             straight drag\n"
    "drag left+middle:        pause rotator drag for a straight drag\n"
    "drag middle+left:        pause straight drag for a static rotation\n"
    "drag middle+click left:  rotate 90 degrees left during straight drag\n"
    "drag middle+click right: rotate 90 degrees right during straight drag\n"
    "CTRL + click left:       (same as click middle)\n"
    "\n"
    "\n";

// Expected output for a run that stops at an argument it does not understand. Pass true when -v or
// -verbose was read before that argument, since only then does the debugging block appear between
// head and tail.
std::string usage_text(bool debug) {
    // The first operand is made a std::string so that + joins text; two plain character arrays
    // cannot be added.
    return std::string(kUsageHead) + (debug ? kUsageDebug : "") + kUsageTail;
}

// Runs scan_args in-process on the words (argv[0] is added). The words stay
// alive until the next call, as text settings point at them.
void scan(const std::vector<std::string>& args) {
    // Static, because filename and dispname keep pointers into these strings after scan returns.
    // The next call replaces the strings, so callers that loop run reset_settings before each scan
    // rather than read old text settings.
    static std::vector<std::string> words;
    words = args;
    // This has to come before the pointers are collected: inserting at the front moves the other
    // strings, and a short string may keep its characters inside the object, so earlier c_str()
    // pointers would no longer hold.
    words.insert(words.begin(), "tessel");
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    // The list ends with a null pointer, as argv does in main, but the count passed below leaves
    // it out. For {"-w", "7"} the count is 3 and argv has 4 entries.
    argv.push_back(nullptr);
    scan_args(static_cast<int>(words.size()), argv.data());
}

// An unexpected end of the program fails the test instead of ending the
// test program quietly with status 0.
class ScanArgs : public ::testing::Test {
protected:
    // scan_args writes to global settings that all tests in this process share, so each test
    // starts with a reset. The hook makes a fatal end throw, which lets CatchFatal report it as a
    // result while the test program keeps running.
    void SetUp() override {
        reset_settings();
        set_fatal_hook(tessel_test::throw_fatal_end);
    }
    // Undoes both steps of SetUp, so that neither the throwing hook nor changed settings carry
    // over into tests that do not use this fixture.
    void TearDown() override {
        set_fatal_hook(nullptr);
        reset_settings();
    }
};

// One row of the table below. The check is a function because it must read the globals after the
// scan, not while the table is built; what labels a failure, since a function has no readable form
// to print.
struct SettingCase {
    std::vector<std::string> args;
    std::function<bool()> holds;
    const char* what;
};

TEST_F(ScanArgs, OptionsSetTheirSettings) {
    // Real numbers are compared with == on purpose: 12.5, 0.25 and 0.125 are exact in binary, and
    // "1e-2" has to round to the same value as the literal 0.01. Rows with several options show
    // that they act from left to right: -no_anim sets both tile limits to 0, then -mft 3 raises
    // only the flip limit. The -v rows show that whatever follows the v is accepted.
    const SettingCase cases[] = {
        {{"-display", ":7"}, [] { return std::string(dispname) == ":7"; }, "display"},
        {{"-ww", "640"}, [] { return width == 640; }, "width"},
        {{"-wh", "480"}, [] { return height == 480; }, "height by -wh"},
        {{"-hh", "33"}, [] { return height == 33; }, "height by -hh"},
        {{"-w", "7"}, [] { return dx == 7; }, "tiles across"},
        {{"-h", "5"}, [] { return dy == 5; }, "tiles down"},
        {{"-ts", "90"}, [] { return tile_size == 90; }, "tile size"},
        {{"-r"}, [] { return rotate == 1; }, "rotation demo"},
        {{"-no_flip"}, [] { return no_flip == 1; }, "no flip"},
        {{"-no_crop"}, [] { return autocrop == 0; }, "no crop"},
        {{"-side", "1"}, [] { return side_lock == 1; }, "side lock"},
        {{"-rand", "-12"}, [] { return random_seed == -12; }, "seed"},
        {{"-dist", "35"}, [] { return distortion == 35; }, "distortion"},
        {{"-maxang", "12.5"}, [] { return maxang == 12.5; }, "max angle"},
        {{"-shadow", "3"}, [] { return shadow_size == 3; }, "shadow"},
        {{"-file", "x.gif"}, [] { return std::string(filename) == "x.gif"; }, "file"},
        {{"-8"}, [] { return texture_mode == 1; }, "mode 1"},
        {{"-16"}, [] { return texture_mode == 2; }, "mode 2"},
        {{"-32"}, [] { return texture_mode == 3; }, "mode 3"},
        {{"-no_shm"}, [] { return shared == 0; }, "no shm"},
        {{"-no_shm", "-shm"}, [] { return shared == 1; }, "shm again"},
        {{"-shapes"}, [] { return shapes == 1; }, "shapes"},
        {{"-verbose"}, [] { return verbose == 1; }, "-verbose"},
        {{"-v"}, [] { return verbose == 1; }, "bare -v"},
        {{"-vanything"}, [] { return verbose == 1; }, "-v with anything"},
        {{"-ftb", "0.5"}, [] { return fliptimebase == 0.5; }, "flip time base"},
        {{"-ftd", "1e-2"}, [] { return fliptimedelta == 0.01; }, "flip time delta"},
        {{"-mft", "3"}, [] { return maxfliptiles == 3; }, "max flip tiles"},
        {{"-fs", "0.25"}, [] { return flipsave == 0.25; }, "flip save"},
        {{"-ttb", "2"}, [] { return turntimebase == 2.0; }, "turn time base"},
        {{"-ttd", "0.125"}, [] { return turntimedelta == 0.125; }, "turn time delta"},
        {{"-mtt", "9"}, [] { return maxturntiles == 9; }, "max turn tiles"},
        {{"-msr", "4"}, [] { return maxsnapretries == 4; }, "snap retries"},
        {{"-mac", "2"}, [] { return minadjustcount == 2; }, "adjust count"},
        {{"-resume"}, [] { return resume_game == 1; }, "resume"},
        {{"-no_anim"}, [] { return maxfliptiles == 0 && maxturntiles == 0; }, "no animation"},
        {{"-no_anim", "-mft", "3"}, [] { return maxfliptiles == 3 && maxturntiles == 0; }, "later option wins"},
        {{"-w", "3", "-w", "8"}, [] { return dx == 8; }, "repeated option"},
        // Numbers are read like atoi/atof: leading blanks, sign, stop at junk.
        {{"-w", "  12abc"}, [] { return dx == 12; }, "number with trailing text"},
        {{"-w", "abc"}, [] { return dx == 0; }, "no number"},
        {{"-maxang", "junk"}, [] { return maxang == 0.0; }, "no real"},
        // The ends of the ranges are accepted.
        {{"-ww", "32767", "-wh", "0"}, [] { return width == 32767 && height == 0; }, "largest width"},
        {{"-w", "-2147483648", "-h", "65536"}, [] { return dx == INT_MIN && dy == 65536; }, "tile counts"},
        {{"-dist", "-100", "-shadow", "255"}, [] { return distortion == -100 && shadow_size == 255; }, "ends"},
        {{"-ttb", "10", "-ftd", "-10"}, [] { return turntimebase == 10 && fliptimedelta == -10; }, "times"},
        {{"-setup", "2147483647", "-msr", "1024"}, [] { return straight_setup == INT_MAX && maxsnapretries == 1024; },
         "setup and retries"},
        {{}, [] { return shuffle == 3 && dy == 0 && verbose == 0; }, "nothing changes"},
    };
    for (const auto& c : cases) {
        // Without this reset a row could pass on a value left by an earlier one, for example
        // verbose == 1 in the three rows that follow each other.
        reset_settings();
        scan(c.args);
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

TEST_F(ScanArgs, ShuffleOptionsCombineInOrder) {
    // The expected values bear the names of the globals they are compared with. A straight_setup
    // of -1 is the value when no -setup was given.
    struct Case {
        std::vector<std::string> args;
        int shuffle, angle, straight_setup;
    };
    // The rows fit a set of bits: 1 for angles, 2 for positions, 4 for full shuffle, starting at
    // 3. -sf adds 4, so 3 becomes 7 and, after -sa, 1 becomes 5. -sa sets the whole value to 1,
    // which drops the 4 of an earlier -sf. -a takes away bit 1, giving 2 from 3 or 0 from 1. -s
    // and -setup leave 0, yet a later -sa still sets 1 and keeps the setup offset.
    const Case cases[] = {
        {{}, 3, 0, -1},
        {{"-s"}, 0, 0, -1},
        {{"-sf"}, 7, 0, -1},
        {{"-sa", "-sf"}, 5, 0, -1},
        {{"-sf", "-sa"}, 1, 0, -1},
        {{"-sp"}, 2, 0, -1},
        {{"-a", "30"}, 2, 30, -1},
        {{"-a", "30", "-sa"}, 1, 30, -1},
        {{"-sa", "-a", "90"}, 0, 90, -1},
        {{"-setup", "4"}, 0, 0, 4},
        {{"-setup", "4", "-sa"}, 1, 0, 4},
        {{"-sa", "-setup", "4"}, 0, 0, 4},
        {{"-s", "-sf"}, 4, 0, -1},
    };
    for (const auto& c : cases) {
        reset_settings();
        scan(c.args);
        // All words of the row go into the label, because rows such as "-sa -sf" and "-sf -sa"
        // differ only in order.
        std::string what;
        for (auto& a : c.args) what += a + " ";
        EXPECT_EQ(shuffle, c.shuffle) << what;
        EXPECT_EQ(angle, c.angle) << what;
        EXPECT_EQ(straight_setup, c.straight_setup) << what;
    }
}

TEST_F(ScanArgs, TextSettingsPointAtTheArguments) {
    // The words are held here rather than passed through scan, because the test needs the argv
    // entries themselves to compare with.
    std::vector<std::string> words = {"tessel", "-file", "pic.gif", "-display", ":3"};
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    scan_args(static_cast<int>(argv.size()), argv.data());
    // For C strings EXPECT_EQ compares addresses, not characters. An equal copy of "pic.gif" would
    // fail, which is the point: the setting must be the argument itself.
    EXPECT_EQ(filename, argv[2]);
    EXPECT_EQ(dispname, argv[4]);
}

TEST_F(ScanArgs, UnknownOrIncompleteArgumentsEndWithStatusZero) {
    // A lone "-h" is the height option without its value, not a request for help. In {"-w", "3",
    // "-h"} the 3 is used up by -w, so -h again stands last. An empty word and "verbose" without
    // its dash are unknown too.
    const std::vector<std::vector<std::string>> cases = {
        {"-x"}, {""}, {"-h"}, {"-w", "3", "-h"}, {"-file"}, {"-maxang"}, {"verbose"},
    };
    for (const auto& c : cases) {
        reset_settings();
        // Googletest allows one capture of standard output at a time, so each turn must fetch its
        // text before the next begins. CatchFatal takes in the thrown end, so the fetch below is
        // reached.
        testing::internal::CaptureStdout();
        const tessel_test::FatalResult r = tessel_test::CatchFatal([&] { scan(c); });
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(r.ended) << c.back();
        EXPECT_EQ(r.status, 0) << c.back();
        // The short text is right for each row, as none sets verbose and the reset has cleared it.
        EXPECT_EQ(printed, usage_text(false)) << c.back();
    }
}

// A value outside the range in which the program can run ends it with one
// line naming the option and its range, and status 0.
TEST_F(ScanArgs, ValuesOutsideTheirRangeAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Many rows sit one step past a limit, such as 32768 and 65537, while OptionsSetTheirSettings
    // accepts the limits themselves. 99999999999 does not fit in 32 bits and must be refused, not
    // wrapped into range. "nan" compares false with both limits, so a check that only asks "below
    // or above" would let it through. The message repeats the word as typed, not the number read
    // from it.
    const Case cases[] = {
        {{"-ww", "32768"}, "*** option -ww: '32768' is out of range (0 to 32767)\n"},
        {{"-wh", "1100000000"}, "*** option -wh: '1100000000' is out of range (0 to 32767)\n"},
        {{"-hh", "-1"}, "*** option -hh: '-1' is out of range (0 to 32767)\n"},
        {{"-w", "99999999999"}, "*** option -w: '99999999999' is out of range (-2147483648 to 65536)\n"},
        {{"-h", "65537"}, "*** option -h: '65537' is out of range (-2147483648 to 65536)\n"},
        {{"-rand", "-2147483649"}, "*** option -rand: '-2147483649' is out of range (-2147483648 to 2147483647)\n"},
        {{"-dist", "2147483647"}, "*** option -dist: '2147483647' is out of range (-100 to 100)\n"},
        {{"-dist", "65536"}, "*** option -dist: '65536' is out of range (-100 to 100)\n"},
        {{"-shadow", "100000"}, "*** option -shadow: '100000' is out of range (0 to 255)\n"},
        {{"-maxang", "nan"}, "*** option -maxang: 'nan' is out of range (-360 to 360)\n"},
        {{"-ttb", "inf"}, "*** option -ttb: 'inf' is out of range (-10 to 10)\n"},
        {{"-ftb", "1e9"}, "*** option -ftb: '1e9' is out of range (-10 to 10)\n"},
        {{"-ttd", "-11"}, "*** option -ttd: '-11' is out of range (-10 to 10)\n"},
        {{"-ftd", "1e300"}, "*** option -ftd: '1e300' is out of range (-10 to 10)\n"},
        {{"-fs", "1.5"}, "*** option -fs: '1.5' is out of range (0 to 1)\n"},
        {{"-msr", "100000"}, "*** option -msr: '100000' is out of range (-2147483648 to 1024)\n"},
        // The options before the bad value have acted; the message names the bad one.
        {{"-w", "3", "-shadow", "-5"}, "*** option -shadow: '-5' is out of range (0 to 255)\n"},
    };
    for (const auto& c : cases) {
        reset_settings();
        testing::internal::CaptureStdout();
        const tessel_test::FatalResult r = tessel_test::CatchFatal([&] { scan(c.args); });
        const std::string out = testing::internal::GetCapturedStdout();
        // The label is the first word of the row, so a failure in the last row is shown as -w
        // although -shadow is the option refused.
        EXPECT_TRUE(r.ended) << c.args[0];
        EXPECT_EQ(r.err, c.message) << c.args[0];
        EXPECT_EQ(r.status, 0) << c.args[0];
        // The refusal goes to the error text alone; standard output stays empty, so no usage text
        // comes with it.
        EXPECT_EQ(out, "") << c.args[0];
    }
}

// Through the program itself: the text on standard output and the status.
struct UsageRun {
    std::vector<std::string> args;
    bool debug;
};

TEST(Usage, PrintedByteForByteByTheProgram) {
    const UsageRun runs[] = {
        {{"-nonsense"}, false},
        {{"-verbose", "-nonsense"}, true},
        {{"-nonsense", "-verbose"}, false},
        {{"-v", "-ftb", "0.5", "-mft", "3", "-x"}, true},
        {{"-h"}, false},
        {{"-w", "4", "-h"}, false},
        {{""}, false},
    };
    for (const auto& r : runs) {
        tessel_test::TesselRun run(nullptr, r.args);
        // ASSERT leaves the whole test, so a run that does not exit is not asked for its status
        // and output, and the remaining rows are skipped.
        ASSERT_TRUE(run.wait_exit());
        std::string what = r.args.front() + " ... " + r.args.back();
        EXPECT_EQ(run.status(), 0) << what;
        std::string want = usage_text(r.debug);
        // Six words pick out the row with -ftb 0.5 and -mft 3. Another row of six words would get
        // the same replacements, so this condition must change if one is added.
        if (r.args.size() == 6) {
            // The debugging block shows the values in force at that moment.
            auto replace = [&](const std::string& from, const std::string& to) {
                size_t at = want.find(from);
                // Stops before replace is called with npos, which would throw. ASSERT returns only
                // from the lambda here; the test itself goes on and then compares the unpatched
                // text.
                ASSERT_NE(at, std::string::npos);
                want.replace(at, from.size(), to);
            };
            replace("flip time base                        (0.07)", "flip time base                        (0.5)");
            // The "(8)" is part of the search because the -mtt line also reads "flip tiles", with
            // (5) after it, and must stay as it is.
            replace("flip tiles              (8)", "flip tiles              (3)");
        }
        EXPECT_EQ(run.out(), want) << what;
        EXPECT_EQ(run.err(), "") << what;
    }
}

// A value option as the last argument is not understood: it prints the
// usage text instead of reading past the arguments.
TEST(Usage, ValueOptionWithoutValueIsRejected) {
    // The options that need a following word. Add a new value option here as well, so that its
    // missing value is tested.
    const char* options[] = {"-display", "-ww", "-wh", "-hh", "-w", "-h", "-ts", "-a", "-side",
                             "-rand", "-dist", "-maxang", "-shadow", "-setup", "-file", "-ftb",
                             "-ftd", "-mft", "-fs", "-ttb", "-ttd", "-mtt", "-msr", "-mac"};
    for (const char* opt : options) {
        // -r takes no value and is understood, so the option under test is reached as the last
        // word, with nothing after it to read.
        tessel_test::TesselRun run(nullptr, {"-r", opt});
        ASSERT_TRUE(run.wait_exit()) << opt;
        EXPECT_EQ(run.status(), 0) << opt;
        EXPECT_EQ(run.out(), usage_text(false)) << opt;
    }
}

// "-h 5" is understood, so the run goes on to open the display, which does
// not exist here: that is the next thing to fail.
TEST(Usage, HeightOptionWithValueGoesOn) {
    tessel_test::TesselRun run(nullptr, {"-h", "5", "-display", ":65000"});
    ASSERT_TRUE(run.wait_exit());
    // Status 255 with a message on the error stream tells this failure from a usage exit, which
    // gives status 0 and prints to standard output. Together with the empty output below it shows
    // that 5 was taken as the value of -h.
    EXPECT_EQ(run.status(), 255);
    EXPECT_EQ(run.out(), "");
    EXPECT_EQ(run.err(), "can't open display ':65000'\n");
}

}  // namespace
