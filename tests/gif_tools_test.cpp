// The mkpuzzle command and the library behind it: puzzle files with the
// game's own blocks, double-sided pictures with one colour map, and clear
// errors for what the game could not read back.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "support/gif_fixture.h"
#include "puzzle_file.h"
#include "quantize.h"

namespace {

// Most tests run the built mkpuzzle through a shell and check its exit status, its standard error
// and the GIF it writes, which GifImage reads back. The fixture gives each test a new temporary
// directory holding two random faces, a smaller picture and a truncated file, and removes it
// afterwards. One test calls gifw::StackFaces directly, so that exact colours can be compared
// without a file between.
const std::string kTool = std::string(TESSEL_BUILD_DIR) + "/tools/mkpuzzle";

struct ToolRun {
    int status;
    std::string err;
};

// Runs mkpuzzle with `args` (already quoted for the shell).
ToolRun Mkpuzzle(const std::string& args, const std::string& dir) {
    // Each run overwrites this file, so the text returned belongs to the latest run alone.
    std::string err_file = dir + "/stderr.txt";
    std::string cmd = kTool + " " + args + " 2>" + err_file;
    int rc = system(cmd.c_str());
    std::ifstream in(err_file);
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The -1 marks a shell that did not exit normally; it equals no expected status, so such a run
    // fails the caller's comparison.
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, err};
}

class MkpuzzleTest : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/gif_tools_testXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::mt19937 rng(8);
        front = tessel_test::RandomPicture(rng, 60, 40, 200);
        back = tessel_test::RandomPicture(rng, 60, 40, 150);
        ASSERT_TRUE(gifw::WriteFile(dir + "/front.gif", tessel_test::Encode(front)));
        ASSERT_TRUE(gifw::WriteFile(dir + "/back.gif", tessel_test::Encode(back)));
        // The height matches front.gif and only the width differs, so one unequal dimension must
        // be enough to refuse the pair.
        ASSERT_TRUE(gifw::WriteFile(dir + "/small.gif", tessel_test::Encode(tessel_test::FlatPicture(30, 40, 4, 1))));
        // A signature with nothing after it: the file opens, but reading it must fail with another
        // message than a file that does not exist.
        ASSERT_TRUE(gifw::WriteFile(dir + "/broken.gif", gifw::Builder().Raw("GIF89a").bytes()));
    }
    void TearDown() override { system(("rm -rf " + dir).c_str()); }
    std::string dir;
    gifw::Picture front, back;
};

// Looks up each pixel's index in the colour map and returns packed RGB bytes for the given rows,
// in the layout gifw::ToRgb is compared in. For a picture 60 wide, top 40 and rows 40 cover the
// indexes 2400 to 4799, which is the lower face of a stacked pair, and give 7200 bytes.
std::vector<unsigned char> Rgb(const GifImage& g, int top, int rows) {
    std::vector<unsigned char> out;
    for (int i = top * g.width; i < (top + rows) * g.width; i++) {
        out.push_back(g.Red[g.data[i]]);
        out.push_back(g.Green[g.data[i]]);
        out.push_back(g.Blue[g.data[i]]);
    }
    return out;
}

}  // namespace

TEST_F(MkpuzzleTest, SingleSidedFileCarriesTheBlocks) {
    ToolRun r = Mkpuzzle("-options '-w 3 -h 2' -comment 'A test' -missing 1,0 -missing 2,1 -straight 0,1,3,0 "
                     "-straight 10,2,15,1 -interlace -gif87a " + dir + "/front.gif " + dir + "/out.gif",
                     dir);
    ASSERT_EQ(r.status, 0) << r.err;
    GifImage g((dir + "/out.gif").c_str(), 0);
    EXPECT_TRUE(tessel_test::SamePixels(g, front));
    EXPECT_STREQ(g.GetExtensionData(0x10), "-w 3 -h 2");
    EXPECT_STREQ(g.GetExtensionData(0xFE), "A test");
    // Column and row take two hex digits each, in the order of the arguments: 1,0 becomes 0100 and
    // 2,1 becomes 0201.
    EXPECT_STREQ(g.GetExtensionData(0x11), "01000201");
    // A cut is its grid point in two hex digits per coordinate, then one digit each for steps and
    // direction: 10,2,15,1 becomes 0a 02 f 1. The single digit is why 15 steps is the most a cut
    // can have.
    EXPECT_STREQ(g.GetExtensionData(0x12), "0001300a02f1");
    EXPECT_EQ(g.GetExtensionData(0x13), nullptr);
    std::ifstream in(dir + "/out.gif", std::ios::binary);
    // The seventh byte stays zero and ends the string after the six signature bytes are read.
    char sig[7] = {};
    in.read(sig, 6);
    EXPECT_STREQ(sig, "GIF87a");
}

TEST_F(MkpuzzleTest, TwoFacesBecomeADoubleSidedPicture) {
    ToolRun r = Mkpuzzle(dir + "/front.gif " + dir + "/back.gif " + dir + "/twin.gif", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    GifImage g((dir + "/twin.gif").c_str(), 0);
    EXPECT_EQ(g.width, 60);
    EXPECT_EQ(g.height, 80);
    EXPECT_STREQ(g.GetExtensionData(0x13), "60x40");
    // 200 + 150 colours do not fit one map: the shared map is reduced, and
    // both faces stay close to their originals.
    EXPECT_EQ(g.GetNCols(), 256);
    // Mean absolute difference per colour channel, on the scale 0 to 255. It indexes want by the
    // length of got, so both must cover the same number of pixels.
    auto expect_close = [](const std::vector<unsigned char>& got, const std::vector<unsigned char>& want) {
        double sum = 0;
        for (size_t i = 0; i < got.size(); i++) sum += std::abs(int(got[i]) - int(want[i]));
        return sum / got.size();
    };
    EXPECT_LT(expect_close(Rgb(g, 0, 40), gifw::ToRgb(front)), 12.0);
    EXPECT_LT(expect_close(Rgb(g, 40, 40), gifw::ToRgb(back)), 12.0);
}

TEST_F(MkpuzzleTest, FacesWithFewColoursKeepThemExactly) {
    gifw::Picture a = tessel_test::FlatPicture(5, 4, 4, 1), b = tessel_test::FlatPicture(5, 4, 4, 3);
    b.palette[9] = 17;  // one colour only the back has
    gifw::Picture both;
    std::string error;
    ASSERT_TRUE(gifw::StackFaces(a, b, &both, &error)) << error;
    EXPECT_EQ(both.height, 8);
    // RGB values are compared, not indexes, because the shared map may number the colours
    // differently from either face.
    std::vector<unsigned char> want = gifw::ToRgb(a), back_rgb = gifw::ToRgb(b);
    want.insert(want.end(), back_rgb.begin(), back_rgb.end());
    EXPECT_EQ(gifw::ToRgb(both), want);
}

TEST_F(MkpuzzleTest, ErrorsAreReported) {
    struct Case {
        std::string args;
        int status;
        std::string message;
    };
    // Each entry breaks one rule, several by the smallest step: 256 for a row, 16 for the steps.
    // The value 99999999999 does not fit a 32-bit int and must still get the range message.
    const std::vector<Case> cases = {
        {dir + "/front.gif " + dir + "/small.gif " + dir + "/x.gif", 1,
         "mkpuzzle: front and back must have the same size (60x40 and 30x40)\n"},
        {"-options ' -w 3' " + dir + "/front.gif " + dir + "/x.gif", 1,
         "mkpuzzle: the option text must separate its words by single spaces\n"},
        {"-missing 1,256 " + dir + "/front.gif " + dir + "/x.gif", 1,
         "mkpuzzle: a missing tile's column and row must be 0 to 255\n"},
        {"-missing 99999999999,0 " + dir + "/front.gif " + dir + "/x.gif", 1,
         "mkpuzzle: a missing tile's column and row must be 0 to 255\n"},
        {"-straight 1,2,16,0 " + dir + "/front.gif " + dir + "/x.gif", 1,
         "mkpuzzle: a straight cut needs a grid point 0 to 255, 0 to 15 steps and a direction 0 to 3\n"},
        {dir + "/broken.gif " + dir + "/x.gif", 1, "'" + dir + "/broken.gif' not a GIF file\n"},
        {dir + "/none.gif " + dir + "/x.gif", 1, "'" + dir + "/none.gif': File not found\n"},
        {dir + "/front.gif " + dir + "/none.gif " + dir + "/x.gif", 1, "'" + dir + "/none.gif': File not found\n"},
        {dir + "/front.gif " + dir + "/nodir/x.gif", 1, "mkpuzzle: cannot write " + dir + "/nodir/x.gif\n"},
    };
    for (const Case& c : cases) {
        ToolRun r = Mkpuzzle(c.args, dir);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err, c.message) << c.args;
        // All cases share one directory, so an x.gif left by one of them would also fail those
        // after it.
        EXPECT_NE(access((dir + "/x.gif").c_str(), F_OK), 0) << c.args << ": a failed run wrote its output";
    }
    // A malformed command line gives status 2 and the usage text, unlike the status 1 of the cases
    // above.
    const std::vector<std::string> usage_errors = {"", "-missing 3 a.gif b.gif", "-codesize 12 a.gif b.gif",
                                                   "-bogus a.gif b.gif", "a.gif b.gif c.gif d.gif"};
    for (const std::string& args : usage_errors) {
        ToolRun r = Mkpuzzle(args, dir);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_NE(r.err.find("usage: mkpuzzle"), std::string::npos) << args;
    }
}
